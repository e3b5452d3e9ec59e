// Strict decoding of the manifest document: every member must name a field.
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_parse.h"
#include "base/strings.h"
#include "manifest/manifest.h"

namespace herald::manifest {
namespace {

using nlohmann::ordered_json;

// Reports the JSON type actually found, e.g. "manifest: files[2].size: expected integer, got
// string", so the message names both the place and the mismatch.
Error typeError(std::string_view where, std::string_view want, const ordered_json& got) {
  return Error(fmt::format("manifest: {}: expected {}, got {}", where, want, got.type_name()));
}

// The document root has an empty path, so its members are named bare ("files") and deeper ones are
// joined with a dot ("source.commit").
std::string member(std::string_view where, std::string_view name) {
  return where.empty() ? std::string(name) : fmt::format("{}.{}", where, name);
}

// For example, element("files", 2) gives "files[2]", which lets an error point at the exact entry
// of an array.
std::string element(std::string_view where, std::size_t index) {
  return fmt::format("{}[{}]", where, index);
}

Status readString(const ordered_json& v, std::string_view where, std::string& out) {
  if (!v.is_string()) return typeError(where, "string", v);
  out = v.get<std::string>();
  return Ok();
}

// A whole number within T; a fraction or exponent form is a type error.
template <class T>
Status readInteger(const ordered_json& v, std::string_view where, T& out) {
  // Unsigned and signed JSON integers are read through separate branches because a large unsigned
  // value does not fit in int64_t. A value above T's maximum, such as 4294967296 for an int field,
  // falls through to the type error, and so does any floating-point number, since it is neither
  // kind of integer.
  if (v.is_number_unsigned()) {
    const auto value = v.get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      out = static_cast<T>(value);
      return Ok();
    }
  } else if (v.is_number_integer()) {
    const auto value = v.get<std::int64_t>();
    if (value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max()) {
      out = static_cast<T>(value);
      return Ok();
    }
  }
  return typeError(where, "integer", v);
}

// Reads an array element by element; a null element stays a default value.
template <class T, class ReadOne>
Status readArray(const ordered_json& v, std::string_view where, std::vector<T>& out,
                 ReadOne readOne) {
  if (!v.is_array()) return typeError(where, "array", v);
  // Sizing the output to the whole array first keeps each element at its document index, so a
  // skipped null stays a default T in its place and error paths like "files[3]" match the input.
  out.assign(v.size(), T{});
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i].is_null()) continue;
    HERALD_TRY(readOne(v[i], element(where, i), out[i]));
  }
  return Ok();
}

Status readStrings(const ordered_json& v, std::string_view where, std::vector<std::string>& out) {
  return readArray(v, where, out, readString);
}

// Hands each member of `object` to `assign` with the field name it matches
// (ASCII letter case ignored), in document order, so a later spelling of the
// same field wins. A null member is skipped; a member no field knows fails.
template <class Assign>
Status readObject(const ordered_json& object, std::string_view where,
                  std::initializer_list<std::string_view> fields, Assign assign) {
  if (!object.is_object()) return typeError(where.empty() ? "document" : where, "object", object);
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    const std::string_view* field = nullptr;
    // A linear search with ASCII case folding, so "BaseURL" and "baseurl" both resolve to
    // "baseUrl"; the error path built below uses the listed spelling, not the document's.
    for (const std::string_view& name : fields) {
      if (EqualFoldASCII(key, name)) {
        field = &name;
        break;
      }
    }
    if (field == nullptr) {
      if (where.empty()) return Error(fmt::format("manifest: unknown key {}", Quote(key)));
      return Error(fmt::format("manifest: unknown key {} in {}", Quote(key), where));
    }
    // Skipping nulls here means a null written under a later spelling leaves a value set by an
    // earlier spelling in place, and never clears a field.
    if (it.value().is_null()) continue;
    HERALD_TRY(assign(*field, it.value(), member(where, *field)));
  }
  return Ok();
}

Status readSource(const ordered_json& v, std::string_view where, Source& out) {
  return readObject(v, where, {"repo", "commit"},
                    [&](std::string_view field, const ordered_json& value, const std::string& at) {
                      return readString(value, at, field == "repo" ? out.Repo : out.Commit);
                    });
}

