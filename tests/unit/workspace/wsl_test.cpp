#include "workspace/wsl.hpp"

#include <gtest/gtest.h>

#include "support/fake_wsl.hpp"

namespace varnolt {
namespace {

using namespace std::string_literals;
using testing::FakeWsl;
using testing::TempHome;

// Little-endian UTF-16 of an ASCII or Latin-1 text, as wsl.exe prints it.
std::string utf16le(const std::string& latin1) {
  // Latin-1 codes equal their Unicode code points, so a zero high byte completes each unit: "U"
  // becomes 55 00.
  std::string out;
  for (char c : latin1) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(WslPaths, ResolvePath) {
  EXPECT_EQ(resolve_path(Target::local(), "C:/x/y"), "C:/x/y");
  EXPECT_EQ(resolve_path(Target::local(), "/home/u/../p"), "/home/u/../p");
  EXPECT_EQ(resolve_path(Target::wsl("Ubuntu"), "/home/u/p"), R"(\\wsl.localhost\Ubuntu\home\u\p)");
  EXPECT_EQ(resolve_path(Target::wsl("Ubuntu"), "/"), R"(\\wsl.localhost\Ubuntu\)");
  EXPECT_EQ(resolve_path(Target::wsl("Ubuntu"), "home/u"), R"(\\wsl.localhost\Ubuntuhome\u)");
}

TEST(WslPaths, UncToLinuxPath) {
  // The prefix match is case-sensitive: "ubuntu" does not match "Ubuntu", so that path only has
  // its backslashes turned into slashes. After a match the remainder is returned, which is empty
  // for the bare share and "/" with a trailing backslash.
  EXPECT_EQ(unc_to_linux_path("Ubuntu", R"(\\wsl.localhost\Ubuntu\home\u)"), "/home/u");
  EXPECT_EQ(unc_to_linux_path("Ubuntu", R"(\\wsl.localhost\ubuntu\home)"), "//wsl.localhost/ubuntu/home");
  EXPECT_EQ(unc_to_linux_path("Ubuntu", R"(\\wsl.localhost\Ubuntu)"), "");
  EXPECT_EQ(unc_to_linux_path("Ubuntu", R"(\\wsl.local)"), "//wsl.local");
  EXPECT_EQ(unc_to_linux_path("Ubuntu", R"(\\wsl.localhost\Ubuntu\)"), "/");
}

class WslCommands : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test. Members are destroyed in reverse order, so home
  // outlives wsl.
  TempHome home;
  FakeWsl wsl;
};

struct ListCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> expected;
};

TEST_F(WslCommands, DistributionListEdgeCases) {
  // Literals with embedded NULs need the s suffix, because construction from a plain char pointer
  // would stop at the first NUL. In the non-ASCII case, bytes C9 00 are U+00C9, expected back as
  // UTF-8 C3 89.
  const ListCase cases[] = {
      {"crlf lines, blank and docker dropped",
       utf16le("Ubuntu\r\n\r\ndocker-desktop\r\nDebian\r\n"),
       {"Ubuntu", "Debian"}},
      {"docker names in any case, look-alikes kept",
       utf16le("Docker-Desktop-Data\nDOCKER-DESKTOP\ndocker-desktop-2\nmy-docker-desktop\n"),
       {"docker-desktop-2", "my-docker-desktop"}},
      {"inner spaces kept, ends trimmed", utf16le("  Ubuntu 22.04 LTS \t\r\n"), {"Ubuntu 22.04 LTS"}},
      {"NUL and space lines dropped, NULs trimmed", utf16le("\0\0 \0\r\n \0Alpine\0 \r\n"s), {"Alpine"}},
      {"last line without line feed", utf16le("Ubuntu\r\nDebian"), {"Ubuntu", "Debian"}},
      {"odd final byte ignored", utf16le("Ubuntu\n") + "D", {"Ubuntu"}},
      {"non-ASCII names", "\xC9\0t\0\xE9\0\n\0"s, {"\xC3\x89t\xC3\xA9"}},
      {"nothing installed", "", {}},
  };
  for (const auto& c : cases) {
    wsl.print_list(c.bytes);
    auto list = wsl_list_distros();
    ASSERT_TRUE(list) << c.name << ": " << list.error();
    EXPECT_EQ(*list, c.expected) << c.name;
  }
  // Calling back() on an empty vector is undefined, so this stops the test first.
  ASSERT_FALSE(wsl.calls().empty());
  EXPECT_EQ(wsl.calls().back(), (std::vector<std::string>{"-l", "-q"}));
}

TEST_F(WslCommands, ListsInstalledDistributionsEvenWhenWslUtf8IsSet) {
  wsl.add_distro("Debian");
  wsl.add_distro("Ubuntu");
  wsl.env().set("WSL_UTF8", "1");  // would make the real wsl.exe print UTF-8
  auto list = wsl_list_distros();
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(*list, (std::vector<std::string>{"Debian", "Ubuntu"}));
}

TEST_F(WslCommands, ListFailures) {
  wsl.fail_with(1);
  auto failed = wsl_list_distros();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Échec de l'énumération WSL (wsl.exe -l -q).");

  // Nothing clears the earlier exit code, so the different message shows that a failed launch is
  // reported separately from a failing run.
  wsl.env().set("PATH", "/nonexistent");
  auto absent = wsl_list_distros();
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "WSL non détecté : No such file or directory");
}

