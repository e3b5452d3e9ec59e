// Windows single instance: the named mutex "Local\<id>-<hash of the folder>"
// decides who is first; the first listens on the named pipe of the same name,
// and a later start connects and writes "show\n", answered by "ok\n" (came
// forward) or "no\n" (closing).
//
// A mutex belongs to the thread that took it and is given up when that thread
// ends, so AcquireSingleInstance is called from a thread that lives as long
// as the lock is needed (the process's main thread).
#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/strings.h"
#include "platform/file.h"
#include "platform/single_instance.h"
#include "platform/single_instance_contend.h"
#include "platform/syserror.h"
#include "platform/utf16_win.h"

namespace herald::platform {
namespace {

using std::chrono::milliseconds;

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (h_ != nullptr) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_;
};

// Waits for an overlapped operation on `h` started with `ov`, at most
// `timeout` or until `stop` is signalled. Returns the bytes moved, or -1 when
// it failed, timed out or was stopped (the operation is then cancelled).
long finishOverlapped(HANDLE h, OVERLAPPED& ov, BOOL started, milliseconds timeout,
                      HANDLE stop = nullptr) {
  if (!started && ::GetLastError() != ERROR_IO_PENDING) return -1;
  HANDLE waits[2] = {ov.hEvent, stop};
  DWORD r = ::WaitForMultipleObjects(stop != nullptr ? 2 : 1, waits, FALSE,
                                     static_cast<DWORD>(timeout.count()));
  DWORD moved = 0;
  if (r != WAIT_OBJECT_0) {
    ::CancelIoEx(h, &ov);
    ::GetOverlappedResult(h, &ov, &moved, TRUE);  // wait for the cancellation to land
    return -1;
  }
  if (!::GetOverlappedResult(h, &ov, &moved, FALSE)) return -1;
  return static_cast<long>(moved);
}

class WinInstanceLock final : public InstanceLock {
 public:
  WinInstanceLock(Handle mutex, Handle pipe, SecondStartFunc onSecondStart)
      : mutex_(std::move(mutex)),
        pipe_(std::move(pipe)),
        stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (pipe_ && stop_) {
      thread_ = std::thread([this, cb = std::move(onSecondStart)] { serve(cb); });
    }
  }

  ~WinInstanceLock() override {
    if (stop_) ::SetEvent(stop_.get());
    if (thread_.joinable()) thread_.join();
    pipe_.reset();
    // Owned by the thread that acquired it; when released from another
    // thread the mutex is abandoned at that thread's end, which the next
    // start also treats as free.
    ::ReleaseMutex(mutex_.get());
  }

 private:
  void serve(const SecondStartFunc& onSecondStart) {
    Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return;
    while (true) {
      OVERLAPPED ov{};
      ov.hEvent = event.get();
      ::ResetEvent(event.get());
      BOOL connected = ::ConnectNamedPipe(pipe_.get(), &ov);
      const DWORD err = ::GetLastError();
      if (!connected && err == ERROR_PIPE_CONNECTED) {
        // The client connected between creation and this call.
      } else if (finishOverlapped(pipe_.get(), ov, connected, milliseconds(INFINITE), stop_.get()) <
                 0) {
        if (::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
        ::DisconnectNamedPipe(pipe_.get());
        continue;
      }
      answer(event.get(), onSecondStart);
      ::DisconnectNamedPipe(pipe_.get());
      if (::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
    }
  }

  // Reads the request line (bounded, so a stuck peer cannot hang us) and
  // answers it; waits for the peer to close so the answer is not discarded.
  void answer(HANDLE event, const SecondStartFunc& onSecondStart) {
    char buf[16] = {};
    OVERLAPPED ov{};
    ov.hEvent = event;
    ::ResetEvent(event);
    BOOL ok = ::ReadFile(pipe_.get(), buf, sizeof buf - 1, nullptr, &ov);
    long n = finishOverlapped(pipe_.get(), ov, ok, milliseconds(2000), stop_.get());
    if (n < 5 || std::strncmp(buf, "show\n", 5) != 0) return;
    const bool shown = !onSecondStart || onSecondStart();
    OVERLAPPED wov{};
    wov.hEvent = event;
    ::ResetEvent(event);
    ok = ::WriteFile(pipe_.get(), shown ? "ok\n" : "no\n", 3, nullptr, &wov);
    if (finishOverlapped(pipe_.get(), wov, ok, milliseconds(2000), stop_.get()) != 3) return;
    // The peer closes after reading the answer; this read then ends.
    char rest[16];
    OVERLAPPED rov{};
    rov.hEvent = event;
    ::ResetEvent(event);
    ok = ::ReadFile(pipe_.get(), rest, sizeof rest, nullptr, &rov);
    finishOverlapped(pipe_.get(), rov, ok, milliseconds(2000), stop_.get());
  }

  Handle mutex_;
  Handle pipe_;
  Handle stop_;
  std::thread thread_;
};

// A stable name for the folder: FNV-1a over its absolute path in lower case
// (Windows paths ignore letter case).
std::string folderTag(const std::filesystem::path& folder) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(folder, ec);
  std::wstring text = (ec ? folder : absolute).lexically_normal().wstring();
  while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  if (!text.empty()) ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  std::uint64_t hash = 1469598103934665603ULL;
  for (wchar_t c : text) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 1099511628211ULL;
  }
  return fmt::format("{:016x}", hash);
}

