// The INI editor on arbitrary bytes: parsing never fails except for the
// refused encodings, writes back exactly the bytes it read when nothing is
// set, and after values are set on keys found in the input, a second parse of
// the written bytes reads back exactly those values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ini/ini.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

struct Name {
  std::string section;
  std::string key;
};

// Section and key names as a rough reading of the input spells them: the text
// between the brackets of the last line holding both, and the text before the
// first "=". The editor's own reading decides which of them exist.
std::vector<Name> roughNames(std::string_view text) {
  std::vector<Name> out;
  std::string section;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    const std::size_t open = line.find('[');
    const std::size_t close = line.rfind(']');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
      section = std::string(line.substr(open + 1, close - open - 1));
    }
    if (const std::size_t eq = line.find('='); eq != std::string_view::npos) {
      out.push_back({section, std::string(line.substr(0, eq))});
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace herald;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto file = ini::Parse(input);
  if (!file) {
    require(Is(file.error(), ini::ErrUnsupportedEncoding));
    require(input.starts_with("\xFF\xFE") || input.starts_with("\xFE\xFF") ||
            input.find('\0') != std::string_view::npos);
    return 0;
  }
  require(file->Bytes() == input);
  require(!file->Dirty());

  const std::vector<Name> names = roughNames(input);
  std::vector<const Name*> set;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Name& name = names[i];
    if (auto value = file->Get(name.section, name.key)) {
      (void)ini::ParseInt(*value);
      (void)ini::ParseFloat(*value);
    }
    const std::string before = file->Bytes();
    require(!file->Set(name.section, name.key, "1\n2"));
    require(file->Bytes() == before);
    if (i % 2 == 1) continue;  // leave some keys as they are
    const std::string value = std::to_string(i * 7919 + size);
    if (file->Set(name.section, name.key, value)) {
      require(file->Dirty());
      require(file->Get(name.section, name.key) == value);
      set.push_back(&name);
    } else {
      require(file->Bytes() == before);
    }
  }

  auto again = ini::Parse(file->Bytes());
  require(again.has_value());
  require(again->Bytes() == file->Bytes());
  for (const Name* name : set) {
    require(again->Get(name->section, name->key) == file->Get(name->section, name->key));
  }
  require(again->Duplicates() == file->Duplicates());
  return 0;
}
