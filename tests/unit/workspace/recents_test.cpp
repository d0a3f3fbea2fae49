/*
 * Checks how the list of recent folders and the record of open projects behave in memory and on
 * disk. The first tests work on a plain list: how a folder gets its display name, what counts as
 * the same entry, and how long the list may grow. The fixture then adds a temporary configuration
 * folder and a locked list, so that a change can be followed from the shared list into
 * recents.json and back through a fresh load. Open projects have no shared list: they go straight
 * to and from open_projects.json, and the last test asks their JSON reader directly for its error
 * texts.
 */
#include "workspace/recents.hpp"

#include <gtest/gtest.h>

#include "support/config_home.hpp"
#include "sys/atomic_file.hpp"
#include "sys/errors.hpp"
#include "workspace/open_projects.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::ConfigHome;
using testing::entries_of;
using testing::read_file;
using testing::write_file;

// Both kinds of separator are stripped from the end, even mixed, so "/home/me/app//\" gives "app".
// A path made of separators alone has no folder name left and comes back whole.
TEST(RecentDisplayName, IsTheLastFolderTrailingSeparatorsIgnored) {
  const std::pair<const char*, const char*> cases[] = {{"C:\\Users\\me\\proj", "proj"},
                                                       {"C:\\Users\\me\\proj\\", "proj"},
                                                       {"/home/me/app/", "app"},
                                                       {"/home/me/app//\\", "app"},
                                                       {"/", "/"},
                                                       {"\\\\", "\\\\"},
                                                       {"", ""},
                                                       {"plain", "plain"},
                                                       {"C:\\", "C:"}};
  for (auto [path, name] : cases) EXPECT_EQ(recent_display_name(path), name) << path;
}

// Path text and target together identify an entry, and paths are compared as written, so a
// trailing backslash makes another entry. The fifth add replaces the first, which leaves four
// entries with the times 5, 4, 3 and 2.
TEST(AddRecent, PutsTheFolderFirstReplacingOnlyTheSamePathAndTarget) {
  RecentList list;
  add_recent(list, "C:\\w\\app", Target::local(), 1);
  add_recent(list, "C:\\w\\app\\", Target::local(), 2);  // another path: both stay
  add_recent(list, "C:\\w\\app", Target::wsl("Debian"), 3);
  add_recent(list, "C:\\w\\app", Target::wsl("Ubuntu"), 4);
  add_recent(list, "C:\\w\\app", Target::local(), 5);  // moves only the local one

  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], (RecentWorkspace{"C:\\w\\app", "app", 5, Target::local()}));
  EXPECT_EQ(list[1], (RecentWorkspace{"C:\\w\\app", "app", 4, Target::wsl("Ubuntu")}));
  EXPECT_EQ(list[2], (RecentWorkspace{"C:\\w\\app", "app", 3, Target::wsl("Debian")}));
  EXPECT_EQ(list[3], (RecentWorkspace{"C:\\w\\app\\", "app", 2, Target::local()}));
}

// The 51st add pushes out p1, the entry at the back, so the list runs from p51 down to p2.
TEST(AddRecent, KeepsFiftyDroppingTheOldest) {
  RecentList list;
  for (int i = 1; i <= 51; ++i) add_recent(list, "/w/p" + std::to_string(i), Target::local(), i);
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list.front().path, "/w/p51");
  EXPECT_EQ(list.back().path, "/w/p2");
}

class RecentsFile : public ::testing::Test {
 protected:
  // The fault hook outlives a test, so it is cleared here, where it also runs after a failed
  // ASSERT. Otherwise later tests would inherit the failure.
  void TearDown() override { set_file_fault_for_tests(nullptr); }
  fs::path file() const { return tmp.config_dir() / "recents.json"; }
  // Makes a real directory, because adding a local folder is refused unless it exists.
  fs::path folder(const std::string& name) {
    fs::create_directories(tmp.root / "w" / name);
    return tmp.root / "w" / name;
  }
  ConfigHome tmp;
  // Starts empty, and the fixture never loads the file into it. What it holds comes from the add
  // and remove calls of the test.
  Locked<RecentList> recents;
};

// An entry may be an object or an array with its values in field order: path, name, last_opened,
// target. A missing time reads as 0 and a missing target as local. Loading neither sorts nor
// removes duplicates, so "/b" comes back twice.
TEST_F(RecentsFile, LoadsEntriesInFileOrderWithTheirDefaults) {
  write_file(file(), R"([{"path":"/b","name":"b"},["/a","a",7,{"kind":"wsl","distro":"D"}],{"path":"/b","name":"b"}])");
  EXPECT_EQ(
      load_recents(tmp.config_dir()),
      (RecentList{{"/b", "b", 0, Target::local()}, {"/a", "a", 7, Target::wsl("D")}, {"/b", "b", 0, Target::local()}}));
}

