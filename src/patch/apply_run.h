// One application of a plan (private to the patch module): the state the
// steps of Engine::Apply share. The download, placement and removal steps
// are in apply.cpp, the final verification in verify.cpp.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "patch/engine.h"

namespace herald::patch {

struct applyRun {
  const Context& ctx;
  const Plan& plan;
  const EventFunc& onEvent;
  fs::path root;
  std::vector<std::string> protectedPatterns;
  Report report;
  std::unordered_set<std::string> verifiedSeen;
  // Paths that already have their failure in the report.
  std::unordered_set<std::string> failedSeen;

  void send(std::string_view phase, std::string_view path = {}, std::int64_t done = 0,
            std::int64_t total = 0, std::string_view message = {}) const;
  // Adds the failure of `path` unless the path has one already: a file the
  // player sees failing is listed once, with the first cause found.
  void record(std::string path, const Error& err);
  // Marks `path` as failed without a failure of its own: one already in the
  // report covers it (a placement whose payload could not be downloaded).
  void coverFailure(const std::string& path);
  // Adds `rel` to VerifiedPaths unless it is there already.
  void markVerified(const std::string& rel);

  // Files the final verification hashes, and how many it has hashed.
  std::int64_t toHash = 0;
  std::int64_t hashed = 0;
  void countHashes();

  // The final verification; each adds failures for what it finds wrong and
  // answers whether it passed.
  bool verifyMandatory();
  bool verifySatisfied();
  bool verifyRemoved();
};

}  // namespace herald::patch
