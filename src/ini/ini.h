// A byte-preserving editor for the game's INI files. Loading keeps every line
// exactly as read; Set changes only the value bytes of a key that already
// exists; Save writes the file back atomically, refusing when it changed on
// disk since it was loaded, and keeps a one-time backup of the file as it was
// before the first save. Sections and keys match without regard to letter
// case and surrounding white space. A File is not shared between threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace herald::ini {

inline const Sentinel ErrUnsupportedEncoding{
    "eqclient.ini is not saved as plain text. Save it again as plain text, or delete it and run "
    "the game once."};
inline const Sentinel ErrInvalidValue{"invalid INI value"};
inline const Sentinel ErrSectionMissing{"INI section missing"};
inline const Sentinel ErrKeyMissing{"INI key missing"};
inline const Sentinel ErrChangedSinceLoad{
    "eqclient.ini changed on disk while it was being saved. Apply again."};
// The file or its folder is a symbolic link, junction or other reparse point.
inline const Sentinel ErrReparsePoint{
    "eqclient.ini or its folder is a link. The launcher does not change files through links."};

class File {
 public:
  // The value of `key` in `section` (the first occurrence when repeated),
  // trimmed; nullopt when there is no such key.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;

  // Replaces the value of an existing key, keeping the key as written, the
  // spacing around "=", trailing blanks and the line end. Never adds keys or
  // sections. Errors: ErrInvalidValue (a CR, LF or zero byte in `value`),
  // ErrSectionMissing, ErrKeyMissing.
  Status Set(std::string_view section, std::string_view key, std::string_view value);

  // Writes the file when a value was changed. Errors: ErrReparsePoint,
  // ErrChangedSinceLoad (size or modification time differ from the load),
  // "create INI backup: <cause>" and the system errors of the steps.
  Status Save();

  // Every line's bytes, concatenated: the file as it would be written.
  std::string Bytes() const;
  bool Dirty() const { return dirty_; }
  // Each repeat of a key, as "<section>.<key>" lower-cased, in file order.
  const std::vector<std::string>& Duplicates() const { return dupes_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  struct Line {
    std::string raw;  // the bytes as read, line end included
    std::size_t bodyEnd = 0;
    std::ptrdiff_t valueAt = -1;  // -1 on lines that are not key lines
    std::size_t valueEnd = 0;
    std::string section;  // lower-cased
    std::string key;      // lower-cased, empty on other lines
  };

  friend Result<File> Parse(std::string_view bytes);
  friend Result<File> Load(const std::filesystem::path& path);

  const Line* find(std::string_view section, std::string_view key) const;
  void addLine(std::string_view raw, bool first);
  Status makeBackup() const;

  std::filesystem::path path_;
  std::vector<Line> lines_;
  std::int64_t size_ = 0;
  std::int64_t mtimeNs_ = 0;
  bool dirty_ = false;
  std::vector<std::string> dupes_;
  std::map<std::string, std::size_t, std::less<>> entries_;  // section "\0" key -> line
  std::set<std::string, std::less<>> sections_;
};

// Parses INI bytes held in memory (a File without a path, which cannot be
// saved). Errors: ErrUnsupportedEncoding for a UTF-16 byte-order mark or any
// zero byte.
Result<File> Parse(std::string_view bytes);

// Reads and parses the file at `path`, remembering its size and modification
// time. Errors: ErrReparsePoint, the system error of stat or read, Parse's.
Result<File> Load(const std::filesystem::path& path);

// A decimal integer after trimming white space ("+" or "-" allowed).
Result<std::int64_t> ParseInt(std::string_view text);
// A floating-point number after trimming white space; "inf" and "nan" parse.
Result<double> ParseFloat(std::string_view text);

}  // namespace herald::ini
