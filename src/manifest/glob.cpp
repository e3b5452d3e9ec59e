// The matcher works chunk by chunk: a chunk is a run of pattern without "*",
// preceded by any number of stars. Each chunk is matched at the leftmost place
// it fits, which is enough for a glob and bounds the work by the product of
// the two lengths.
#include "manifest/glob.h"

#include <optional>

#include "base/utf8.h"

namespace herald::manifest::detail {
namespace {

struct Chunk {
  bool star = false;
  std::string_view text;
};

// Splits off the next chunk of `pattern`.
Chunk nextChunk(std::string_view& pattern) {
  Chunk chunk;
  while (!pattern.empty() && pattern.front() == '*') {
    pattern.remove_prefix(1);
    chunk.star = true;
  }
  bool inClass = false;
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 < pattern.size()) ++i;
    } else if (c == '[') {
      inClass = true;
    } else if (c == ']') {
      inClass = false;
    } else if (c == '*' && !inClass) {
      break;
    }
  }
  chunk.text = pattern.substr(0, i);
  pattern.remove_prefix(i);
  return chunk;
}

// One character of a class, after an optional "\"; nullopt when malformed
// (missing, "-" or "]" unescaped, invalid UTF-8, or nothing after it).
std::optional<char32_t> classChar(std::string_view& chunk) {
  if (chunk.empty() || chunk.front() == '-' || chunk.front() == ']') return std::nullopt;
  if (chunk.front() == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return std::nullopt;
  }
  const utf8::Decoded d = utf8::DecodeAt(chunk, 0);
  if (!d.valid) return std::nullopt;
  chunk.remove_prefix(d.size);
  if (chunk.empty()) return std::nullopt;
  return d.rune;
}

enum class ChunkResult { kMatch, kNoMatch, kMalformed };

// Matches `chunk` against the start of `s`; on a match `s` keeps the rest.
// The whole chunk is always read so that a malformed one is reported even
// when the text ran out.
ChunkResult matchChunk(std::string_view chunk, std::string_view& s) {
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && s.empty()) failed = true;
    switch (chunk.front()) {
      case '[': {
        char32_t r = 0;
        if (!failed) {
          const utf8::Decoded d = utf8::DecodeAt(s, 0);
          r = d.rune;
          s.remove_prefix(d.size);
        }
        chunk.remove_prefix(1);
        bool negated = false;
        if (!chunk.empty() && chunk.front() == '^') {
          negated = true;
          chunk.remove_prefix(1);
        }
        bool matched = false;
        for (int ranges = 0;; ++ranges) {
          if (!chunk.empty() && chunk.front() == ']' && ranges > 0) {
            chunk.remove_prefix(1);
            break;
          }
          const auto lo = classChar(chunk);
          if (!lo) return ChunkResult::kMalformed;
          auto hi = lo;
          if (chunk.front() == '-') {
            chunk.remove_prefix(1);
            hi = classChar(chunk);
            if (!hi) return ChunkResult::kMalformed;
          }
          if (*lo <= r && r <= *hi) matched = true;
        }
        if (matched == negated) failed = true;
        break;
      }
      case '?':
        if (!failed) {
          if (s.front() == '/') failed = true;
          s.remove_prefix(utf8::DecodeAt(s, 0).size);
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return ChunkResult::kMalformed;
        [[fallthrough]];
      default:
        if (!failed) {
          if (chunk.front() != s.front()) failed = true;
          s.remove_prefix(1);
        }
        chunk.remove_prefix(1);
        break;
    }
  }
  return failed ? ChunkResult::kNoMatch : ChunkResult::kMatch;
}

bool wellFormed(std::string_view pattern) {
  while (!pattern.empty()) {
    const Chunk chunk = nextChunk(pattern);
    std::string_view none;
    if (matchChunk(chunk.text, none) == ChunkResult::kMalformed) return false;
  }
  return true;
}

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view name) {
  if (!wellFormed(pattern)) return false;
  while (!pattern.empty()) {
    const Chunk chunk = nextChunk(pattern);
    if (chunk.star && chunk.text.empty()) {
      // A trailing star takes the rest of the name unless it crosses a "/".
      return name.find('/') == std::string_view::npos;
    }
    // The chunk here; the last chunk must also use up the name.
    std::string_view rest = name;
    if (matchChunk(chunk.text, rest) == ChunkResult::kMatch && (rest.empty() || !pattern.empty())) {
      name = rest;
      continue;
    }
    if (!chunk.star) return false;
    // After a star: the leftmost later place, never skipping a "/".
    bool found = false;
    for (std::size_t i = 0; i < name.size() && name[i] != '/'; ++i) {
      rest = name.substr(i + 1);
      if (matchChunk(chunk.text, rest) != ChunkResult::kMatch) continue;
      if (pattern.empty() && !rest.empty()) continue;
      name = rest;
      found = true;
      break;
    }
    if (!found) return false;
  }
  return name.empty();
}

}  // namespace herald::manifest::detail
