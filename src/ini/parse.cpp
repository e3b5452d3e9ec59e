// Reading INI bytes into lines and editing values in place.
#include <algorithm>
#include <string>

#include "base/case_fold.h"
#include "base/strings.h"
#include "ini/ini.h"

namespace herald::ini {
namespace {

// Skipped only when matching sections and keys on the first line; raw keeps it, so Bytes writes it
// back.
constexpr std::string_view kUTF8BOM = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Names compare trimmed and without regard to letter case.
std::string normalName(std::string_view name) { return FoldCase(TrimSpace(name)); }

// Parse refuses any zero byte, so no name holds one, and "a" with "bc" never meets "ab" with "c".
std::string entryKey(std::string_view section, std::string_view key) {
  std::string out(section);
  out.push_back('\0');
  out.append(key);
  return out;
}

}  // namespace

Result<File> Parse(std::string_view bytes) {
  // A UTF-16 byte-order mark is FF FE or FE FF, and UTF-16 text of ASCII letters is full of zero
  // bytes, so either sign refuses the file.
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
      bytes.find('\0') != std::string_view::npos) {
    return ErrUnsupportedEncoding;
  }
  File file;
  // Lines end after each LF; a last line without one is taken as it is.
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t lf = bytes.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
    file.addLine(bytes.substr(start, end - start), start == 0);
    start = end;
  }
  return file;
}

void File::addLine(std::string_view raw, bool first) {
  Line line;
  line.raw = std::string(raw);
  line.bodyEnd = raw.size();
  if (raw.ends_with('\n')) {
    --line.bodyEnd;
    // On CRLF endings bodyEnd stops before both bytes: "a=1\r\n" gives bodyEnd 3.
    if (line.bodyEnd > 0 && raw[line.bodyEnd - 1] == '\r') --line.bodyEnd;
  }
  // A byte-order mark before the first line is not part of its text.
  const std::size_t start = first && raw.substr(0, line.bodyEnd).starts_with(kUTF8BOM) ? 3 : 0;
  const std::string_view text = raw.substr(start, line.bodyEnd - start);
  const std::string_view body = TrimSpace(text);
  // Each line takes the section of the line before it; lines before any header belong to the empty
  // section.
  const std::string section = lines_.empty() ? std::string() : lines_.back().section;
  line.section = section;

  if (body.size() >= 2 && body.front() == '[' && body.back() == ']') {
    line.section = normalName(body.substr(1, body.size() - 2));
    sections_.insert(line.section);
  } else if (const std::size_t eq = text.find('='); eq != std::string_view::npos) {
    std::string key = normalName(text.substr(0, eq));
    if (!key.empty()) {
      // Offsets index raw, so the skipped mark is counted in: "k = 5  \r\n" gives valueAt 4 and
      // valueEnd 5.
      std::size_t at = start + eq + 1;
      while (at < line.bodyEnd && isBlank(raw[at])) ++at;
      std::size_t end = line.bodyEnd;
      while (end > at && isBlank(raw[end - 1])) --end;
      line.valueAt = static_cast<std::ptrdiff_t>(at);
      line.valueEnd = end;
      line.key = std::move(key);
      sections_.insert(line.section);
      // The first occurrence keeps the entry, so Get and Set see it; each later repeat only lands
      // in dupes_.
      if (!entries_.try_emplace(entryKey(line.section, line.key), lines_.size()).second) {
        dupes_.push_back(line.section + "." + line.key);
      }
    }
  }
  lines_.push_back(std::move(line));
}

const File::Line* File::find(std::string_view section, std::string_view key) const {
  auto it = entries_.find(entryKey(normalName(section), normalName(key)));
  return it == entries_.end() ? nullptr : &lines_[it->second];
}

std::optional<std::string> File::Get(std::string_view section, std::string_view key) const {
  const Line* line = find(section, key);
  if (line == nullptr) return std::nullopt;
  // A key with nothing after "=" has valueAt equal to valueEnd and reads as the empty string.
  if (line->valueAt < 0 || static_cast<std::size_t>(line->valueAt) >= line->valueEnd) {
    return std::string();
  }
  const auto at = static_cast<std::size_t>(line->valueAt);
  return std::string(TrimSpace(std::string_view(line->raw).substr(at, line->valueEnd - at)));
}

Status File::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return ErrInvalidValue;
  }
  // Tested first, so an absent section reports ErrSectionMissing instead of ErrKeyMissing; a
  // header with no keys still counts.
  if (!sections_.contains(normalName(section))) return ErrSectionMissing;
  const Line* found = find(section, key);
  if (found == nullptr) return ErrKeyMissing;
  Line& line = lines_[static_cast<std::size_t>(found - lines_.data())];
  const auto at = static_cast<std::size_t>(line.valueAt);
  // Only the value's bytes change: "60" in "MaxFPS = 5 \r\n" gives "MaxFPS = 60 \r\n".
  line.raw = line.raw.substr(0, at) + std::string(value) + line.raw.substr(line.valueEnd);
  const std::size_t oldEnd = line.valueEnd;
  line.valueEnd = at + value.size();
  // Moved by the value's change in length, one byte on for 5 to 60, so later Sets on this line
  // stay aligned.
  line.bodyEnd = line.bodyEnd - oldEnd + line.valueEnd;
  dirty_ = true;
  return Ok();
}

std::string File::Bytes() const {
  std::string out;
  for (const Line& line : lines_) out += line.raw;
  return out;
}

}  // namespace herald::ini