Status readFileEntry(const ordered_json& v, std::string_view where, FileEntry& out) {
  return readObject(
      v, where, {"path", "class", "sha256", "size", "dest", "url", "previous"},
      [&](std::string_view field, const ordered_json& value, const std::string& at) -> Status {
        // readObject hands over only names from the list above, so once every other field has been
        // tested, the final return can only be reached for "previous".
        if (field == "path") return readString(value, at, out.Path);
        if (field == "class") return readString(value, at, out.Class);
        if (field == "sha256") return readString(value, at, out.SHA256);
        if (field == "size") return readInteger(value, at, out.Size);
        if (field == "dest") return readStrings(value, at, out.Dest);
        if (field == "url") return readString(value, at, out.URL);
        return readStrings(value, at, out.Previous);
      });
}

Status readRemoveEntry(const ordered_json& v, std::string_view where, RemoveEntry& out) {
  return readObject(
      v, where, {"path", "sha256"},
      [&](std::string_view field, const ordered_json& value, const std::string& at) -> Status {
        // Only "path" and "sha256" reach this lambda, so everything after the first test is the
        // hash list.
        if (field == "path") return readString(value, at, out.Path);
        return readStrings(value, at, out.SHA256);
      });
}

Result<Manifest> decode(const ordered_json& doc) {
  Manifest m;
  HERALD_TRY(readObject(
      doc, "",
      {"schemaVersion", "environment", "generatedAt", "source", "baseUrl", "files", "protected",
       "remove"},
      [&](std::string_view field, const ordered_json& value, const std::string& at) -> Status {
        // SchemaVersion is an int, so readInteger checks the value against int limits, not int64_t
        // limits as it does for Size.
        if (field == "schemaVersion") return readInteger(value, at, m.SchemaVersion);
        if (field == "environment") return readString(value, at, m.Environment);
        if (field == "generatedAt") return readString(value, at, m.GeneratedAt);
        if (field == "source") return readSource(value, at, m.Source);
        if (field == "baseUrl") return readString(value, at, m.BaseURL);
        if (field == "files") return readArray(value, at, m.Files, readFileEntry);
        if (field == "protected") return readStrings(value, at, m.Protected);
        // The last listed field, "remove", is the only one left to reach this return.
        return readArray(value, at, m.Remove, readRemoveEntry);
      }));
  return m;
}

// Whether `text` begins (after white space) with one complete JSON value,
// whatever follows it.
bool startsWithJsonValue(std::string_view text) {
  // Every value event is accepted and only a parse error stops the reader, so the result says only
  // whether one complete value can be read from the start.
  struct Acceptor : nlohmann::json_sax<ordered_json> {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
      return false;
    }
  } acceptor;
  try {
    // Non-strict mode stops after the first value instead of requiring the input to end there;
    // sax_parse returns false when parse_error refused to go on.
    return ordered_json::sax_parse(text, &acceptor, ordered_json::input_format_t::json,
                                   /*strict=*/false);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

Result<Manifest> Parse(std::string_view bytes) {
  // Refuse deep nesting before the decoder recurses into it.
  if (JSONNestingDepth(bytes, kMaxNesting) > kMaxNesting) {
    return Error(fmt::format("manifest: JSON nesting deeper than {} levels", kMaxNesting));
  }
  // Reading from a stream stops right after the first value, so what follows
  // it can be told apart: white space, a further value, or text that is not
  // JSON.
  std::istringstream in{std::string(bytes)};
  ordered_json doc;
  try {
    in >> doc;
  } catch (const nlohmann::json::exception& e) {
    return Error("manifest: " + JSONExceptionText(e));
  }
  // The stream's position just past the first value; a negative result, which a stream that hit
  // its end or failed gives, is treated as nothing left over.
  const std::streamoff consumed = in.tellg();
  // Members are decoded before trailing text is examined, so a wrong member type is reported ahead
  // of trailing content.
  HERALD_ASSIGN_OR_RETURN(Manifest m, decode(doc));
  std::string_view rest = consumed < 0 ? std::string_view() : bytes.substr(consumed);
  while (!rest.empty() && isJsonSpace(rest.front())) rest.remove_prefix(1);
  if (rest.empty()) return m;
  // For example, "{...} {}" or "{...} 42" ends here, because a second complete value follows the
  // document.
  if (startsWithJsonValue(rest)) return Error("manifest: trailing content after document");
  // Text that is not JSON: the decoder's syntax error for the whole document.
  if (auto whole = ParseJSON(bytes); !whole) return Error("manifest: " + whole.error().Text());
  return Error("manifest: trailing content after document");
}

}  // namespace herald::manifest