TEST_F(WslCommands, PathConversionByWslpath) {
  wsl.add_distro("Ubuntu");
  auto unc = wsl_to_unc("Ubuntu", "/home/me/a b");
  ASSERT_TRUE(unc) << unc.error();
  EXPECT_EQ(*unc, R"(\\wsl.localhost\Ubuntu\home\me\a b)");
  // The path stays one argument despite its space, so no quoting is added.
  EXPECT_EQ(wsl.calls().back(), (std::vector<std::string>{"-d", "Ubuntu", "--", "wslpath", "-w", "/home/me/a b"}));

  auto linux_path = wsl_to_linux("Ubuntu", R"(\\wsl.localhost\Ubuntu\home\me)");
  ASSERT_TRUE(linux_path) << linux_path.error();
  EXPECT_EQ(*linux_path, "/home/me");
  EXPECT_EQ(wsl.calls().back()[4], "-u");
}

TEST_F(WslCommands, PathConversionFailures) {
  wsl.add_distro("Ubuntu");
  auto refused = wsl_to_unc("Ubuntu", "relative/x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "wslpath a échoué pour relative/x");

  auto no_distro = wsl_to_linux("Nope", R"(C:\x)");
  ASSERT_FALSE(no_distro);
  EXPECT_EQ(no_distro.error(), R"(wslpath a échoué pour C:\x)");

  wsl.env().set("PATH", "/nonexistent");
  auto absent = wsl_to_unc("Ubuntu", "/x");
  ASSERT_FALSE(absent);
  // Unlike the listing, path conversion passes on the system error without a prefix.
  EXPECT_EQ(absent.error(), "No such file or directory");
}

TEST_F(WslCommands, CommandExistsInsideADistribution) {
  wsl.add_program("Ubuntu", "claude");
  EXPECT_TRUE(wsl_command_exists("Ubuntu", "claude"));
  // Here bash takes the whole command as one string; -l and -i make it a login, interactive shell,
  // which reads the user's startup files.
  EXPECT_EQ(wsl.calls().back(), (std::vector<std::string>{"-d", "Ubuntu", "--", "bash", "-lic", "command -v claude"}));
  EXPECT_FALSE(wsl_command_exists("Ubuntu", "codex"));
  EXPECT_FALSE(wsl_command_exists("Missing", "claude"));
  wsl.fail_with(4);
  EXPECT_FALSE(wsl_command_exists("Ubuntu", "claude"));
  // Lifting the forced exit code leaves the unusable PATH as the sole cause of the last false
  // result.
  wsl.env().unset("FAKE_WSL_FAIL");
  wsl.env().set("PATH", "/nonexistent");
  EXPECT_FALSE(wsl_command_exists("Ubuntu", "claude"));
}

}  // namespace
}  // namespace varnolt
