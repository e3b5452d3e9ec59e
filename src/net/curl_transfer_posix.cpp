#include "net/curl_transfer_posix.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/url.h"
#include "net/redirect.h"

namespace herald::net::curl {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the transfer loop looks at the context and the time limits while
// the connection is quiet. It bounds how late a cancellation is noticed.
constexpr milliseconds kPollInterval{20};
// Bytes curl reads from the connection at a time.
constexpr long kReadBufferSize = 256 * 1024;

void ensureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string getPrefix(const std::string& url) { return "Get " + Quote(url) + ": "; }

std::string msText(milliseconds d) { return fmt::format("{}ms", d.count()); }

// Why the exchange was ended from one of our callbacks.
enum class Stop { kNone, kRedirect, kTooLarge, kRefused };

// What the callbacks see and fill while curl runs.
struct State {
  const Exchange& ex;
  int status = 0;
  Headers headers;
  bool headersDone = false;
  std::string body;
  std::int64_t received = 0;
  std::int64_t total = -1;
  Clock::time_point lastData;
  Stop stop = Stop::kNone;
  // The error of the request's onResponse or sink that ended the exchange.
  std::optional<Error> refusal;
};

std::optional<std::int64_t> parseLength(std::string_view text) {
  text = TrimSpace(text);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Called at the blank line that ends a header block. Returns false to abort.
bool onHeadersEnd(State& st) {
  if (st.status < 200) {
    // An interim response (100 Continue): the real one follows.
    st.status = 0;
    st.headers.clear();
    return true;
  }
  st.headersDone = true;
  auto location = st.headers.find("Location");
  if (st.ex.stopAtRedirect && IsRedirectStatus(st.status) && location != st.headers.end() &&
      !location->second.empty()) {
    st.stop = Stop::kRedirect;
    return false;
  }
  if (auto length = st.headers.find("Content-Length"); length != st.headers.end()) {
    st.total = parseLength(length->second).value_or(-1);
  }
  const auto& cap = st.ex.request.maxBodyBytes;
  if (cap && st.total > *cap) {
    st.stop = Stop::kTooLarge;
    return false;
  }
  if (const auto& onResponse = st.ex.request.onResponse) {
    Response head{.status = st.status, .headers = st.headers, .finalUrl = st.ex.url};
    if (auto accepted = onResponse(head); !accepted) {
      st.refusal = accepted.error();
      st.stop = Stop::kRefused;
      return false;
    }
  }
  return true;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& st = *static_cast<State*>(user);
  const size_t n = size * count;
  st.lastData = Clock::now();
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A status line starts a new header block.
    st.headers.clear();
    st.headersDone = false;
    auto space = line.find(' ');
    int status = 0;
    if (space != std::string_view::npos) {
      auto code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), status);
    }
    st.status = status;
    return n;
  }
  if (line.empty()) return onHeadersEnd(st) ? n : 0;
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;  // folded or malformed line: ignored
  std::string name(TrimSpace(line.substr(0, colon)));
  std::string value(TrimSpace(line.substr(colon + 1)));
  auto [it, inserted] = st.headers.try_emplace(name, value);
  if (!inserted) it->second += ", " + value;
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& st = *static_cast<State*>(user);
  const size_t n = size * count;
  st.lastData = Clock::now();
  const auto& req = st.ex.request;
  // Only cap bytes are ever accepted: the chunk that crosses the cap ends
  // the exchange instead.
  if (req.maxBodyBytes && st.received + static_cast<std::int64_t>(n) > *req.maxBodyBytes) {
    st.stop = Stop::kTooLarge;
    return 0;
  }
  st.received += static_cast<std::int64_t>(n);
  if (req.sink) {
    if (auto sunk = req.sink(std::string_view(data, n)); !sunk) {
      st.refusal = sunk.error();
      st.stop = Stop::kRefused;
      return 0;
    }
  } else {
    st.body.append(data, n);
  }
  if (req.progress) req.progress(st.received, st.total);
  return n;
}

bool isLoopbackURL(const std::string& url) {
  auto parsed = ParseURL(url);
  if (!parsed) return false;
  std::string host = parsed->Hostname();
  return EqualFoldASCII(host, "localhost") || IsLoopbackIP(host);
}

// Sets the options of one exchange. Fails only when curl refuses an option.
Status configure(CURL* easy, State& st, curl_slist* headerList, char* errorBuffer) {
  const Exchange& ex = st.ex;
  bool ok = true;
  auto set = [&](CURLoption opt, auto value) {
    ok = ok && curl_easy_setopt(easy, opt, value) == CURLE_OK;
  };
  set(CURLOPT_URL, ex.url.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_FOLLOWLOCATION, 0L);  // every redirect goes through the policy
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_NOPROGRESS, 1L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&st));
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&st));
  set(CURLOPT_HTTPHEADER, headerList);
  // Larger reads than curl's 16 KiB default: fewer calls per streamed body
  // (the curl tool itself reads 100 KiB at a time).
  set(CURLOPT_BUFFERSIZE, kReadBufferSize);
  set(CURLOPT_TCP_KEEPALIVE, 1L);
  set(CURLOPT_TCP_KEEPIDLE, 30L);
  set(CURLOPT_TCP_KEEPINTVL, 30L);
  // Proxies come from the environment (curl reads http_proxy, https_proxy
  // and no_proxy itself); the loopback address is never sent to a proxy.
  if (isLoopbackURL(ex.url)) set(CURLOPT_NOPROXY, "*");
  if (ex.request.connectTimeout.count() > 0) {
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ex.request.connectTimeout.count()));
  }
  // The extra bundle replaces curl's default bundle file; the system's hashed
  // certificate folder (CURLOPT_CAPATH, /etc/ssl/certs on Debian) stays trusted.
  if (!ex.request.caFile.empty()) set(CURLOPT_CAINFO, ex.request.caFile.c_str());
  if (!ok) return Error::Wrapping(getPrefix(ex.url) + "cannot configure the request", {ErrNetwork});
  return Ok();
}

