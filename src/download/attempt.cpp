#include "download/attempt.h"

#include <optional>

#include "base/url.h"
#include "download/content_range.h"
#include "download/errors.h"
#include "download/stall_timer.h"

namespace herald::download {
namespace {

// Ends the exchange from our callbacks; what to do next is in the Exchange.
const Sentinel errSetAside{"download: response set aside"};

// Payload servers may redirect to a mirror, as a browser would follow.
constexpr int kMaxRedirects = 10;

Status followPayloadRedirect(int requestsSoFar, const std::string&, const std::string& to) {
  if (requestsSoFar > kMaxRedirects) return Error("download: stopped after 10 redirects");
  auto url = ParseURL(to);
  if (!url || (url->scheme != "http" && url->scheme != "https")) {
    return Error("download: redirect to an unsupported address");
  }
  return Ok();
}

// One request of an attempt and what its answer asked for.
struct Exchange {
  enum class Next { kDone, kRestartUnranged, kContentRangeMismatch, kOverrun };
  Next next = Next::kDone;
  bool rangeRefused = false;  // the restart follows a 416
  // The error our own callbacks ended the exchange with (a status, a file).
  std::optional<Error> own;
};

class Attempt {
 public:
  Attempt(const Context& ctx, const AttemptTarget& target, PartFile& part, StallTimer& timer)
      : ctx_(ctx), target_(target), part_(part), timer_(timer) {}

  Status Run(std::int64_t offset) {
    for (bool restarted = false;;) {
      Exchange ex = request(offset, restarted);
      switch (ex.next) {
        case Exchange::Next::kDone:
          if (ex.own) {
            (void)part_.Close();
            return *ex.own;
          }
          return Ok();
        case Exchange::Next::kRestartUnranged:
          HERALD_TRY(part_.StartEmpty("truncate part file"));
          offset = 0;
          restarted = restarted || ex.rangeRefused;
          continue;
        case Exchange::Next::kContentRangeMismatch:
          // The bytes kept are not what this server serves: start over next time.
          HERALD_TRY(part_.StartEmpty("truncate part file"));
          (void)part_.Close();
          return ErrContentRangeMismatch;
        case Exchange::Next::kOverrun:
          (void)part_.Close();
          return IntegrityFailure({.Field = "size",
                                   .Want = std::to_string(target_.wantSize),
                                   .Got = std::to_string(target_.wantSize + 1)});
      }
    }
  }

 private:
  // Sends one request from `offset` and streams a usable body into the file.
  Exchange request(std::int64_t offset, bool restarted) {
    Exchange ex;
    // Remembers a failure of our own; a response set aside is not one.
    auto keep = [&ex](Status s) -> Status {
      if (!s && ex.next == Exchange::Next::kDone) ex.own = s.error();
      return s;
    };
    net::Request req{.url = target_.url, .redirectPolicy = followPayloadRedirect};
    if (offset > 0) req.rangeFrom = offset;
    req.onResponse = [&](const net::Response& head) -> Status {
      timer_.Rearm();
      return keep(onResponse(head, offset, restarted, ex));
    };
    req.sink = [&](std::string_view chunk) -> Status {
      timer_.Rearm();
      const std::int64_t room = target_.wantSize - part_.Size();
      if (static_cast<std::int64_t>(chunk.size()) > room) {
        HERALD_TRY(keep(part_.Append(chunk.substr(0, static_cast<std::size_t>(room)))));
        ex.next = Exchange::Next::kOverrun;
        return errSetAside;
      }
      HERALD_TRY(keep(part_.Append(chunk)));
      // The wait for the limit is no stall: the timer starts after it.
      if (target_.limit != nullptr) (void)target_.limit->Take(ctx_, std::ssize(chunk));
      timer_.Rearm();
      return Ok();
    };

    auto response = target_.client.Get(ctx_, req);
    if (ex.next != Exchange::Next::kDone || ex.own) return ex;
    if (!response) {
      // What arrived before the failure is a good prefix: keep it to resume.
      Status closed = part_.Close();
      ex.own = closed ? TransportFailure("Get", target_.url, response.error()) : closed.error();
      return ex;
    }
    if (Status closed = part_.Close(); !closed) ex.own = closed.error();
    return ex;
  }

  // Decides by the status where the body goes.
  Status onResponse(const net::Response& head, std::int64_t offset, bool restarted, Exchange& ex) {
    switch (head.status) {
      case 200:
        if (offset == 0) return part_.StartEmpty("open part file");
        ex.next = Exchange::Next::kRestartUnranged;  // the server ignored the range
        return errSetAside;
      case 206: {
        auto range = ParseContentRange(head.Header("Content-Range"));
        if (!range || range->start != offset ||
            (range->total && *range->total != target_.wantSize)) {
          ex.next = Exchange::Next::kContentRangeMismatch;
          return errSetAside;
        }
        return offset > 0 ? part_.OpenAppend(offset) : part_.StartEmpty("open part file");
      }
      case 416:
        if (offset == 0 || restarted) return ErrRangeNotSatisfiable;
        ex.next = Exchange::Next::kRestartUnranged;
        ex.rangeRefused = true;
        return errSetAside;
      default:
        return HTTPStatusFailure(head.status);
    }
  }

  const Context& ctx_;
  const AttemptTarget& target_;
  PartFile& part_;
  StallTimer& timer_;
};

// The resume offset: the bytes already in the .part file, or 0 after deleting
// a file that is as large as the payload or larger.
Result<std::int64_t> resumeOffset(PartFile& part, std::int64_t wantSize) {
  HERALD_ASSIGN_OR_RETURN(std::int64_t offset, part.SizeOnDisk());
  if (offset >= wantSize) {
    if (auto removed = part.Remove(); !removed) {
      return StepFailure("remove part file", removed.error());
    }
    return 0;
  }
  if (offset > 0) HERALD_TRY(part.HashExisting(offset));
  return offset;
}

}  // namespace

Status RunAttempt(const Context& ctx, const AttemptTarget& target, PartFile& part) {
  HERALD_ASSIGN_OR_RETURN(std::int64_t offset, resumeOffset(part, target.wantSize));
  auto [attemptCtx, cancel] = Context::WithCancelCause(ctx);
  Status outcome;
  {
    StallTimer timer(cancel, target.stallTimeout);
    outcome = Attempt(attemptCtx, target, part, timer).Run(offset);
  }
  if (!outcome) {
    if (auto ended = ctx.Err()) {
      outcome = *ended;
    } else if (auto cause = attemptCtx.Err(); cause && Is(*cause, ErrTimedOut)) {
      outcome = StallFailure(target.url, target.stallTimeout);
    }
  }
  cancel(Error(ErrCanceled));  // releases the attempt's context
  return outcome;
}

}  // namespace herald::download
