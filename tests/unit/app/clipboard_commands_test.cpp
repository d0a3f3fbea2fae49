// The clipboard and screenshot commands through the command table: argument decoding, replies and
// rejections as the page receives them, with a clipboard double.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/commands.hpp"
#include "app/state.hpp"
#include "support/call_runner.hpp"
#include "support/clipboard_state.hpp"
#include "support/temp_home.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::rejection;
using testing::run_call;
using testing::test_image;

// Sends calls through the real command table, so the tests see the JSON a caller would get. The
// app, its state, the clipboard double and the event count come from the base class.
class ClipboardCommandsTest : public testing::ClipboardStateTest {
 protected:
  testing::CallOutcome call(const std::string& name, const Json& args = Json::object()) {
    return run_call(table, app, name, args);
  }
  fs::path shots() const { return state->config_dir / "shots"; }
  // Built after the base class, whose app owns the store it is given.
  Dispatcher table = build_command_table(app.store);
};

TEST_F(ClipboardCommandsTest, TextGoesBothWays) {
  auto set = call("clipboard_set_text", {{"text", "chemin/vers/é"}});
  ASSERT_TRUE(set.reply.ok) << set.reply.json;
  // A command with nothing to return still answers, with JSON null.
  EXPECT_EQ(set.reply.json, "null");
  EXPECT_EQ(clipboard->text, "chemin/vers/é");
  clipboard->text = "";  // an empty text is still a text
  // The unknown key shows that surplus arguments do not make a call fail.
  auto got = call("clipboard_get_text", {{"ignored", 1}});
  ASSERT_TRUE(got.reply.ok);
  EXPECT_EQ(got.value(), "");
}

TEST_F(ClipboardCommandsTest, TextFailures) {
  // The double starts without a text, which is a rejection here, whereas a missing image is a
  // plain null for clipboard_save_image.
  EXPECT_EQ(rejection(call("clipboard_get_text")), "le presse-papiers ne contient pas de texte");
  // While failure is set, reading and writing both fail, and its text must reach the caller
  // unchanged.
  clipboard->failure = "presse-papiers occupé";
  EXPECT_EQ(rejection(call("clipboard_get_text")), "presse-papiers occupé");
  EXPECT_EQ(rejection(call("clipboard_set_text", {{"text", "x"}})), "presse-papiers occupé");
  clipboard->failure.reset();
  // A missing key and a value of the wrong type give different messages. Both are compared whole,
  // so any change of wording in the decoder shows up here.
  EXPECT_EQ(
      rejection(call("clipboard_set_text")),
      "invalid args `text` for command `clipboard_set_text`: command clipboard_set_text missing required key text");
  EXPECT_EQ(rejection(call("clipboard_set_text", {{"text", 5}})),
            "invalid args `text` for command `clipboard_set_text`: invalid type: integer `5`, expected a string");
  // None of the three refused writes above may have left a text behind.
  EXPECT_FALSE(clipboard->text);
}

TEST_F(ClipboardCommandsTest, SaveImageOfAPaste) {
  // No image is a success with null, so a caller has to tell null from a path rather than wait for
  // a rejection.
  auto none = call("clipboard_save_image");
  ASSERT_TRUE(none.reply.ok);
  EXPECT_EQ(none.reply.json, "null");
  clipboard->failure = "presse-papiers occupé";
  EXPECT_EQ(call("clipboard_save_image").reply.json, "null");  // a read failure is no image
  clipboard->failure.reset();

  clipboard->put_image(test_image(3, 2, 1));
  auto first = call("clipboard_save_image");
  ASSERT_TRUE(first.reply.ok) << first.reply.json;
  std::string path = first.value().get<std::string>();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::path(path).parent_path(), shots());
  EXPECT_EQ(events(), 1u);

  // The same image again gives the path of the existing file and no second event: a repeated paste
  // must not pile up copies.
  auto again = call("clipboard_save_image");
  EXPECT_EQ(again.value(), path);
  EXPECT_EQ(events(), 1u);

  // The user deleted the file: the paste writes it again under a new name and says so. The
  // name is the save's millisecond, so the clock must have moved on for the name to differ.
  ASSERT_TRUE(call("delete_shot", {{"path", path}}).reply.ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto rewritten = call("clipboard_save_image");
  ASSERT_TRUE(rewritten.reply.ok);
  EXPECT_NE(rewritten.value(), path);
  EXPECT_TRUE(fs::exists(rewritten.value().get<std::string>()));
  // The rewritten file counts as a new shot, so it is announced although the image itself has not
  // changed.
  EXPECT_EQ(events(), 2u);
}

