#include "net/winhttp_exchange_win.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"
#include "net/redirect.h"
#include "net/winhttp_tls_win.h"
#include "platform/system_message_win.h"
#include "platform/utf16_win.h"

namespace herald::net::winhttp {
namespace {

using Clock = std::chrono::steady_clock;
using platform::Narrow;
using platform::Widen;
using std::chrono::milliseconds;

// How often the watchdog looks at the context and the time limits. It bounds
// how late a cancellation is noticed.
constexpr milliseconds kPollInterval{20};
// The longest a connection may take when the request sets no limit (curl's
// default on the other backend).
constexpr milliseconds kDefaultConnectTimeout{300'000};

std::string getPrefix(const std::string& url) { return "Get " + Quote(url) + ": "; }

std::string msText(milliseconds d) { return fmt::format("{}ms", d.count()); }

// Closes a WinHTTP handle when it goes out of scope.
struct InternetDeleter {
  void operator()(void* h) const { ::WinHttpCloseHandle(static_cast<HINTERNET>(h)); }
};
using InternetHandle = std::unique_ptr<void, InternetDeleter>;

// A readable text for a WinHTTP error code.
std::string describe(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "connection refused or unreachable";
    case ERROR_WINHTTP_TIMEOUT:
      return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the server name could not be resolved";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection was reset";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "the server's certificate was not accepted";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server sent an invalid response";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "unsupported protocol scheme";
    case ERROR_WINHTTP_INVALID_URL:
      return "invalid address";
    default:
      break;
  }
  std::string text = platform::SystemMessage(code, {}, ::GetModuleHandleW(L"winhttp.dll"));
  if (text.empty()) return fmt::format("winhttp error {}", code);
  return text;
}

// The error for a call that WinHTTP itself failed with `code`.
Error transferError(const std::string& url, DWORD code) {
  std::string text = getPrefix(url) + describe(code);
  if (code == ERROR_WINHTTP_TIMEOUT) return Error::Wrapping(text, {ErrTimeout});
  if (code == ERROR_WINHTTP_CANNOT_CONNECT) return Error::Wrapping(text, {ErrConnectionRefused});
  return Error::Wrapping(text, {ErrNetwork});
}

// What WinHTTP's callbacks share with the exchange. WinHTTP holds a
// reference through the request's context value and drops it at
// HANDLE_CLOSING, its last callback for the handle, so the state (and the
// read buffer WinHTTP writes into) outlives a request that was given up.
struct CallbackState {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;  // the pending operation completed
  DWORD error = 0;    // its error (REQUEST_ERROR), 0 on success
  DWORD count = 0;    // bytes available or read
  // When the request went out (REQUEST_SENT; WinHTTP may complete the send
  // operation only once the response headers are in).
  std::optional<std::chrono::steady_clock::time_point> sentAt;
  std::string buffer = std::string(64 * 1024, '\0');
  std::atomic<bool> closed{false};
  // The extra CAs, when the server's chain is checked here.
  std::shared_ptr<const ExtraRoots> roots;
  std::wstring host;
  std::atomic<bool> rejected{false};

  void Complete(DWORD err, DWORD n) {
    {
      std::lock_guard lock(mu);
      done = true;
      error = err;
      count = n;
    }
    cv.notify_all();
  }
  // Closes the request handle, once, from whichever side gets there first.
  void Close(HINTERNET request) {
    if (!closed.exchange(true)) ::WinHttpCloseHandle(request);
  }
};

using StateHolder = std::shared_ptr<CallbackState>;

void CALLBACK onStatus(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID info,
                       DWORD length) {
  if (context == 0) return;
  auto* holder = reinterpret_cast<StateHolder*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete holder;
    return;
  }
  CallbackState& st = **holder;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST: {
      // After the TLS handshake, before the request goes out.
      if (!st.roots) return;
      PCCERT_CONTEXT cert = nullptr;
      DWORD size = sizeof cert;
      bool trusted = false;
      if (::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size)) {
        trusted = st.roots->Trusts(cert, st.host);
        ::CertFreeCertificateContext(cert);
      }
      if (!trusted) {
        // Closing ends the request; the waiting exchange returns at once
        // (WinHTTP may not report the closed request as an error).
        st.rejected = true;
        st.Close(request);
        st.cv.notify_all();
      }
      return;
    }
    case WINHTTP_CALLBACK_STATUS_REQUEST_SENT: {
      std::lock_guard lock(st.mu);
      if (!st.sentAt) st.sentAt = Clock::now();
      return;
    }
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      st.Complete(0, 0);
      return;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      st.Complete(0, info != nullptr ? *static_cast<DWORD*>(info) : 0);
      return;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      st.Complete(0, length);
      return;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      auto* result = static_cast<WINHTTP_ASYNC_RESULT*>(info);
      st.Complete(result != nullptr ? result->dwError : ERROR_WINHTTP_INTERNAL_ERROR, 0);
      return;
    }
    default:
      return;
  }
}

