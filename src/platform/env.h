// Environment variables (UTF-8 names and values).
#pragma once

#include <optional>
#include <string>

namespace herald::platform {

// The value of an environment variable, empty when unset.
std::string Getenv(const char* name);
std::optional<std::string> LookupEnv(const char* name);
void Setenv(const char* name, const std::string& value);
void Unsetenv(const char* name);

}  // namespace herald::platform
