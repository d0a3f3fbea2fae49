// Every test of a program built with this file runs with HOME and the XDG folders inside one
// temporary folder and USERPROFILE unset, so that nothing (the test, a spawned program) touches
// the real home.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

class TempHome : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/varnolt-unit-XXXXXX";
    root_ = mkdtemp(pattern);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      auto folder = root_ / name;
      std::filesystem::create_directories(folder);
      setenv(name, folder.c_str(), 1);
    }
    unsetenv("USERPROFILE");
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::filesystem::path root_;
};

[[maybe_unused]] auto* const kTempHome = ::testing::AddGlobalTestEnvironment(new TempHome);

}  // namespace
