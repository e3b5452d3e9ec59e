/*
 * Turns a parsed JSON object into a Config. ParseLayer checks that a document is a JSON object.
 * DecodeConfig then walks it with objectReader, which carries the dotted member path used in every
 * error. decodeInto copies each known member over a Config that starts as Defaults(). The first
 * decode error stops the whole decode and the partly filled Config is dropped, so a caller gets
 * either a full result or one error. DecodeDocument chains the two for a lone document.
 */
#include "config/decode.h"

#include <limits>
#include <string>

#include <fmt/format.h>

#include "base/json_lenient.h"
#include "base/json_parse.h"

namespace herald::config {
namespace {

using nlohmann::ordered_json;

// Builds the dotted error path: join("", "version") is "version" and join("server.live", "host")
// is "server.live.host".
std::string join(std::string_view path, std::string_view name) {
  return path.empty() ? std::string(name) : fmt::format("{}.{}", path, name);
}

// For example, a number under server.live.enabled reads "server.live.enabled: expected boolean,
// got number".
Error typeError(std::string_view path, std::string_view want, const ordered_json& got) {
  return Error(fmt::format("{}: expected {}, got {}", path, want, got.type_name()));
}

// Decodes the members of one object. Each reader looks up its member without
// regard to letter case and leaves the target alone when it is absent or null.
class objectReader {
 public:
  // Holds only a reference to the object, so a reader must not outlive the tree it reads.
  objectReader(const ordered_json& object, std::string path)
      : object_(object), path_(std::move(path)) {}

  herald::Status String(std::string_view name, std::string& out) const {
    const ordered_json* v = find(name);
    if (v == nullptr) return Ok();
    if (!v->is_string()) return typeError(join(path_, name), "string", *v);
    out = v->get<std::string>();
    return Ok();
  }

  herald::Status Bool(std::string_view name, bool& out) const {
    const ordered_json* v = find(name);
    if (v == nullptr) return Ok();
    if (!v->is_boolean()) return typeError(join(path_, name), "boolean", *v);
    out = v->get<bool>();
    return Ok();
  }

  // Whole numbers, clamped to int; a fraction or exponent form does not decode.
  herald::Status Int(std::string_view name, int& out) const {
    const ordered_json* v = find(name);
    if (v == nullptr) return Ok();
    // A value IntClamped cannot turn into an int becomes the integer type error below; otherwise
    // its result is stored.
    auto n = IntClamped(*v);
    if (!n) return typeError(join(path_, name), "integer", *v);
    out = *n;
    return Ok();
  }

  // A list of strings; a null list is empty and a null entry an empty string.
  herald::Status Strings(std::string_view name, std::vector<std::string>& out) const {
    // Uses lookup rather than find so that an explicit null is seen and clears the list instead of
    // keeping the default.
    const ordered_json* v = lookup(name);
    if (v == nullptr) return Ok();
    if (v->is_null()) {
      out.clear();
      return Ok();
    }
    const std::string path = join(path_, name);
    if (!v->is_array()) return typeError(path, "list of strings", *v);
    // The entries are built in a local list and moved into out only after every entry decodes, so
    // a bad entry leaves out as it was.
    std::vector<std::string> list;
    list.reserve(v->size());
    for (std::size_t i = 0; i < v->size(); ++i) {
      const ordered_json& item = (*v)[i];
      if (item.is_null()) {
        list.emplace_back();
        continue;
      }
      // The index goes in the path: a number as the third tip reads "tips[2]: expected string, got
      // number".
      if (!item.is_string()) return typeError(fmt::format("{}[{}]", path, i), "string", item);
      list.push_back(item.get<std::string>());
    }
    out = std::move(list);
    return Ok();
  }

  // The reader of a nested object; nullopt when absent or null.
  Result<std::optional<objectReader>> Object(std::string_view name) const {
    const ordered_json* v = find(name);
    if (v == nullptr) return std::optional<objectReader>();
    if (!v->is_object()) return typeError(join(path_, name), "object", *v);
    // The nested reader's path extends this one, and it refers to the value inside object_, so it
    // stays valid as long as the root tree does.
    return std::optional<objectReader>(objectReader(*v, join(path_, name)));
  }

