#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "crypto/random.h"
#include "platform/env.h"

namespace herald::testing {

TempDir::TempDir() {
  path_ = std::filesystem::temp_directory_path() / ("herald-test-" + crypto::RandomHex(8));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(std::string_view name, std::string_view content) const {
  auto p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return p;
}

std::string TempDir::Read(std::string_view name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> EntryNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

}  // namespace herald::testing

namespace herald::testing {

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (auto old = platform::LookupEnv(name)) {
    had_ = true;
    old_ = *old;
  }
  if (value == nullptr) {
    platform::Unsetenv(name);
  } else {
    platform::Setenv(name, value);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    platform::Setenv(name_.c_str(), old_);
  } else {
    platform::Unsetenv(name_.c_str());
  }
}

}  // namespace herald::testing
