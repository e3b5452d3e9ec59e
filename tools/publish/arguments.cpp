/*
 * Splits a subcommand's words into positional operands and a map from option name to value.
 * ParseArguments refuses unknown names and repeated names. Commands then look values up through
 * Option and Required. ParsePort turns decimal text into a port number. ParseArguments runs first,
 * main then checks the operand count, and only after that does a command read its options.
 */
#include "publish/arguments.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/strings.h"

namespace herald::publish {

std::optional<std::string> Arguments::Option(std::string_view name) const {
  auto it = options.find(name);
  if (it == options.end()) return std::nullopt;
  return it->second;
}

// A value made only of whitespace counts as missing, so an --env of "  " fails the same way an
// absent --env does. A value that is not blank is returned untrimmed.
Result<std::string> Arguments::Required(std::string_view name) const {
  auto value = Option(name);
  if (!value || TrimSpace(*value).empty()) return Error(fmt::format("--{} is required", name));
  return std::move(*value);
}

Result<Arguments> ParseArguments(std::span<const std::string> args,
                                 std::span<const std::string_view> known) {
  Arguments parsed;
  bool optionsEnded = false;
  // Any word before "--" that does not start with "--" is an operand, so operands and options may
  // be mixed: "DIR --port 80" gives the operand DIR and the option port=80.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (optionsEnded || !word.starts_with("--")) {
      parsed.operands.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    // Only the first '=' splits the word: "--url=a=b" gives the name "url" and the value "a=b".
    // "--notes=" gives an empty value and does not consume the next word.
    std::string name = word.substr(2);
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (std::ranges::find(known, std::string_view(name)) == known.end()) {
      return Error(fmt::format("unknown option --{}", name));
    }
    if (!value) {
      // The next word is taken as the value even if it starts with "--", so "--notes --x" sets
      // notes to "--x".
      if (i + 1 >= args.size()) return Error(fmt::format("option --{} needs a value", name));
      value = args[++i];
    }
    // emplace does nothing when the name is already present, so a repeated option is refused
    // rather than overwriting the first value.
    if (!parsed.options.emplace(name, std::move(*value)).second) {
      return Error(fmt::format("option --{} is given more than once", name));
    }
  }
  return parsed;
}

Result<int> ParsePort(std::string_view text) {
  int port = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Refuses empty text, trailing characters such as "80x", values outside 0-65535 such as "-1",
  // and numbers too large for int, which from_chars reports as an error.
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return Error(fmt::format("invalid port \"{}\" (0-65535)", text));
  }
  return port;
}

}  // namespace herald::publish