// The curl_slist form of the headers ("Name: value"; "Name;" sends an empty value).
std::unique_ptr<curl_slist, ListDeleter> headerList(const Headers& headers) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
  }
  return std::unique_ptr<curl_slist, ListDeleter>(list);
}

// The error for a transfer that curl itself ended with `code`.
Error transferError(const Exchange& ex, CURL* easy, CURLcode code, const char* errorBuffer) {
  std::string detail = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
  std::string text = getPrefix(ex.url) + detail;
  if (code == CURLE_OPERATION_TIMEDOUT) return Error::Wrapping(text, {ErrTimeout});
  if (code == CURLE_COULDNT_CONNECT) {
    long osErrno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
    if (osErrno == ECONNREFUSED) {
      return Error::Wrapping(text + " (connection refused)", {ErrConnectionRefused});
    }
  }
  return Error::Wrapping(text, {ErrNetwork});
}

// Drives the transfer until curl finishes it or a limit or the context ends
// it. Returns the error that ended it early, or curl's result code.
// The multi handle of the calling thread, kept between requests: it holds
// the thread's open connections, so the next request to the same server
// reuses one instead of connecting (and shaking hands) again. Connections are
// never shared between threads, which libcurl does not support.
CURLM* threadMulti() {
  thread_local const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  return multi.get();
}

Result<CURLcode> run(CURLM* multi, CURL* easy, State& st) {
  const Exchange& ex = st.ex;
  const Request& req = ex.request;
  const auto start = Clock::now();
  st.lastData = start;
  std::optional<Clock::time_point> sentAt;
  for (;;) {
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
      return Error::Wrapping(getPrefix(ex.url) + curl_multi_strerror(mc), {ErrNetwork});
    }
    if (running == 0) break;
    if (auto ended = ex.ctx.Err())
      return Error::Wrapping(getPrefix(ex.url) + ended->Text(), {*ended});

    const auto now = Clock::now();
    auto wake = now + kPollInterval;
    if (ex.deadline) {
      if (now >= *ex.deadline) {
        return Error::Wrapping(getPrefix(ex.url) + "net: request timed out (" +
                                   msText(req.timeout) + " limit for the whole request)",
                               {ErrTimeout});
      }
      wake = std::min(wake, *ex.deadline);
    }
    if (req.responseHeaderTimeout.count() > 0 && !st.headersDone) {
      if (!sentAt) {
        // The request is on its way once curl reaches the transfer phase.
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer > 0) sentAt = now;
      }
      if (sentAt) {
        const auto limit = *sentAt + req.responseHeaderTimeout;
        if (now >= limit) {
          return Error::Wrapping(getPrefix(ex.url) + "net: no response headers within " +
                                     msText(req.responseHeaderTimeout),
                                 {ErrTimeout});
        }
        wake = std::min(wake, limit);
      }
    }
    if (req.stallTimeout.count() > 0) {
      const auto limit = st.lastData + req.stallTimeout;
      if (now >= limit) {
        return Error::Wrapping(getPrefix(ex.url) + "net: no data for " + msText(req.stallTimeout),
                               {ErrTimeout});
      }
      wake = std::min(wake, limit);
    }
    const auto waitMs = std::chrono::ceil<milliseconds>(wake - now).count();
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(waitMs, 1)), nullptr);
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) return msg->data.result;
  }
  return CURLE_OK;
}

}  // namespace

Result<Outcome> Perform(const Exchange& ex) {
  ensureGlobalInit();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  CURLM* multi = threadMulti();
  if (!easy || !multi)
    return Error::Wrapping(getPrefix(ex.url) + "cannot start curl", {ErrNetwork});

  State st{.ex = ex};
  auto headers = headerList(ex.headers);
  char errorBuffer[CURL_ERROR_SIZE] = {};
  HERALD_TRY(configure(easy.get(), st, headers.get(), errorBuffer));

  curl_multi_add_handle(multi, easy.get());
  auto code = run(multi, easy.get(), st);
  curl_multi_remove_handle(multi, easy.get());
  if (!code) return code.error();

  switch (st.stop) {
    case Stop::kRedirect:
      break;
    case Stop::kTooLarge:
      return Error::Wrapping(getPrefix(ex.url) + "net: body too large (more than " +
                                 std::to_string(*ex.request.maxBodyBytes) + " bytes)",
                             {ErrBodyTooLarge});
    case Stop::kRefused:
      return *st.refusal;
    case Stop::kNone:
      if (*code != CURLE_OK) {
        if (auto ended = ex.ctx.Err()) {
          return Error::Wrapping(getPrefix(ex.url) + ended->Text(), {*ended});
        }
        return transferError(ex, easy.get(), *code, errorBuffer);
      }
      break;
  }

  Outcome out;
  out.redirect = st.stop == Stop::kRedirect;
  out.response.status = st.status;
  out.response.headers = std::move(st.headers);
  out.response.body = std::move(st.body);
  out.response.finalUrl = ex.url;
  return out;
}

}  // namespace herald::net::curl
