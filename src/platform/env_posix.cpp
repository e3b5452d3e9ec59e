/*
 * Wraps getenv, setenv and unsetenv for POSIX. Getenv cannot tell an unset variable from one set
 * to an empty value; LookupEnv can.
 */
#include <cstdlib>

#include "platform/env.h"

namespace herald::platform {

std::string Getenv(const char* name) { return LookupEnv(name).value_or(std::string()); }

std::optional<std::string> LookupEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// The final argument 1 makes setenv overwrite an existing value.
void Setenv(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void Unsetenv(const char* name) { ::unsetenv(name); }

}  // namespace herald::platform
