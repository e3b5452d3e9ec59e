/*
 * The fixed table that main searches by name for each subcommand. Each row gives the usage and
 * summary text, the option names ParseArguments accepts, the exact number of operands main
 * requires, and the function that runs with the parsed arguments. printUsage lists the commands in
 * table order.
 */
#include <array>

#include "publish/commands.h"

namespace herald::publish {
namespace {

// A command with this empty list refuses every "--name" word as an unknown option.
constexpr std::array<std::string_view, 0> kNoOptions{};
// The names are written without the leading "--", because ParseArguments compares them that way.
// Required and optional names are listed together, since RunManifest decides which ones are
// required.
constexpr std::array<std::string_view, 6> kManifestAllOptions{"env",    "base-url", "source-repo",
                                                              "commit", "previous", "rules"};
constexpr std::array<std::string_view, 3> kLatestOptions{"version", "url", "notes"};
constexpr std::array<std::string_view, 1> kServeOptions{"port"};

constexpr std::array<Command, 6> kCommands{{
    {"keygen", "OUT", "make a release key pair: OUT (private, owner-only) and OUT.pub", kNoOptions,
     1, RunKeygen},
    {"sign", "KEY FILE", "write FILE.sig, the detached signature the launcher checks", kNoOptions,
     2, RunSign},
    {"verify", "PUBKEY FILE", "check FILE.sig against a public key", kNoOptions, 2, RunVerify},
    {"manifest",
     "--env ENV --base-url URL --source-repo R --commit C [--previous OLD.json] "
     "[--rules RULES.json] DIR OUT",
     "build a release from DIR into the publishable folder OUT", kManifestAllOptions, 2,
     RunManifest},
    {"latest", "--version V --url URL [--notes TEXT] EXE OUT.json",
     "write the release metadata of a launcher build", kLatestOptions, 2, RunLatest},
    {"serve", "DIR [--port N]", "serve DIR on 127.0.0.1 for development (default port 8080)",
     kServeOptions, 1, RunServe},
}};

}  // namespace

std::span<const Command> Commands() { return kCommands; }

}  // namespace herald::publish
