// The on-disk form of a HashRecord (private to the patch module): a small
// JSON document naming its client folder and, per file, the stamp it had
// when its SHA-256 was taken.
//
//   {"version": 1, "root": "<client folder>",
//    "entries": [{"path": "Resources/a.txt", "size": 5, "mtimeNs": ...,
//                 "ctimeNs": ..., "device": ..., "fileId": ..., "sha256": "<64 hex>"}]}
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace herald::patch {

inline constexpr int kHashRecordVersion = 1;

struct HashEntry {
  platform::FileStamp stamp;  // of a regular file
  std::string sha256;         // lowercase hex
};

// Entries by their "/"-separated path inside the client folder.
using HashEntries = std::map<std::string, HashEntry>;

// The entries of a record of this version made for the folder `rootText`.
// Anything else (malformed JSON, a missing or mistyped member, a negative
// size, a hash that is not 64 lowercase hex digits, a repeated path, another
// version or another folder) is nullopt: the document is used whole or not at
// all.
std::optional<HashEntries> DecodeHashRecord(std::string_view text, std::string_view rootText);

// The document DecodeHashRecord reads back, entries in path order.
std::string EncodeHashRecord(std::string_view rootText, const HashEntries& entries);

}  // namespace herald::patch
