// A temporary home for the tests of the persisted records: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME
// and XDG_CACHE_HOME inside a fresh folder and USERPROFILE unset, with the configuration folder
// not created (a first start must create nothing there); plus small file helpers.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace varnolt::testing {

class ConfigHome {
 public:
  ConfigHome() : root(dir_.path()), home(root / "home"), config_home(root / "config") {
    std::filesystem::create_directories(home);
    env_.set("HOME", home.string());
    env_.set("XDG_CONFIG_HOME", config_home.string());
    env_.set("XDG_DATA_HOME", (root / "data").string());
    env_.set("XDG_CACHE_HOME", (root / "cache").string());
    env_.unset("USERPROFILE");
  }

  // The program's configuration folder under this home.
  std::filesystem::path config_dir() const { return config_home / "com.tavrendel.ide"; }

  // Sets (or, with none, unsets) a variable for the length of the test.
  void set(const std::string& name, std::optional<std::string> value) {
    if (value)
      env_.set(name, *value);
    else
      env_.unset(name);
  }

 private:
  TempDir dir_;
  ScopedEnv env_;

 public:
  const std::filesystem::path root, home, config_home;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Every entry of a folder (names only), sorted.
inline std::vector<std::string> entries_of(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace varnolt::testing
