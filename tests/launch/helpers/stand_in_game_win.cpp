// A stand-in for the game in the Windows launch tests. Started with the
// argument "exit259" it ends half a second later with exit code 259 (the value
// that reads as STILL_ACTIVE), without a window. Otherwise it writes started.txt into its working
// folder (its command line, working folder and window handle, one per line), shows a titled window
// at (10, 10) sized 200x150 and runs until it is terminated.
#include <windows.h>

#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

// Written beside and renamed, so a reader never sees half of it.
void writeReport(const std::string& text) {
  HANDLE file = ::CreateFileW(L"started.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
  ::MoveFileExW(L"started.tmp", L"started.txt", MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int main() {
  const std::wstring commandLine = ::GetCommandLineW();
  if (commandLine.ends_with(L" exit259")) {
    ::Sleep(500);
    return 259;
  }

  wchar_t cwd[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, cwd);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ::DefWindowProcW;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"HeraldStandInGame";
  ::RegisterClassW(&windowClass);
  HWND window =
      ::CreateWindowExW(0, windowClass.lpszClassName, L"Stand-in client", WS_OVERLAPPEDWINDOW, 10,
                        10, 200, 150, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window != nullptr) ::ShowWindow(window, SW_SHOWNOACTIVATE);
  writeReport(utf8(commandLine) + "\n" + utf8(cwd) + "\n" +
              std::to_string(reinterpret_cast<std::uintptr_t>(window)) + "\n");
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
