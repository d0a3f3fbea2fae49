/*
 * Runs the file, folder, link, provider and WSL commands through the real command table, as JSON
 * text in and JSON text out. Each test fills the temporary folder or the fake WSL first, then
 * sends calls whose $DIR marks are replaced by that folder's path. The calls inside a test build
 * on one another, so a file written early is read, listed and collided with later. Rejected calls
 * are compared by their full text, since the argument named shows how far decoding went.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/commands.hpp"
#include "app/state.hpp"
#include "support/call_runner.hpp"
#include "support/fake_wsl.hpp"
#include "support/recording_app_handle.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::FakeWsl;
using testing::RecordingAppHandle;
using testing::TempDir;
using testing::TempHome;

class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override { app.store.manage(std::make_shared<AppState>()); }
  // Replaces each $DIR before the text is parsed, so with a folder /tmp/ab the text
  // {"path":"$DIR/x"} becomes {"path":"/tmp/ab/x"}. The path goes in without JSON escaping and
  // must hold no quote, backslash or further $DIR, which would keep the loop running.
  testing::CallOutcome call(const std::string& command, const std::string& args_text) {
    std::string text = args_text;
    for (std::size_t at; (at = text.find("$DIR")) != text.npos;) text.replace(at, 4, dir.path().string());
    return testing::run_call_text(table, app, command, text);
  }

  TempHome home;
  FakeWsl wsl;
  TempDir dir;
  RecordingAppHandle app;
  // Declared after app because its initializer reads app.store. It is built before SetUp manages
  // the state, so the commands have to find the state when called, not when the table is built.
  Dispatcher table = build_command_table(app.store);
};

struct Rejection {
  const char* command;
  const char* args;
  const char* text;
};

// Several rows hold two faults or a near miss: rename_path gets a numeric `to` but is rejected for
// the missing `from`, and dest_parent does not stand in for destParent.
TEST_F(FileCommands, ArgumentsAreDecodedInDeclaredOrder) {
  const Rejection cases[] = {
      {"read_dir", "{}", "invalid args `path` for command `read_dir`: command read_dir missing required key path"},
      {"read_dir", R"({"path":null})",
       "invalid args `path` for command `read_dir`: invalid type: null, expected a string"},
      {"read_dir", R"({"path":3})",
       "invalid args `path` for command `read_dir`: invalid type: integer `3`, expected a string"},
      {"read_dir", R"({"path":"$DIR","target":"local"})",
       "invalid args `target` for command `read_dir`: invalid type: string \"local\", expected internally tagged enum "
       "Target"},
      {"read_dir", R"({"path":"$DIR","target":{"kind":"WSL","distro":"x"}})",
       "invalid args `target` for command `read_dir`: unknown variant `WSL`, expected `local` or `wsl`"},
      {"rename_path", R"({"to":1})",
       "invalid args `from` for command `rename_path`: command rename_path missing required key from"},
      {"write_file", R"({"path":"$DIR/x"})",
       "invalid args `content` for command `write_file`: command write_file missing required key content"},
      {"clone_repo", R"({"url":"u","dest_parent":"p"})",
       "invalid args `destParent` for command `clone_repo`: command clone_repo missing required key destParent"},
      {"wsl_to_unc", R"({"distro":"d","linux_path":"/x"})",
       "invalid args `linuxPath` for command `wsl_to_unc`: command wsl_to_unc missing required key linuxPath"},
      {"wsl_to_linux", R"({"distro":"d"})",
       "invalid args `winPath` for command `wsl_to_linux`: command wsl_to_linux missing required key winPath"},
      {"provider_available", R"({"target":null})",
       "invalid args `provider` for command `provider_available`: command provider_available missing required key "
       "provider"},
      {"open_external", "{}",
       "invalid args `url` for command `open_external`: command open_external missing required key url"},
  };
  for (const auto& c : cases) {
    auto out = call(c.command, c.args);
    ASSERT_TRUE(out.handled) << c.command;
    EXPECT_EQ(testing::rejection(out), c.text) << c.command << " " << c.args;
  }
  // The write_file row gave a usable path but no content, so a file here would mean that the body
  // ran before decoding had finished.
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(FileCommands, BodiesAnswerThroughTheTable) {
  auto written =
      call("write_file", R"({"path":"$DIR/a.txt","content":"héllo\r\n","target":{"kind":"local","distro":"ignored"}})");
  EXPECT_EQ(written.reply.json, "null");
  // The accent and the CRLF come back unchanged: the text is neither re-encoded nor given other
  // line ends.
  EXPECT_EQ(call("read_file", R"({"path":"$DIR/a.txt"})").value(), "héllo\r\n");
  EXPECT_EQ(testing::rejection(call("read_image", R"({"path":"$DIR/a.txt"})")), "Fichier non affichable (binaire ?)");
  // Unknown keys are ignored, even one called "state".
  auto listed = call("read_dir", R"({"path":"$DIR","target":{"kind":"local"},"extra":1,"state":2})");
  ASSERT_TRUE(listed.reply.ok) << listed.reply.json;
  EXPECT_EQ(listed.reply.json, R"([{"name":"a.txt","path":")" + (dir / "a.txt").string() + R"(","is_dir":false}])");
  EXPECT_EQ(testing::rejection(call("create_file", R"({"path":"$DIR/a.txt"})")), "Un élément porte déjà ce nom.");
  // The parent d does not exist yet, so create_dir has to make both levels; the rename then moves
  // e along with it.
  EXPECT_EQ(call("create_dir", R"({"path":"$DIR/d/e"})").reply.json, "null");
  EXPECT_EQ(call("rename_path", R"({"from":"$DIR/d","to":"$DIR/f"})").reply.json, "null");
  EXPECT_TRUE(fs::is_directory(dir / "f/e"));
  EXPECT_EQ(testing::rejection(call("open_external", R"({"url":"file:///etc/passwd"})")), "URL non autorisée");
  EXPECT_EQ(call("provider_available", R"({"provider":"Claude"})").reply.json, "false");
}

TEST_F(FileCommands, WslCommandsThroughTheTable) {
  wsl.add_distro("Ubuntu");
  wsl.add_distro("Debian");
  // Answered in name order, although Ubuntu was added first.
  EXPECT_EQ(call("wsl_list_distros", R"({"ignored":true})").reply.json, R"(["Debian","Ubuntu"])");
  EXPECT_EQ(call("wsl_to_unc", R"({"distro":"Ubuntu","linuxPath":"/home"})").value(), R"(\\wsl.localhost\Ubuntu\home)");
  // The four backslashes are JSON escapes for two, so the command receives
  // \\wsl.localhost\Ubuntu\etc.
  EXPECT_EQ(call("wsl_to_linux", R"({"distro":"Ubuntu","winPath":"\\\\wsl.localhost\\Ubuntu\\etc"})").value(), "/etc");
  EXPECT_EQ(testing::rejection(call("wsl_to_unc", R"({"distro":"Nope","linuxPath":"/home"})")),
            "wslpath a échoué pour /home");
  wsl.add_program("Ubuntu", "vibe");
  EXPECT_EQ(call("provider_available", R"({"provider":"vibe","target":{"kind":"wsl","distro":"Ubuntu"}})").reply.json,
            "true");
}

}  // namespace
}  // namespace varnolt
