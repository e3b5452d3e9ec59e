// A stand-in for the browser engine the launcher opens its window with: it
// records its arguments, one a line in UTF-8, in "started-<pid>" beside
// itself (written whole, then renamed, so a reader never sees a part), and
// exits without opening anything.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) return 1;
  std::string record;
  for (int i = 1; i < argc; ++i) record += utf8(argv[i]) + "\n";
  ::LocalFree(argv);

  std::wstring self(MAX_PATH * 2, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  self.resize(n);
  const std::wstring folder = self.substr(0, self.find_last_of(L'\\') + 1);
  const std::wstring file = folder + L"started-" + std::to_wstring(::GetCurrentProcessId());
  const std::wstring temp = file + L".tmp";
  HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok =
      ::WriteFile(h, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  ::CloseHandle(h);
  if (!ok || !::MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
  return 0;
}