// One request on the wire: starts WinHTTP's operations and waits for each to
// complete while watching the context and the time limits. Closes the
// request handle when it goes out of scope.
class AsyncRequest {
 public:
  AsyncRequest(const Exchange& ex, HINTERNET request, StateHolder state)
      : ex_(ex),
        request_(request),
        state_(std::move(state)),
        start_(Clock::now()),
        lastData_(start_) {}
  ~AsyncRequest() { state_->Close(request_); }
  AsyncRequest(const AsyncRequest&) = delete;
  AsyncRequest& operator=(const AsyncRequest&) = delete;

  // Starts an operation with `start` (which returns the API's BOOL) and
  // waits for its completion. Returns the completion's byte count.
  template <class Start>
  Result<DWORD> Run(Start start) {
    {
      std::lock_guard lock(state_->mu);
      state_->done = false;
      state_->error = 0;
      state_->count = 0;
    }
    if (!start()) return failure(::GetLastError());
    std::unique_lock lock(state_->mu);
    while (!state_->done) {
      lock.unlock();
      if (state_->rejected) return tlsRejected();
      if (auto why = check(Clock::now())) {
        state_->Close(request_);  // WinHTTP stops; its callbacks may still come
        return *why;
      }
      lock.lock();
      state_->cv.wait_for(lock, kPollInterval, [&] { return state_->done || state_->rejected; });
    }
    const DWORD error = state_->error;
    const DWORD count = state_->count;
    lock.unlock();
    if (error != 0) return failure(error);
    if (state_->rejected) return tlsRejected();
    return count;
  }

  void Sent() {
    std::lock_guard lock(state_->mu);
    if (!state_->sentAt) state_->sentAt = Clock::now();
  }
  void HeadersDone() {
    headersDone_ = true;
    lastData_ = Clock::now();
  }
  void Data() { lastData_ = Clock::now(); }

 private:
  Error failure(DWORD code) {
    if (state_->rejected) return tlsRejected();
    if (auto why = check(Clock::now())) return *why;
    return transferError(ex_.url, code);
  }

  Error tlsRejected() const {
    return Error::Wrapping(getPrefix(ex_.url) + "tls: certificate signed by unknown authority",
                           {ErrNetwork});
  }

  // The reason to end the request now, if any.
  std::optional<Error> check(Clock::time_point now) const {
    const Request& req = ex_.request;
    const std::string prefix = getPrefix(ex_.url);
    std::optional<Clock::time_point> sentAt;
    {
      std::lock_guard lock(state_->mu);
      sentAt = state_->sentAt;
    }
    if (auto ended = ex_.ctx.Err()) return Error::Wrapping(prefix + ended->Text(), {*ended});
    if (ex_.deadline && now >= *ex_.deadline) {
      return Error::Wrapping(prefix + "net: request timed out (" + msText(req.timeout) +
                                 " limit for the whole request)",
                             {ErrTimeout});
    }
    if (req.connectTimeout.count() > 0 && !sentAt && now >= start_ + req.connectTimeout) {
      return Error::Wrapping(prefix + "net: connect timed out after " + msText(req.connectTimeout),
                             {ErrTimeout});
    }
    if (req.responseHeaderTimeout.count() > 0 && sentAt && !headersDone_ &&
        now >= *sentAt + req.responseHeaderTimeout) {
      return Error::Wrapping(
          prefix + "net: no response headers within " + msText(req.responseHeaderTimeout),
          {ErrTimeout});
    }
    if (req.stallTimeout.count() > 0 && now >= lastData_ + req.stallTimeout) {
      return Error::Wrapping(prefix + "net: no data for " + msText(req.stallTimeout), {ErrTimeout});
    }
    return std::nullopt;
  }

  const Exchange& ex_;
  HINTERNET request_;
  StateHolder state_;
  Clock::time_point start_;
  Clock::time_point lastData_;
  bool headersDone_ = false;
};

// Where a request goes: host, port, the path with its query, and whether
// it is https.
struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;
  bool secure = false;
  bool loopback = false;
};

