// The command line of one herald-publish subcommand: its operands and its
// "--name value" options.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace herald::publish {

struct Arguments {
  std::vector<std::string> operands;
  std::map<std::string, std::string, std::less<>> options;  // without the leading "--"

  // The value of option `name`, when given.
  std::optional<std::string> Option(std::string_view name) const;
  // The value of option `name`; "--<name> is required" when it is missing or blank.
  Result<std::string> Required(std::string_view name) const;
};

// Splits `args` (the words after the subcommand) into operands and options.
// An option is "--name value" or "--name=value"; only the names in `known`
// are accepted, each at most once; "--" ends the options. Errors name the
// offending word.
Result<Arguments> ParseArguments(std::span<const std::string> args,
                                 std::span<const std::string_view> known);

// A port number 0-65535 given as decimal text.
Result<int> ParsePort(std::string_view text);

}  // namespace herald::publish
