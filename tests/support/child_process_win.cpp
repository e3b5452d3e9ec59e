// Starting a program on Windows with its standard output on a pipe. Under
// wine the test programs and the launcher are both Windows programs, so the
// launcher starts here exactly as it would on Windows itself.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <thread>

#include "platform/command_line_win.h"
#include "platform/utf16_win.h"
#include "support/child_process.h"

namespace herald::testing {
namespace {

using platform::Widen;

std::wstring upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
  return s;
}

// This process's environment with `env` added or replacing entries (names
// ignore letter case on Windows), as a sorted Unicode environment block.
std::wstring environmentBlock(const std::map<std::string, std::string>& env) {
  std::vector<std::wstring> entries;
  std::vector<std::wstring> replaced;
  for (const auto& [k, v] : env) replaced.push_back(upper(Widen(k)));
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
      std::wstring entry(p);
      auto eq = entry.find(L'=', 1);  // "=C:=C:\dir" entries start with '='
      if (std::find(replaced.begin(), replaced.end(), upper(entry.substr(0, eq))) !=
          replaced.end()) {
        continue;
      }
      entries.push_back(std::move(entry));
    }
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& [k, v] : env) entries.push_back(Widen(k) + L"=" + Widen(v));
  std::sort(entries.begin(), entries.end(),
            [](const std::wstring& a, const std::wstring& b) { return upper(a) < upper(b); });
  std::wstring out;
  for (const auto& e : entries) {
    out += e;
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

HANDLE processOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Only one child is started at a time, so no child inherits the pipe meant
// for another (which would keep that pipe open after its own child ended).
std::mutex startMutex;

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, Capture capture) {
  std::lock_guard lock(startMutex);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return;
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  std::wstring commandLine = platform::QuoteCommandLineArgument(Widen(program));
  for (const auto& a : args) commandLine += L" " + platform::QuoteCommandLineArgument(Widen(a));
  std::wstring block = environmentBlock(env);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError =
      capture == Capture::kOutputAndError ? writeEnd : ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  const std::wstring application = Widen(program);
  if (::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &info)) {
    ::CloseHandle(info.hThread);
    pid_ = static_cast<long>(info.dwProcessId);
    handle_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  }
  ::CloseHandle(writeEnd);
  outFd_ = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(readEnd), _O_RDONLY | _O_BINARY);
  if (outFd_ < 0) ::CloseHandle(readEnd);
}

ChildProcess::~ChildProcess() {
  if (handle_ != 0) {
    if (!exitStatus_) {
      ::TerminateProcess(processOf(handle_), 137);
      ::WaitForSingleObject(processOf(handle_), 10'000);
    }
    ::CloseHandle(processOf(handle_));
  }
  if (outFd_ >= 0) ::_close(outFd_);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  HANDLE pipe = outFd_ >= 0 ? reinterpret_cast<HANDLE>(::_get_osfhandle(outFd_)) : nullptr;
  while (true) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (pipe == nullptr || pipe == INVALID_HANDLE_VALUE) return std::nullopt;
    // Anonymous pipes cannot wait with a time limit: look, then nap.
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      return std::nullopt;  // the writer closed and everything was read
    }
    if (available == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    char buf[4096];
    DWORD n = 0;
    if (!::ReadFile(pipe, buf, std::min<DWORD>(available, sizeof buf), &n, nullptr) || n == 0) {
      return std::nullopt;
    }
    buffer_.append(buf, n);
  }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (exitStatus_) return exitStatus_;
  if (handle_ == 0) return std::nullopt;
  if (::WaitForSingleObject(processOf(handle_), static_cast<DWORD>(timeout.count())) !=
      WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(processOf(handle_), &code);
  exitStatus_ = static_cast<int>(code);
  return exitStatus_;
}

std::optional<int> ChildProcess::Terminate(std::chrono::milliseconds timeout) {
  // Windows has no SIGTERM for a program without a window: end it, with the
  // status a shell reports for a terminated program (128 + SIGTERM).
  if (handle_ != 0 && !exitStatus_) ::TerminateProcess(processOf(handle_), 143);
  return Wait(timeout);
}

std::string LauncherPath() { return HERALD_LAUNCHER_PATH; }

}  // namespace herald::testing
