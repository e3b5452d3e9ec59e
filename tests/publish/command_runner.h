// Runs a herald-publish subcommand in-process, as the entry point would,
// capturing what it prints.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "publish/commands.h"

namespace herald::testing {

struct CommandRun {
  Status status;
  std::string out;
};

inline CommandRun RunPublish(const std::vector<std::string>& words) {
  const auto commands = publish::Commands();
  const auto command = std::ranges::find(commands, words.at(0), &publish::Command::name);
  if (command == commands.end()) return {Error("no such command"), ""};
  auto args = publish::ParseArguments(std::span(words).subspan(1), command->options);
  if (!args) return {args.error(), ""};
  if (args->operands.size() != command->operands) return {Error("operand count"), ""};
  std::ostringstream out, err;
  publish::CommandIO io{.out = out, .err = err};
  Status status = command->run(*args, io);
  return {status, out.str()};
}

}  // namespace herald::testing
