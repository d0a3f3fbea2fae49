/*
 * Tests whether an agent counts as available, locally through PATH and inside a WSL distribution
 * through a fake wsl.exe. The fixture narrows PATH to a temporary folder and the fakes, so each
 * test decides which agents exist by writing small scripts there or registering programs with the
 * fake, whose recorded calls show what was run.
 */
#include "terminal/provider_probe.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_wsl.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::FakeWsl;
using testing::TempDir;
using testing::TempHome;

class ProviderProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the fake agents (and the fake wsl.exe) can be found.
    wsl.env().set("PATH", bin.path().string() + ":" + testing::fakes_dir().string());
  }
  void add_agent(const std::string& name, fs::perms perms = fs::perms::owner_all) {
    std::ofstream(bin / name) << "#!/bin/sh\necho agent\n";
    fs::permissions(bin / name, perms);
  }
  TempHome home;
  FakeWsl wsl;
  TempDir bin;
};

TEST_F(ProviderProbe, LocalProgramsOnPath) {
  add_agent("claude");
  add_agent("opencode");
  add_agent("gemini", fs::perms::owner_read);  // present, but cannot be run
  EXPECT_TRUE(provider_available("claude", Target::local()));
  EXPECT_TRUE(provider_available("opencode", Target::local()));
  EXPECT_FALSE(provider_available("gemini", Target::local()));
  EXPECT_FALSE(provider_available("codex", Target::local()));
}

TEST_F(ProviderProbe, UnknownIdsAreFalseWithoutStartingAnything) {
  // Files with these names do exist and can be run, so a false answer comes from the id being
  // unknown, not from a failed lookup.
  add_agent("Claude");
  add_agent("sh-agent");
  wsl.add_program("Ubuntu", "Claude");
  for (const char* id : {"Claude", " claude", "claude ", "", "sh-agent", "bash"}) {
    EXPECT_FALSE(provider_available(id, Target::local())) << id;
    EXPECT_FALSE(provider_available(id, Target::wsl("Ubuntu"))) << id;
  }
  EXPECT_TRUE(wsl.calls().empty());
}

TEST_F(ProviderProbe, InsideAWslDistribution) {
  wsl.add_program("Ubuntu", "codex");
  add_agent("claude");  // on this machine only
  EXPECT_TRUE(provider_available("codex", Target::wsl("Ubuntu")));
  EXPECT_FALSE(provider_available("claude", Target::wsl("Ubuntu")));
  EXPECT_FALSE(provider_available("codex", Target::wsl("NoSuchDistro")));
  // The lookup runs in a login and interactive bash (-l, -i), so a PATH set in the user's own
  // startup files counts.
  EXPECT_EQ(wsl.calls().front(), (std::vector<std::string>{"-d", "Ubuntu", "--", "bash", "-lic", "command -v codex"}));
}

}  // namespace
}  // namespace varnolt