 private:
  const ordered_json* lookup(std::string_view name) const { return FindMemberFold(object_, name); }
  // Treats a null member as absent, which is what keeps the target's current value.
  const ordered_json* find(std::string_view name) const {
    const ordered_json* v = lookup(name);
    return (v == nullptr || v->is_null()) ? nullptr : v;
  }

  const ordered_json& object_;
  std::string path_;
};

herald::Status decodeEnvironment(const objectReader& server, std::string_view key,
                                 EnvironmentConfig& env) {
  // A missing or null environment section leaves every field of env untouched.
  HERALD_ASSIGN_OR_RETURN(auto section, server.Object(key));
  if (!section) return Ok();
  HERALD_TRY(section->Bool("enabled", env.Enabled));
  HERALD_TRY(section->String("name", env.Name));
  HERALD_TRY(section->String("host", env.Host));
  HERALD_TRY(section->String("serverSelect", env.ServerSelect));
  HERALD_TRY(section->String("manifestUrl", env.ManifestURL));
  return Ok();
}

// Members are read in this fixed order, so when several members are bad the error names the first
// one read here.
herald::Status decodeInto(const objectReader& root, Config& c) {
  HERALD_TRY(root.String("version", c.Version));
  HERALD_TRY(root.String("minLauncherVersion", c.MinLauncherVersion));
  HERALD_TRY(root.String("launcherTitle", c.LauncherTitle));
  HERALD_TRY(root.String("defaultTheme", c.DefaultTheme));
  HERALD_TRY(root.Strings("availableThemes", c.AvailableThemes));
  HERALD_TRY(root.String("launcherDownloadUrl", c.LauncherDownloadURL));
  HERALD_ASSIGN_OR_RETURN(auto autoPlay, root.Object("autoPlay"));
  if (autoPlay) {
    HERALD_TRY(autoPlay->Bool("enabled", c.AutoPlay.Enabled));
    HERALD_TRY(autoPlay->Int("defaultCountdownSeconds", c.AutoPlay.DefaultCountdownSeconds));
  }
  HERALD_ASSIGN_OR_RETURN(auto server, root.Object("server"));
  if (server) {
    HERALD_TRY(server->String("statusApi", c.Server.StatusAPI));
    HERALD_TRY(server->String("leaderboardApi", c.Server.LeaderboardAPI));
    HERALD_TRY(decodeEnvironment(*server, "live", c.Server.Live));
    HERALD_TRY(decodeEnvironment(*server, "test", c.Server.Test));
    HERALD_TRY(decodeEnvironment(*server, "local", c.Server.Local));
  }
  HERALD_ASSIGN_OR_RETURN(auto links, root.Object("links"));
  if (links) {
    HERALD_TRY(links->String("website", c.Links.Website));
    HERALD_TRY(links->String("discord", c.Links.Discord));
    HERALD_TRY(links->String("changelogUrl", c.Links.ChangelogURL));
    HERALD_TRY(links->String("registerUrl", c.Links.RegisterURL));
    HERALD_TRY(links->String("directXInstallerUrl", c.Links.DirectXInstallerURL));
  }
  HERALD_TRY(root.Strings("tips", c.Tips));
  return Ok();
}

}  // namespace

Result<ordered_json> ParseLayer(std::string_view bytes) {
  auto doc = ParseJSON(bytes);
  if (!doc) return Error::Wrap("config: parse", doc.error());
  if (!doc->is_object()) {
    return Error::Wrap("config: parse", Error(fmt::format("document is a JSON {}, not an object",
                                                          doc->type_name())));
  }
  return std::move(*doc);
}

Result<Config> DecodeConfig(const ordered_json& tree) {
  // Checked here because objectReader needs an object; a bare array fails as "configuration:
  // expected object, got array".
  if (!tree.is_object()) return typeError("configuration", "object", tree);
  Config c = Defaults();
  HERALD_TRY(decodeInto(objectReader(tree, ""), c));
  return c;
}

Result<Config> DecodeDocument(std::string_view bytes) {
  HERALD_ASSIGN_OR_RETURN(ordered_json doc, ParseLayer(bytes));
  auto decoded = DecodeConfig(doc);
  // Decode errors get the same "config: parse" prefix that ParseLayer already puts on its own
  // errors.
  if (!decoded) return Error::Wrap("config: parse", decoded.error());
  return decoded;
}

}  // namespace herald::config