// The texts cover a missing name, a null target (which is not the same as a missing one), a
// fractional time, an object in place of the list, and extra text after a valid list. Valid
// entries beside a bad one are lost too, but loading leaves the file untouched.
TEST_F(RecentsFile, OneBadEntryEmptiesTheWholeList) {
  for (const char* text : {R"([{"path":"/a","name":"a"},{"path":"/b"}])", R"([{"path":"/a","name":"a","target":null}])",
                           R"([{"path":"/a","name":"a","last_opened":1.5}])", R"({"path":"/a","name":"a"})", "[] x"}) {
    write_file(file(), text);
    EXPECT_TRUE(load_recents(tmp.config_dir()).empty()) << text;
    EXPECT_EQ(read_file(file()), text);
  }
  EXPECT_TRUE(load_recents(tmp.root / "nowhere").empty());
}

TEST_F(RecentsFile, AddWritesTheWholeListWithTheExactText) {
  const fs::path app = folder("app");
  auto added = add_recent_workspace(tmp.config_dir(), recents, app.string(), Target::local());
  ASSERT_TRUE(added) << added.error();
  ASSERT_EQ(added->size(), 1u);
  const RecentWorkspace& entry = added->front();
  EXPECT_EQ(entry.name, "app");
  // The time is in milliseconds: a current Unix time in seconds, about 1.7 billion, would not pass
  // this bound.
  EXPECT_GT(entry.last_opened, 1'600'000'000'000);
  // Pins the key order, the two-space indent and the lack of a final newline. The path is pasted
  // in without JSON escaping, so it must hold no character that needs it.
  EXPECT_EQ(read_file(file()),
            "[\n  {\n    \"path\": \"" + app.string() + "\",\n    \"name\": \"app\",\n    \"last_opened\": " +
                std::to_string(entry.last_opened) + ",\n    \"target\": {\n      \"kind\": \"local\"\n    }\n  }\n]");
  EXPECT_EQ(load_recents(tmp.config_dir()), *added);
}

// A plain file is refused with the same message as a path that does not exist.
TEST_F(RecentsFile, AMissingLocalFolderIsRefusedAndNothingChanges) {
  write_file(tmp.root / "w" / "file.txt", "x");
  for (std::string path : {(tmp.root / "w" / "missing").string(), (tmp.root / "w" / "file.txt").string()}) {
    auto added = add_recent_workspace(tmp.config_dir(), recents, path, Target::local());
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), "Dossier introuvable : " + path);
  }
  EXPECT_TRUE(recents.copy().empty());
  // Not even the configuration folder was made, so the check comes before the save.
  EXPECT_FALSE(fs::exists(tmp.config_home));

  // A WSL folder is not looked for.
  auto wsl = add_recent_workspace(tmp.config_dir(), recents, "/", Target::wsl("Debian"));
  ASSERT_TRUE(wsl);
  EXPECT_EQ(wsl->front().name, "/");
}

// Removing what is not there counts as success and still creates the file. The second half shows
// that removal, like adding, matches on path and target together: the WSL entry of the same path
// stays.
TEST_F(RecentsFile, RemovingAnUnlistedFolderStillWritesTheList) {
  auto removed = remove_recent_workspace(tmp.config_dir(), recents, "/not/listed", Target::local());
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->empty());
  EXPECT_EQ(read_file(file()), "[]");

  const fs::path app = folder("app");
  ASSERT_TRUE(add_recent_workspace(tmp.config_dir(), recents, app.string(), Target::local()));
  ASSERT_TRUE(add_recent_workspace(tmp.config_dir(), recents, app.string(), Target::wsl("D")));
  removed = remove_recent_workspace(tmp.config_dir(), recents, app.string(), Target::local());
  ASSERT_TRUE(removed);
  ASSERT_EQ(removed->size(), 1u);
  EXPECT_EQ(removed->front().target, Target::wsl("D"));
  EXPECT_EQ(load_recents(tmp.config_dir()), *removed);
}

TEST_F(RecentsFile, AFailedSaveKeepsTheChangeInMemoryAndTheOldFileOnDisk) {
  const fs::path a = folder("a"), b = folder("b");
  ASSERT_TRUE(add_recent_workspace(tmp.config_dir(), recents, a.string(), Target::local()));
  const std::string text = read_file(file());

  // Only the rename step fails. The other steps get 0, meaning no fault, so the save breaks at the
  // point where the new text would replace the old file.
  set_file_fault_for_tests([](FileStep step, const fs::path&) { return step == FileStep::rename ? EIO : 0; });
  auto added = add_recent_workspace(tmp.config_dir(), recents, b.string(), Target::local());
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), os_error_text(EIO));
  EXPECT_EQ(read_file(file()), text);
  // The change is not rolled back: memory holds both folders while the file still lists only the
  // first.
  EXPECT_EQ(recents.copy().size(), 2u);

  set_file_fault_for_tests(nullptr);
  // Nothing matches "/none", but the save writes the whole list, so the folder whose save failed
  // reaches the disk now.
  ASSERT_TRUE(remove_recent_workspace(tmp.config_dir(), recents, "/none", Target::local()));
  EXPECT_EQ(load_recents(tmp.config_dir()).size(), 2u);
}