Result<Target> targetOf(const std::string& url) {
  auto parsed = ParseURL(url);
  if (!parsed || !parsed->hasAuthority || parsed->Hostname().empty()) {
    return Error::Wrapping(getPrefix(url) + "invalid address", {ErrNetwork});
  }
  Target t;
  if (parsed->scheme == "https") {
    t.secure = true;
  } else if (parsed->scheme != "http") {
    return Error::Wrapping(getPrefix(url) + "unsupported protocol scheme " + Quote(parsed->scheme),
                           {ErrNetwork});
  }
  const std::string host = parsed->Hostname();
  t.host = Widen(host);
  t.loopback = EqualFoldASCII(host, "localhost") || IsLoopbackIP(host);
  int port = t.secure ? 443 : 80;
  if (const std::string p = parsed->Port(); !p.empty()) {
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
    if (ec != std::errc() || end != p.data() + p.size() || port <= 0 || port > 65535) {
      return Error::Wrapping(getPrefix(url) + "invalid port " + Quote(p), {ErrNetwork});
    }
  }
  t.port = static_cast<INTERNET_PORT>(port);
  // The path and query exactly as the address writes them, without the fragment.
  std::string_view rest = url;
  rest.remove_prefix(rest.find("//") + 2);
  auto pathStart = rest.find_first_of("/?#");
  rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
  rest = rest.substr(0, rest.find('#'));
  std::string path(rest);
  if (path.empty() || path.front() == '?') path.insert(0, "/");
  t.path = Widen(path);
  return t;
}

// The system's proxy for `url`: the user's settings, with automatic
// detection or a configuration script when those are on. Loopback addresses
// never go through a proxy.
void applyProxy(HINTERNET session, HINTERNET request, const std::wstring& url, bool loopback) {
  WINHTTP_PROXY_INFO none{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
  if (loopback) {
    ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &none, sizeof none);
    return;
  }
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&ie)) return;  // the session default: no proxy
  bool applied = false;
  if (ie.fAutoDetect || ie.lpszAutoConfigUrl != nullptr) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.fAutoLogonIfChallenged = TRUE;
    if (ie.lpszAutoConfigUrl != nullptr) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = ie.lpszAutoConfigUrl;
    }
    if (ie.fAutoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    WINHTTP_PROXY_INFO info{};
    if (::WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
      applied = ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
      if (info.lpszProxy != nullptr) ::GlobalFree(info.lpszProxy);
      if (info.lpszProxyBypass != nullptr) ::GlobalFree(info.lpszProxyBypass);
    }
  }
  if (!applied && ie.lpszProxy != nullptr) {
    WINHTTP_PROXY_INFO named{WINHTTP_ACCESS_TYPE_NAMED_PROXY, ie.lpszProxy, ie.lpszProxyBypass};
    ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &named, sizeof named);
  }
  for (wchar_t* s : {ie.lpszAutoConfigUrl, ie.lpszProxy, ie.lpszProxyBypass}) {
    if (s != nullptr) ::GlobalFree(s);
  }
}

Status configure(HINTERNET request, const Exchange& ex) {
  bool ok = true;
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;  // every redirect goes through the policy
  ok = ok && ::WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  // No cookie jar: headers are exactly what the caller sends. No connection
  // kept for later calls either: as with the POSIX client, every call has
  // connections of its own, and a server sees each one end with its answer.
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_KEEP_ALIVE;
  ok =
      ok && ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  // WinHTTP's own timers: the connection limit; the rest is the watchdog's,
  // so no default receive limit cuts a slow but living download.
  const milliseconds connect =
      ex.request.connectTimeout.count() > 0 ? ex.request.connectTimeout : kDefaultConnectTimeout;
  ok = ok && ::WinHttpSetTimeouts(request, 0, static_cast<int>(connect.count()), -1, -1);
  // One header a call: a replacing call takes a single line. An empty value
  // is sent as an empty header.
  for (const auto& [name, value] : ex.headers) {
    const std::wstring line = Widen(name + ": " + value);
    const DWORD mode = value.empty() ? WINHTTP_ADDREQ_FLAG_ADD
                                     : WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE;
    ok = ok &&
         ::WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()), mode);
  }
  if (!ok) return Error::Wrapping(getPrefix(ex.url) + "cannot configure the request", {ErrNetwork});
  return Ok();
}

// The status code and the headers of the response (repeated headers joined
// with ", ").
void readHeaders(HINTERNET request, Response& out) {
  DWORD status = 0;
  DWORD size = sizeof status;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  out.status = static_cast<int>(status);
  size = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (size == 0) return;
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return;
  }
  raw.resize(size / sizeof(wchar_t));
  std::string text = Narrow(raw);
  std::string_view rest = text;
  bool first = true;  // the status line
  while (!rest.empty()) {
    auto eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (first) {
      first = false;
      continue;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(TrimSpace(line.substr(0, colon)));
    std::string value(TrimSpace(line.substr(colon + 1)));
    auto [it, inserted] = out.headers.try_emplace(name, value);
    if (!inserted) it->second += ", " + value;
  }
}

