// The subcommands of herald-publish. Each reads its operands and options,
// prints what it made on `out` and returns an error value for every refusal;
// the entry point prints the error and exits non-zero.
#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

#include "base/result.h"
#include "publish/arguments.h"

namespace herald::publish {

struct CommandIO {
  std::ostream& out;
  std::ostream& err;
  // Whether `err` is a terminal, where long work shows its progress.
  bool progress = false;
};

struct Command {
  std::string_view name;
  std::string_view usage;  // operands and options, after the name
  std::string_view summary;
  std::span<const std::string_view> options;
  std::size_t operands;  // how many operands the command takes
  Status (*run)(const Arguments& args, CommandIO& io);
};

Status RunKeygen(const Arguments& args, CommandIO& io);
Status RunSign(const Arguments& args, CommandIO& io);
Status RunVerify(const Arguments& args, CommandIO& io);
Status RunManifest(const Arguments& args, CommandIO& io);
Status RunLatest(const Arguments& args, CommandIO& io);
Status RunServe(const Arguments& args, CommandIO& io);

// Every subcommand, in the order the usage text lists them.
std::span<const Command> Commands();

}  // namespace herald::publish