// The load only reports an empty list. The save then keeps the unreadable text under a new name,
// so the user's data is not lost.
TEST_F(RecentsFile, AnInvalidFileIsKeptAsideByTheSaveThatReplacesIt) {
  write_file(file(), R"([{"path":"/a"}])");
  EXPECT_TRUE(load_recents(tmp.config_dir()).empty());
  ASSERT_TRUE(add_recent_workspace(tmp.config_dir(), recents, folder("a").string(), Target::local()));
  auto names = entries_of(tmp.config_dir());
  ASSERT_EQ(names.size(), 2u);
  // Relies on entries_of giving recents.json first and the longer name second.
  EXPECT_TRUE(names[1].starts_with("recents.json.bad-"));
  EXPECT_EQ(read_file(tmp.config_dir() / names[1]), R"([{"path":"/a"}])");
}

// Gives the open projects tests a suite name of their own with the same temporary folder and fault
// reset.
class OpenProjectsFile : public RecentsFile {};

// The file is changed between calls and each call sees the new text, so nothing is cached. An
// active index of 9 with two items is kept as read, while -1 makes the whole record fall back to
// the empty one.
TEST_F(OpenProjectsFile, IsReadAtEveryCallAndEmptyWithoutAValidFile) {
  EXPECT_EQ(to_compact_json(Json(list_open_projects(tmp.config_dir()))), R"({"items":[],"active":0})");
  write_file(tmp.config_dir() / "open_projects.json",
             R"({"items":[{"path":"/a"},["/b",{"kind":"wsl","distro":"D"}]],"active":9})");
  EXPECT_EQ(
      to_compact_json(Json(list_open_projects(tmp.config_dir()))),
      R"({"items":[{"path":"/a","target":{"kind":"local"}},{"path":"/b","target":{"kind":"wsl","distro":"D"}}],"active":9})");
  write_file(tmp.config_dir() / "open_projects.json", R"({"items":[],"active":-1})");
  EXPECT_EQ(list_open_projects(tmp.config_dir()), OpenProjects{});
}

// The local target is written out although the reader would assume it when missing. Saving an
// empty record writes both keys rather than removing the file.
TEST_F(OpenProjectsFile, SavesTheRecordWithEveryTargetInFull) {
  OpenProjects open{{{"/a", Target::local()}, {"/b", Target::wsl("D")}}, 1};
  ASSERT_TRUE(save_open_projects(tmp.config_dir(), open));
  EXPECT_EQ(read_file(tmp.config_dir() / "open_projects.json"), R"({
  "items": [
    {
      "path": "/a",
      "target": {
        "kind": "local"
      }
    },
    {
      "path": "/b",
      "target": {
        "kind": "wsl",
        "distro": "D"
      }
    }
  ],
  "active": 1
})");
  EXPECT_EQ(list_open_projects(tmp.config_dir()), open);
  ASSERT_TRUE(save_open_projects(tmp.config_dir(), OpenProjects{}));
  EXPECT_EQ(read_file(tmp.config_dir() / "open_projects.json"), "{\n  \"items\": [],\n  \"active\": 0\n}");
}

// The reader is called directly because list_open_projects turns a bad record into an empty one
// and hides the reason. Repeated keys must survive parse_json for the reader to be able to name
// them.
TEST(OpenProjectsReader, RefusesANullTargetAndAnItemWithoutPath) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"items":[{"path":"/a","target":null}]})", "invalid type: null, expected internally tagged enum Target"},
      {R"({"items":[{"target":{"kind":"local"}}]})", "missing field `path`"},
      {R"({"items":[{"path":"/a","target":{"kind":"wsl"}}]})", "missing field `distro`"},
      {R"({"items":[{"path":"/a","target":{"kind":"ssh"}}]})", "unknown variant `ssh`, expected `local` or `wsl`"},
      {R"({"items":null})", "invalid type: null, expected a sequence"},
      {R"({"items":[{"path":"/a","target":{"kind":"local","kind":"wsl"}}]})", "duplicate field `kind`"},
      {R"({"items":[{"path":"/a","target":{"kind":"wsl","distro":"A","distro":"B"}}]})", "duplicate field `distro`"},
      {R"({"active":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"active":1,"active":1})", "duplicate field `active`"},
      {R"([[],0,0])", "invalid length 3, expected struct OpenProjects with 2 elements"},
      {"null", "invalid type: null, expected struct OpenProjects"}};
  for (auto [json, detail] : cases) {
    auto read = JsonReader<OpenProjects>::read(parse_json(json).value());
    ASSERT_FALSE(read) << json;
    EXPECT_EQ(read.error(), detail);
  }
}

}  // namespace
}  // namespace varnolt
