// The launcher as Windows starts it: a GUI program (no console window of its
// own) that carries its application manifest, and whose --serve line still
// reaches a pipe.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "e2e/served_launcher.h"
#include "platform/utf16_win.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace herald {
namespace {

using namespace std::chrono_literals;

std::string readWhole(const std::string& path) {
  HANDLE f = ::CreateFileW(platform::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) bytes.append(buf, n);
  ::CloseHandle(f);
  return bytes;
}

TEST(WindowsProgram, IsAGuiProgramWithItsManifest) {
  const std::string exe = testing::LauncherPath();
  const std::string image = readWhole(exe);
  ASSERT_GE(image.size(), sizeof(IMAGE_DOS_HEADER));
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, image.data(), sizeof dos);
  ASSERT_LE(static_cast<std::size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS64), image.size());
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, image.data() + dos.e_lfanew, sizeof nt);
  ASSERT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

  HMODULE module = ::LoadLibraryExW(platform::Widen(exe).c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << ::GetLastError();
  // The manifest a process reads at its start (CREATEPROCESS_MANIFEST_RESOURCE_ID).
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no application manifest";
  const char* text = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
  const std::string manifest(text, ::SizeofResource(module, found));
  ::FreeLibrary(module);
  for (const char* wanted : {
           ">UTF-8</activeCodePage>", ">PerMonitorV2</dpiAwareness>",
           "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
       }) {
    EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
  }
}

// A pipe for standard output and error, as a script or a service manager
// gives it: the address line comes through, and nothing from a library's
// start-up chatter does.
TEST(WindowsProgram, ServePrintsItsLineIntoAPipeAndNothingElse) {
  testing::TempDir dir;
  testing::ChildProcess launcher(testing::LauncherPath(), {"--serve"},
                                 testing::LauncherEnv(dir.Path()),
                                 testing::ChildProcess::Capture::kOutputAndError);
  auto first = launcher.ReadLine(20s);
  ASSERT_TRUE(first.has_value());
  static const std::regex re(R"(^listening on http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+$)");
  EXPECT_TRUE(std::regex_match(*first, re)) << *first;
  launcher.Terminate(10s);
  std::vector<std::string> rest;
  while (auto line = launcher.ReadLine(1s)) rest.push_back(*line);
  EXPECT_EQ(rest, std::vector<std::string>{});
}

}  // namespace
}  // namespace herald
