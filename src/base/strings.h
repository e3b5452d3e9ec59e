// Small text helpers shared by every module.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace herald {

// Removes leading and trailing ASCII and Unicode white space (as Go's
// strings.TrimSpace does for the characters that appear in practice).
std::string_view TrimSpace(std::string_view s);
std::string ToLowerASCII(std::string_view s);
bool EqualFoldASCII(std::string_view a, std::string_view b);
// Replaces every occurrence of `from` (non-empty) with `to`.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// Go's %q: the text in double quotes with Go escapes. Valid UTF-8 printable
// characters stay as they are; invalid bytes become \x escapes.
std::string Quote(std::string_view s);

// A path as UTF-8 text (for messages and JSON), and back.
std::string PathText(const std::filesystem::path& p);
std::filesystem::path PathFromText(std::string_view utf8);
// The lexically normal form of a path without a trailing separator
// ("/a/./b/../c/" -> "/a/c"); a root stays as it is.
std::filesystem::path CleanPath(const std::filesystem::path& p);

// Lowercase hexadecimal of bytes.
std::string HexLower(std::string_view bytes);

}  // namespace herald
