/*
 * Checks how file_system_path turns a \\wsl.localhost path into one under the folder named by
 * VARNOLT_WSL_ROOT, and that other paths come back as they are. A share that cannot be mapped
 * gives the system's text for a missing file.
 */
#include "sys/share_path.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace varnolt {
namespace {

using testing::ScopedEnv;

struct Mapping {
  const char* path;
  const char* mapped;  // nullptr: names no file
};

TEST(SharePath, MapsUnderTheWslRoot) {
  ScopedEnv env;
  env.set("VARNOLT_WSL_ROOT", "/srv/wsl");
  // The host matches in either case but must be the whole component, so wsl.localhostX passes
  // through. An empty, "." or ".." distribution is refused: ".." would lead out of /srv/wsl to
  // /srv/etc.
  const Mapping cases[] = {
      {R"(\\wsl.localhost\Ubuntu\home\u\p)", "/srv/wsl/Ubuntu/home/u/p"},
      {R"(\\wsl.localhost\Ubuntu\)", "/srv/wsl/Ubuntu/"},
      {R"(\\wsl.localhost\Ubuntu)", "/srv/wsl/Ubuntu"},
      {R"(\\WSL.LocalHost\Debian\x)", "/srv/wsl/Debian/x"},
      {R"(\\wsl.localhost\Ubuntu Preview\a b)", "/srv/wsl/Ubuntu Preview/a b"},
      {R"(\\wsl.localhost\)", nullptr},
      {R"(\\wsl.localhost\..\etc)", nullptr},
      {R"(\\wsl.localhost\.\x)", nullptr},
      {"/home/u/p", "/home/u/p"},
      {"relative/name", "relative/name"},
      {R"(\\other\share\x)", R"(\\other\share\x)"},
      {R"(\\wsl.localhostX\a)", R"(\\wsl.localhostX\a)"},
  };
  for (const auto& c : cases) {
    auto mapped = file_system_path(c.path);
    if (c.mapped) {
      ASSERT_TRUE(mapped) << c.path;
      EXPECT_EQ(mapped->string(), c.mapped);
    } else {
      ASSERT_FALSE(mapped) << c.path;
      EXPECT_EQ(mapped.error(), "No such file or directory");
    }
  }
}

TEST(SharePath, WithoutTheRootAShareNamesNoFile) {
  ScopedEnv env;
  env.unset("VARNOLT_WSL_ROOT");
  auto mapped = file_system_path(R"(\\wsl.localhost\Ubuntu\home)");
  ASSERT_FALSE(mapped);
  EXPECT_EQ(mapped.error(), "No such file or directory");
  // An empty root counts as none, and plain paths need no root.
  env.set("VARNOLT_WSL_ROOT", "");
  EXPECT_FALSE(file_system_path(R"(\\wsl.localhost\Ubuntu\home)"));
  EXPECT_EQ(file_system_path("/tmp").value(), "/tmp");
}

}  // namespace
}  // namespace varnolt
