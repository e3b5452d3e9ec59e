// herald-publish: the operator's tool for making what the launcher trusts.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/terminal.h"
#include "publish/commands.h"

namespace {

using herald::publish::Command;

void printUsage(std::ostream& out) {
  out << "usage: herald-publish <command> [arguments]\n\ncommands:\n";
  for (const Command& c : herald::publish::Commands()) {
    out << fmt::format("  {} {}\n      {}\n", c.name, c.usage, c.summary);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Drops argv[0] when there is one. std::min keeps an argc of zero from going past the end, which
  // gives an empty list.
  const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
  // A help request prints the usage on stdout and exits with 0. No words at all prints the same
  // text on stderr and exits with 2.
  if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    printUsage(words.empty() ? std::cerr : std::cout);
    return words.empty() ? 2 : 0;
  }
  const auto commands = herald::publish::Commands();
  // The first word must equal a command name exactly, including case.
  const auto command = std::ranges::find(commands, words[0], &Command::name);
  if (command == commands.end()) {
    std::cerr << fmt::format("herald-publish: unknown command \"{}\"\n\n", words[0]);
    printUsage(std::cerr);
    return 2;
  }
  // Options are checked only against the chosen command's list, so an option that belongs to
  // another command is reported as unknown.
  auto args = herald::publish::ParseArguments(std::span(words).subspan(1), command->options);
  // The operand count must match exactly. A mismatch is turned into an ordinary parse error, so it
  // gets the same usage message and exit code 2.
  if (args && args->operands.size() != command->operands) {
    args = herald::Error(fmt::format("expected {} operand{}, got {}", command->operands,
                                     command->operands == 1 ? "" : "s", args->operands.size()));
  }
  if (!args) {
    std::cerr << fmt::format("herald-publish {}: {}\nusage: herald-publish {} {}\n", command->name,
                             args.error().Text(), command->name, command->usage);
    return 2;
  }
  herald::publish::CommandIO io{
      .out = std::cout, .err = std::cerr, .progress = herald::platform::StandardErrorIsTerminal()};
  // Exit code 1 means the command refused, 2 means a usage error. stdout is flushed first so what
  // the command already printed appears before the error.
  if (auto status = command->run(*args, io); !status) {
    std::cout.flush();
    std::cerr << fmt::format("herald-publish {}: {}\n", command->name, status.error().Text());
    return 1;
  }
  return 0;
}