TEST_F(ClipboardCommandsTest, SaveImageWithABadBufferIsRejected) {
  ClipboardImage bad = test_image(10, 10, 1);
  // A 10 x 10 image with four bytes per pixel needs 400 bytes; 399 is the nearest length that is
  // too short. Unlike a failed read, which gives null, this must be rejected, and without an
  // event.
  bad.rgba.resize(399);
  clipboard->put_image(bad);
  EXPECT_EQ(rejection(call("clipboard_save_image")), "buffer image du presse-papiers invalide");
  EXPECT_EQ(events(), 0u);
}

TEST_F(ClipboardCommandsTest, ListThumbnailDeleteClear) {
  EXPECT_EQ(call("list_shots").reply.json, "[]");
  EXPECT_EQ(call("clear_shots").reply.json, "0");
  clipboard->put_image(test_image(100, 50, 1));
  std::string path = call("clipboard_save_image").value().get<std::string>();

  Json list = call("list_shots").value();
  ASSERT_EQ(list.size(), 1u);
  std::vector<std::string> keys;
  for (auto& [k, v] : list[0].items()) keys.push_back(k);
  // The order is compared too, and it is not alphabetical, so the object has to keep its keys in
  // the order they were added.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "modified", "size"}));
  EXPECT_EQ(list[0]["path"], path);
  EXPECT_EQ(list[0]["size"], fs::file_size(path));

  auto thumb = call("shot_thumbnail", {{"path", path}});
  ASSERT_TRUE(thumb.reply.ok);
  // Checks only that the result is an inline PNG; the pixels and the scaled size are not looked
  // at.
  EXPECT_TRUE(thumb.value().get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo"));

  // The file really exists, so the rejections below come from where it lies and not from its
  // absence. The temporary stream closes at the end of the statement, which puts the byte on disk
  // before the next call.
  std::ofstream(dir.path() / "elsewhere.png") << "x";
  const std::string outside = (dir.path() / "elsewhere.png").string();
  EXPECT_EQ(rejection(call("shot_thumbnail", {{"path", outside}})), "chemin hors du dossier des captures");
  EXPECT_EQ(rejection(call("delete_shot", {{"path", outside}})), "chemin hors du dossier des captures");
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(rejection(call("delete_shot")),
            "invalid args `path` for command `delete_shot`: command delete_shot missing required key path");
  // An explicit null is a value of the wrong type, not a missing key, so the message differs from
  // the one above.
  EXPECT_EQ(rejection(call("shot_thumbnail", {{"path", nullptr}})),
            "invalid args `path` for command `shot_thumbnail`: invalid type: null, expected a string");

  // A different image, hence a second shot and a second event.
  clipboard->put_image(test_image(4, 4, 2));
  call("clipboard_save_image");
  // Placed by hand with an upper-case extension: clearing must count it as well, which makes three
  // with the two saved shots.
  std::ofstream(shots() / "other.PNG") << "x";
  auto cleared = call("clear_shots");
  ASSERT_TRUE(cleared.reply.ok);
  EXPECT_EQ(cleared.reply.json, "3");
  EXPECT_EQ(call("list_shots").reply.json, "[]");
  EXPECT_EQ(events(), 2u);  // clearing sends nothing
}

// No state is registered in this app. The commands must still answer, with a rejection that names
// the command, instead of failing on the absent state.
TEST(ClipboardCommandsWithoutState, AreRejectedBeforeTheBody) {
  testing::RecordingAppHandle app;
  Dispatcher table = build_command_table(app.store);
  for (const char* name : {"list_shots", "clear_shots", "clipboard_save_image"}) {
    auto out = run_call(table, app, name, Json::object());
    EXPECT_FALSE(out.reply.ok) << name;
    EXPECT_NE(rejection(out).find(name), std::string::npos);
  }
}

}  // namespace
}  // namespace varnolt