std::optional<std::int64_t> parseLength(std::string_view text) {
  text = TrimSpace(text);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Whether a response to a GET carries a body (204 and 304 never do, whatever
// their Content-Length says).
bool hasBody(int status) { return status >= 200 && status != 204 && status != 304; }

Error tooLarge(const Exchange& ex) {
  return Error::Wrapping(getPrefix(ex.url) + "net: body too large (more than " +
                             std::to_string(*ex.request.maxBodyBytes) + " bytes)",
                         {ErrBodyTooLarge});
}

}  // namespace

Result<Outcome> Perform(const Sessions& sessions, const Exchange& ex) {
  const Request& req = ex.request;
  HERALD_ASSIGN_OR_RETURN(Target target, targetOf(ex.url));

  auto state = std::make_shared<CallbackState>();
  if (target.secure && !req.caFile.empty()) {
    auto loaded = ExtraRoots::Load(req.caFile);
    if (!loaded) return Error::Wrapping(getPrefix(ex.url) + loaded.error().Text(), {ErrNetwork});
    state->roots = std::move(*loaded);
    state->host = target.host;
  }

  InternetHandle connection(::WinHttpConnect(static_cast<HINTERNET>(sessions.requests),
                                             target.host.c_str(), target.port, 0));
  if (!connection) return transferError(ex.url, ::GetLastError());
  HINTERNET handle = ::WinHttpOpenRequest(connection.get(), L"GET", target.path.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          target.secure ? WINHTTP_FLAG_SECURE : 0);
  if (handle == nullptr) return transferError(ex.url, ::GetLastError());
  // From here on `request` closes the handle; WinHTTP's reference to the
  // state goes with the handle's last callback.
  AsyncRequest request(ex, handle, state);
  auto* holder = new StateHolder(state);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(holder);
  if (::WinHttpSetStatusCallback(handle, &onStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                     WINHTTP_CALLBACK_FLAG_HANDLES |
                                     WINHTTP_CALLBACK_FLAG_SEND_REQUEST,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK ||
      !::WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
    delete holder;
    return Error::Wrapping(getPrefix(ex.url) + "cannot configure the request", {ErrNetwork});
  }

  HERALD_TRY(configure(handle, ex));
  applyProxy(static_cast<HINTERNET>(sessions.proxies), handle, Widen(ex.url), target.loopback);
  if (state->roots) {
    // Unknown roots pass WinHTTP's own check; onStatus checks the chain
    // against the extra CAs before anything is sent.
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    ::WinHttpSetOption(handle, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
  }

  HERALD_TRY(request.Run([&] {
    return ::WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                0, 0, context);
  }));
  request.Sent();
  HERALD_TRY(request.Run([&] { return ::WinHttpReceiveResponse(handle, nullptr); }));
  request.HeadersDone();

  Outcome out;
  out.response.finalUrl = ex.url;
  readHeaders(handle, out.response);

  if (ex.stopAtRedirect && IsRedirectStatus(out.response.status) &&
      !out.response.Header("Location").empty()) {
    out.redirect = true;
    return out;
  }
  std::int64_t total = -1;
  if (auto length = out.response.headers.find("Content-Length");
      length != out.response.headers.end()) {
    total = parseLength(length->second).value_or(-1);
  }
  if (req.maxBodyBytes && total > *req.maxBodyBytes) return tooLarge(ex);
  if (req.onResponse) HERALD_TRY(req.onResponse(out.response));

  // Never more than cap + 1 bytes are read: one byte past the cap is proof
  // enough that the body is too large.
  std::string& buffer = state->buffer;
  std::int64_t received = 0;
  while (true) {
    HERALD_ASSIGN_OR_RETURN(
        DWORD available, request.Run([&] { return ::WinHttpQueryDataAvailable(handle, nullptr); }));
    if (available == 0) break;  // the end of the body
    request.Data();
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(available, buffer.size()));
    if (req.maxBodyBytes) {
      want = static_cast<DWORD>(std::min<std::int64_t>(want, *req.maxBodyBytes + 1 - received));
    }
    HERALD_ASSIGN_OR_RETURN(DWORD got, request.Run([&] {
      return ::WinHttpReadData(handle, buffer.data(), want, nullptr);
    }));
    if (got == 0) break;
    if (req.maxBodyBytes && received + static_cast<std::int64_t>(got) > *req.maxBodyBytes) {
      return tooLarge(ex);
    }
    received += got;
    std::string_view chunk(buffer.data(), got);
    if (req.sink) {
      if (auto sunk = req.sink(chunk); !sunk) return sunk.error();
    } else {
      out.response.body.append(chunk);
    }
    if (req.progress) req.progress(received, total);
  }
  // WinHTTP may end a body quietly when the connection drops; a body short
  // of its announced length is a failure, as it is on the other backend.
  if (total >= 0 && received < total && hasBody(out.response.status)) {
    return Error::Wrapping(
        getPrefix(ex.url) +
            fmt::format("connection closed with {} bytes of the body unread", total - received),
        {ErrNetwork});
  }
  return out;
}

}  // namespace herald::net::winhttp
