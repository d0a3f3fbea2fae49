// The painting mode follows the machine's render nodes, unless the user chose WebKit's mode.
#include "host/page_painting.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/host.hpp"

namespace varnolt {
namespace {

// Each row of the table is turned into real files under a temporary root and a lookup over a map,
// so the folder and the variables are passed in rather than taken from the machine. A row has a
// folder to itself, and its last value is the answer expected: true where the page is to be
// painted directly. The second test goes through the command line instead.
struct Case {
  const char* name;
  std::vector<std::string> nodes;  // files in the render node folder; "-" for no folder at all
  std::map<std::string, std::string> env;
  bool direct;
};

TEST(PagePainting, DirectOnlyWithoutRenderNodeAndWithoutTheUsersChoice) {
  const std::vector<Case> cases = {
      {"a GPU's render node", {"card0", "renderD128"}, {}, false},
      {"a second GPU only", {"card1", "renderD129"}, {}, false},
      {"a display card without render node", {"card0"}, {}, true},
      {"an empty folder", {}, {}, true},
      {"no folder", {"-"}, {}, true},
      {"compositing forced by the user", {}, {{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}}, false},
      {"compositing disabled by the user (WebKit does it)", {}, {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, false},
      {"a variable set to 0 is no choice", {}, {{"WEBKIT_FORCE_COMPOSITING_MODE", "0"}}, true},
      {"an empty variable is no choice", {}, {{"WEBKIT_DISABLE_COMPOSITING_MODE", ""}}, true},
      {"a GPU and compositing disabled by the user", {"renderD128"}, {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, false},
  };
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/varnolt-dri-XXXXXX";
  const std::filesystem::path root(mkdtemp(tmpl));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = root / std::to_string(n++);
    // The "-" row leaves its folder uncreated while an empty list still creates one, which keeps a
    // missing and an empty folder apart.
    if (c.nodes != std::vector<std::string>{"-"}) {
      std::filesystem::create_directories(folder);
      for (const auto& node : c.nodes) std::ofstream(folder / node).put('\0');
    }
    // An unset name gives null, as getenv does, so that the row with an empty variable differs
    // from an unset one.
    const EnvLookup env = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(paint_without_compositing(folder, env), c.direct);
  }
  std::filesystem::remove_all(root);
}

// WebDriver's screenshots need compositing: under automation the host never asks for direct
// painting, whatever the machine.
TEST(PagePainting, AnAutomatedSessionKeepsWebKitsMode) {
  char program[] = "varnolt-ide";
  char automation[] = "--automation";
  char* argv[] = {program, automation, nullptr};
  EXPECT_TRUE(host_options_from(2, argv).automation);
  EXPECT_FALSE(host_options_from(2, argv).paint_directly);
}

}  // namespace
}  // namespace varnolt
