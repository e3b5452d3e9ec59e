// libFuzzer target for the Content-Range parser of the downloader: any header
// text a server sends must parse or be refused without a crash, and what is
// accepted must describe itself again when written back in canonical form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "download/content_range.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using herald::download::ParseContentRange;
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  auto parsed = ParseContentRange(value);
  if (!parsed) return 0;
  if (!value.starts_with("bytes ") || parsed->start < 0 || (parsed->total && *parsed->total < 0)) {
    __builtin_trap();
  }
  const std::string canonical = "bytes " + std::to_string(parsed->start) + "-0/" +
                                (parsed->total ? std::to_string(*parsed->total) : "*");
  auto again = ParseContentRange(canonical);
  if (!again || again->start != parsed->start || again->total != parsed->total) __builtin_trap();
  return 0;
}
