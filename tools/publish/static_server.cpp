/*
 * Answers each request of the release server. A GET or HEAD path is opened below the served folder
 * and a private key is refused. The reply then carries an entity tag and ends at 304 or 416, or
 * streams the whole file or one byte range. Listen opens the folder once and gives answer to the
 * loopback server as its handler. Every answer logs one line through logLine, whose mutex lets one
 * connection thread log at a time. The open file is shared with the stream callback, so the body
 * is read after answer has returned.
 */
#include "publish/static_server.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "base/strings.h"
#include "loopback/content_type.h"
#include "platform/file.h"
#include "publish/key_files.h"
#include "publish/request_conditions.h"
#include "publish/request_path.h"

namespace herald::publish {
namespace {

using loopback::HttpRequest;
using loopback::HttpResponse;
using loopback::Reply;

// Upper bound of one read and one write while streaming; a shorter range gets a buffer only as
// long as the range.
constexpr std::size_t kChunkBytes = 64 * 1024;

std::string_view contentTypeFor(std::string_view name) {
  if (name.ends_with(".sig") || name.ends_with(".txt")) return "text/plain; charset=utf-8";
  if (name.ends_with(".md")) return "text/markdown; charset=utf-8";
  return loopback::ContentTypeFor(name);  // .json, .html and the web formats
}

// Whether the open file, of `size` bytes, is a private key (HoldsPrivateKey):
// one no larger than a key file is read whole, a larger one only as far as
// a key's label is looked for. Reads from the current position.
Result<bool> isPrivateKey(platform::File& file, std::uint64_t size) {
  // A file of at most kMaxKeyFileBytes is read whole, a larger one only as far as
  // kKeyLabelScanBytes. Either read moves the file position.
  const std::size_t want =
      size <= kMaxKeyFileBytes ? static_cast<std::size_t>(size) : kKeyLabelScanBytes;
  HERALD_ASSIGN_OR_RETURN(const std::string content, platform::ReadAtMost(file, want));
  return HoldsPrivateKey(content);
}

// Only this fixed text reaches the client. Any other status, such as 500, gets the generic line,
// so a refusal's reason stays in the log.
std::string_view clientText(int status) {
  switch (status) {
    case 400:
      return "bad request\n";
    case 403:
      return "forbidden\n";
    case 404:
      return "not found\n";
    case 405:
      return "method not allowed\n";
    default:
      return "the file cannot be read\n";
  }
}

std::string logText(const HttpRequest& request, int status, std::uint64_t bytes,
                    std::string_view reason) {
  std::string line = fmt::format("{} {} {} {}", request.method, request.path, status, bytes);
  if (!reason.empty()) line += fmt::format(" ({})", reason);
  return line;
}

}  // namespace

Result<std::unique_ptr<StaticServer>> StaticServer::Listen(const std::filesystem::path& root,
                                                           int port, RequestLog log) {
  HERALD_ASSIGN_OR_RETURN(platform::Folder folder, platform::Folder::Open(root));
  std::unique_ptr<StaticServer> server(new StaticServer(std::move(folder), std::move(log)));
  // The handler holds a raw pointer to the server, which relies on server_ being the last member
  // and so destroyed first.
  HERALD_ASSIGN_OR_RETURN(server->server_, loopback::LoopbackServer::Listen(
                                               port, loopback::LoopbackServerLimits{},
                                               [s = server.get()](const HttpRequest& request) {
                                                 return s->answer(request);
                                               }));
  return server;
}

void StaticServer::logLine(std::string_view line) {
  std::lock_guard lock(logMu_);
  if (log_) log_(line);
}

Reply StaticServer::answer(const HttpRequest& request) {
  const bool head = request.method == "HEAD";
  // The body is always set, but for HEAD the logged byte count is 0.
  auto refuse = [&](const Refusal& refusal) {
    Reply reply;
    reply.response.status = refusal.status;
    reply.response.Set("Content-Type", "text/plain; charset=utf-8");
    reply.response.Set("Cache-Control", "no-cache");
    if (refusal.status == 405) reply.response.Set("Allow", "GET, HEAD");
    reply.response.body = std::string(clientText(refusal.status));
    logLine(
        logText(request, refusal.status, head ? 0 : reply.response.body.size(), refusal.reason));
    return reply;
  };
  if (request.method != "GET" && !head) return refuse({405, ""});

  auto found = OpenRequestPath(root_, request.path);
  if (!found) return refuse(found.error());
  // Shared because the stream callback reads the file after answer has returned.
  auto file = std::make_shared<platform::File>(std::move(found->file));
  const std::uint64_t size = found->info.size;
  auto key = isPrivateKey(*file, size);
  if (!key) return refuse({500, key.error().Text()});
  if (*key) return refuse({403, "refused: a private key is never served"});

  const auto mtime =
      std::chrono::duration_cast<std::chrono::nanoseconds>(found->info.modTime.time_since_epoch());
  // Built from the size and the modification time in nanoseconds, so a change to either gives a
  // new tag.
  const std::string etag = FileEntityTag(size, mtime.count());
  Reply reply;
  HttpResponse& res = reply.response;
  res.Set("Content-Type", std::string(contentTypeFor(found->name)));
  res.Set("Accept-Ranges", "bytes");
  res.Set("ETag", etag);
  res.Set("Cache-Control", "no-cache");
  // Checked before Range: a matching tag ends in 304 with no body, whatever range was asked for.
  if (const auto tags = request.Header("If-None-Match");
      !tags.empty() && NoneMatchNames(tags, etag)) {
    res.status = 304;
    logLine(logText(request, 304, 0, ""));
    return reply;
  }

  const RangeSelection range =
      SelectRange(request.Header("Range"), request.Header("If-Range"), etag, size);
  std::uint64_t first = 0;
  std::uint64_t length = size;
  switch (range.kind) {
    case RangeSelection::Kind::kWhole:
      break;
    case RangeSelection::Kind::kUnsatisfiable:
      res.status = 416;
      res.Set("Content-Range", fmt::format("bytes */{}", size));
      logLine(logText(request, 416, 0, ""));
      return reply;
    case RangeSelection::Kind::kPart:
      res.status = 206;
      res.Set("Content-Range", fmt::format("bytes {}-{}/{}", range.first, range.last, size));
      first = range.first;
      // For example, bytes 100-199 of a 1000-byte file give length 100 and "bytes 100-199/1000".
      length = range.last - range.first + 1;
      break;
  }
  // Needed even for the whole file at offset 0, because the private-key check has read past the
  // start.
  if (auto sought = file->Seek(first); !sought) return refuse({500, sought.error().Text()});
  // Logged before any byte is sent; a transfer that stops early adds a second line from the
  // callback.
  logLine(logText(request, res.status, head ? 0 : length, ""));
  reply.streamLength = length;
  reply.stream = [this, file, length, what = fmt::format("{} {}", request.method, request.path)](
                     loopback::StreamWriter& out) {
    // A zero length gives an empty buffer, and the loop below never runs.
    std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, length)));
    std::uint64_t left = length;
    std::string why;
    // Stops on a read error, on a read of zero bytes before the end, or on a failed write.
    while (left > 0 && why.empty()) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), left));
      auto n = file->Read(chunk.data(), want);
      if (!n) {
        why = n.error().Text();
      } else if (*n == 0) {
        why = "the file got shorter while it was sent";
      } else if (auto sent = out.Write(std::string_view(chunk.data(), *n)); !sent) {
        why = "the client is gone: " + sent.error().Text();
      } else {
        left -= *n;
      }
    }
    // For example: "GET /a.zip: stopped after 65536 of 100000 bytes: the client is gone: ...".
    if (left > 0) {
      logLine(
          fmt::format("{}: stopped after {} of {} bytes: {}", what, length - left, length, why));
    }
  };
  return reply;
}

}  // namespace herald::publish