// A security descriptor that lets only the current user (and the system)
// open the pipe; empty when the user's SID cannot be read.
std::wstring ownerOnlySDDL() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return {};
  }
  LPWSTR sid = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    return {};
  }
  std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")(A;;GA;;;SY)";
  ::LocalFree(sid);
  return sddl;
}

Handle createPipe(const std::wstring& name) {
  // Only this user may connect: without an owner-only descriptor, another
  // user's process could trigger the hand-over.
  const std::wstring sddl = ownerOnlySDDL();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (sddl.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                          sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return Handle();
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // The first instance only: a pipe of that name made by anyone else (a
  // squatter) makes this fail instead of sharing it. Local clients only.
  Handle pipe(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64, 64, 0,
      &attributes));
  ::LocalFree(descriptor);
  return pipe;
}

detail::HandOverAnswer handOver(const std::wstring& pipeName) {
  using detail::HandOverAnswer;
  Handle pipe;
  for (int attempt = 0; attempt < 3 && !pipe; ++attempt) {
    // Identification only: a pipe server that is not our launcher learns who
    // we are but can never act as us.
    pipe = Handle(::CreateFileW(
        pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!pipe && ::GetLastError() == ERROR_PIPE_BUSY) ::WaitNamedPipeW(pipeName.c_str(), 1000);
  }
  if (!pipe) return HandOverAnswer::kNoAnswer;
  Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return HandOverAnswer::kNoAnswer;
  OVERLAPPED wov{};
  wov.hEvent = event.get();
  BOOL ok = ::WriteFile(pipe.get(), "show\n", 5, nullptr, &wov);
  if (finishOverlapped(pipe.get(), wov, ok, milliseconds(2000)) != 5) {
    return HandOverAnswer::kNoAnswer;
  }
  char buf[4] = {};
  OVERLAPPED rov{};
  rov.hEvent = event.get();
  ::ResetEvent(event.get());
  ok = ::ReadFile(pipe.get(), buf, 3, nullptr, &rov);
  if (finishOverlapped(pipe.get(), rov, ok, milliseconds(2000)) != 3) {
    return HandOverAnswer::kNoAnswer;
  }
  if (std::strncmp(buf, "ok\n", 3) == 0) return HandOverAnswer::kShown;
  if (std::strncmp(buf, "no\n", 3) == 0) return HandOverAnswer::kClosing;
  return HandOverAnswer::kNoAnswer;
}

}  // namespace

Result<InstanceOutcome> AcquireSingleInstance(const std::filesystem::path& folder,
                                              const std::string& id, SecondStartFunc onSecondStart,
                                              const InstanceOptions& options) {
  HERALD_TRY(MakeDirs(folder, 0700));
  const std::string name = id + "-" + folderTag(folder);
  const std::wstring mutexName = Widen("Local\\" + name);
  const std::wstring pipeName = Widen("\\\\.\\pipe\\" + name);

  Handle mutex(::CreateMutexW(nullptr, FALSE, mutexName.c_str()));
  if (!mutex) return LastSystemError("create mutex", PathFromText(name));
  // Whoever owns the mutex is first. A mutex abandoned by a launcher that
  // ended without releasing it is ours as well.
  auto take = [&mutex] {
    const DWORD waited = ::WaitForSingleObject(mutex.get(), 0);
    return waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  };
  if (!take()) {
    // Another launcher is first; it may still be setting up its pipe, or be
    // closing.
    auto first = detail::ContendForInstance(
        take, [&pipeName](std::chrono::steady_clock::time_point) { return handOver(pipeName); },
        options);
    if (!first) return first.error();
    if (!*first) return InstanceOutcome{nullptr, true};
  }
  // Without the pipe we still run; a second start then waits and gives up.
  Handle pipe = createPipe(pipeName);
  InstanceOutcome outcome;
  outcome.lock = std::make_unique<WinInstanceLock>(std::move(mutex), std::move(pipe),
                                                   std::move(onSecondStart));
  return outcome;
}

}  // namespace herald::platform
