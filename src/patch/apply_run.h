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

  void send(std::string_view phase, std::string_view path = {}, std::int64_t done = 0,
            std::int64_t total = 0, std::string_view message = {}) const;
  void record(std::string path, const Error& err);
  // Adds `rel` to VerifiedPaths unless it is there already.
  void markVerified(const std::string& rel);

  // The final verification; each adds failures for what it finds wrong and
  // answers whether it passed.
  bool verifyMandatory();
  bool verifySatisfied();
  bool verifyRemoved();
};

}  // namespace herald::patch
