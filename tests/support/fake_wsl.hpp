// A WSL world for tests: distribution folders under a temporary $VARNOLT_WSL_ROOT and the fake
// wsl.exe (tests/fakes) first on PATH, logging every call.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/argument_log.hpp"
#include "support/temp_home.hpp"

namespace varnolt::testing {

inline std::filesystem::path fakes_dir() { return std::filesystem::path(VARNOLT_SOURCE_DIR) / "tests" / "fakes"; }

class FakeWsl {
 public:
  FakeWsl() {
    env_.set("VARNOLT_WSL_ROOT", root_.path().string());
    env_.set("FAKE_WSL_LOG", (log_dir_.path() / "calls").string());
    env_.unset("FAKE_WSL_FAIL");
    env_.unset("FAKE_WSL_LIST_FILE");
    env_.unset("WSL_UTF8");
    env_.prepend_path(fakes_dir());
  }

  // The folder that stands for the root of a distribution.
  std::filesystem::path add_distro(const std::string& name) {
    auto dir = root_.path() / name;
    std::filesystem::create_directories(dir);
    return dir;
  }
  // Makes `program` exist inside the distribution.
  void add_program(const std::string& distro, const std::string& program) {
    auto bin = add_distro(distro) / "usr" / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / program) << "#!/bin/sh\n";
    std::filesystem::permissions(bin / program, std::filesystem::perms::owner_all);
  }
  // Every later call prints these bytes for "-l -q".
  void print_list(const std::string& bytes) {
    auto file = log_dir_.path() / "list";
    std::ofstream(file, std::ios::binary) << bytes;
    env_.set("FAKE_WSL_LIST_FILE", file.string());
  }
  void fail_with(int status) { env_.set("FAKE_WSL_FAIL", std::to_string(status)); }

  // The argument lists of every call so far.
  std::vector<std::vector<std::string>> calls() const { return read_argument_log(log_dir_.path() / "calls"); }

  const std::filesystem::path& root() const { return root_.path(); }
  ScopedEnv& env() { return env_; }

 private:
  TempDir root_;
  TempDir log_dir_;
  ScopedEnv env_;
};

}  // namespace varnolt::testing
