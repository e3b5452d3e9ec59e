// The validators and byte ranges of a file answer, as a file server
// evaluates them for GET and HEAD: the file's entity tag, If-None-Match,
// and Range with its If-Range condition.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace herald::publish {

// A strong entity tag from a file's size and modification time (ns since
// 1970): "\"<size hex>-<mtime hex>\"". Any write moves one of the two.
std::string FileEntityTag(std::uint64_t size, std::int64_t mtimeNs);

// Whether an If-None-Match value names `etag`: "*", or a comma-separated
// list of tags compared weakly (a "W/" prefix is ignored). Reading the list
// stops at its first malformed entry.
bool NoneMatchNames(std::string_view ifNoneMatch, std::string_view etag);

// Which bytes of a file a GET answer carries.
struct RangeSelection {
  enum class Kind {
    kWhole,          // 200 with the whole file
    kPart,           // 206 with bytes first..last
    kUnsatisfiable,  // 416
  };
  Kind kind = Kind::kWhole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// Evaluates a Range value ("" when absent) and an If-Range value ("" when
// absent) for a file of `size` bytes whose tag is `etag`. One range of the
// forms "bytes=a-b", "bytes=a-" and "bytes=-n" is served (an end past the
// file is cut to it); a start past the end, a suffix of 0 bytes and any
// range of an empty file are unsatisfiable. A malformed value, several
// ranges, and an If-Range that is not exactly `etag` (a date, a weak or a
// stale tag) select the whole file.
RangeSelection SelectRange(std::string_view range, std::string_view ifRange, std::string_view etag,
                           std::uint64_t size);

}  // namespace herald::publish
