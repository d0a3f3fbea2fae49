/*
 * Checks the tabs saved for each project folder and the search for Claude conversations already on
 * disk. The saved tabs go through a file named after the folder's slug, with a fallback to an
 * older name that several folders can share. The conversation tests lay out .jsonl files under a
 * temporary home, then ask for titles, for the list of a working folder, or whether one id exists.
 * Environment variables decide where that search starts, so the tests set or unset them before
 * calling. The WSL tests reuse the same helpers but place the files under a fake distribution's
 * share.
 */
#include "workspace/sessions.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "support/config_home.hpp"
#include "support/fake_wsl.hpp"
#include "workspace/past_conversations.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::ConfigHome;
using testing::read_file;
using testing::write_file;

// One character gives one dash however many bytes it takes: "é" becomes a single dash, and so does
// the emoji in "/w/😀.v2", whose other dashes come from the slashes and the dot. Different folders
// can share a slug, as "C:\a b" and "C:\a-b" do, so a slug alone cannot identify a folder.
TEST(ProjectFolderSlug, TurnsEveryCharacterButAsciiLettersAndDigitsIntoADash) {
  const std::pair<const char*, const char*> cases[] = {{"C:\\Users\\me\\proj", "C--Users-me-proj"},
                                                       {"/home/me/my app", "-home-me-my-app"},
                                                       {"C:\\Users\\José\\app", "C--Users-Jos--app"},
                                                       {"C:\\a b", "C--a-b"},
                                                       {"C:\\a-b", "C--a-b"},
                                                       {"/w/😀.v2", "-w---v2"},
                                                       {"", ""},
                                                       {"AZaz09", "AZaz09"}};
  for (auto [text, slug] : cases) EXPECT_EQ(project_folder_slug(text), slug) << text;
}

class SessionsFile : public ::testing::Test {
 protected:
  ConfigHome tmp;
  // "u1" is there twice so that a save or load that dropped duplicates or reordered tabs would be
  // noticed.
  const std::vector<SessionInfo> tabs{{"u1", "claude", "Claude"}, {"u2", "codex", "Codex"}, {"u1", "claude", "Claude"}};
};

// Reading must not leave traces: the configuration folder appears only once something is saved.
TEST_F(SessionsFile, AFolderNeverSavedHasNoTabsAndNothingIsCreated) {
  EXPECT_TRUE(list_sessions(tmp.config_dir(), "/w/app").empty());
  EXPECT_FALSE(fs::exists(tmp.config_home));
}

TEST_F(SessionsFile, SavedTabsComeBackInOrderWithTheExactFileText) {
  ASSERT_TRUE(save_sessions(tmp.config_dir(), "C:\\a b", tabs));
  const fs::path file = sessions_file(tmp.config_dir(), "C:\\a b");
  // The name begins with the slug and a dash. What follows the dash must differ between folders of
  // the same slug, as the read of "C:\a-b" below shows.
  EXPECT_EQ(file.filename().string().substr(0, 7), "C--a-b-");
  EXPECT_EQ(read_file(file), R"([
  {
    "uuid": "u1",
    "provider": "claude",
    "name": "Claude"
  },
  {
    "uuid": "u2",
    "provider": "codex",
    "name": "Codex"
  },
  {
    "uuid": "u1",
    "provider": "claude",
    "name": "Claude"
  }
])");
  EXPECT_EQ(list_sessions(tmp.config_dir(), "C:\\a b"), tabs);
  EXPECT_TRUE(list_sessions(tmp.config_dir(), "C:\\a-b").empty());  // the same slug, a record of its own

  // Saving no tabs writes an empty list instead of deleting the file. A folder with its own empty
  // record is thus told apart from one that was never saved.
  ASSERT_TRUE(save_sessions(tmp.config_dir(), "C:\\a b", {}));
  EXPECT_EQ(read_file(file), "[]");
}

// The texts hold a missing name, a null name, a repeated key and an object in place of the list.
// Each costs the whole list, including the valid first tab of the first text.
TEST_F(SessionsFile, OneBadElementMakesTheWholeListUnreadable) {
  const fs::path file = sessions_file(tmp.config_dir(), "/w");
  for (const char* text : {R"([{"uuid":"a","provider":"claude","name":"x"},{"uuid":"b","provider":"claude"}])",
                           R"([{"uuid":"a","provider":"claude","name":null}])",
                           R"([{"uuid":"a","uuid":"b","provider":"claude","name":"x"}])", R"({"uuid":"a"})"}) {
    write_file(file, text);
    EXPECT_TRUE(list_sessions(tmp.config_dir(), "/w").empty()) << text;
  }
  // An element may also be an array in the order uuid, provider, name, and unknown keys such as
  // "extra" are ignored.
  write_file(file, R"([["a","claude","x"],{"uuid":"b","provider":"codex","name":"y","extra":1}])");
  EXPECT_EQ(list_sessions(tmp.config_dir(), "/w"),
            (std::vector<SessionInfo>{{"a", "claude", "x"}, {"b", "codex", "y"}}));
}

// Folders whose slugs are the same each keep their own tabs.
TEST_F(SessionsFile, FoldersOfTheSameSlugKeepRecordsOfTheirOwn) {
  const std::vector<std::vector<std::string>> groups = {
      {"/w/my-app", "/w/my_app", "/w/my.app"}, {"/w/a/b", "/w/a-b"}, {"/w/café", "/w/cafè"}};
  for (const auto& group : groups) {
    // A set, so two folders that shared a file would leave fewer paths than the group has folders.
    std::set<fs::path> files;
    for (const auto& folder : group) {
      ASSERT_TRUE(save_sessions(tmp.config_dir(), folder, {{folder, "codex", "Codex"}}));
      files.insert(sessions_file(tmp.config_dir(), folder));
    }
    EXPECT_EQ(files.size(), group.size()) << group[0];
    // Reads only after the whole group is saved; otherwise a later save that overwrote an earlier
    // one would go unseen.
    for (const auto& folder : group)
      EXPECT_EQ(list_sessions(tmp.config_dir(), folder, group), (std::vector<SessionInfo>{{folder, "codex", "Codex"}}));
  }
  // A long path keeps its file name within what a file system takes.
  const std::string deep = "/w/" + std::string(300, 'd');
  // The slug alone would be 303 characters here, more than the 255 that common file systems allow
  // for a name, so it cannot be used in full.
  ASSERT_TRUE(save_sessions(tmp.config_dir(), deep, tabs));
  EXPECT_LE(sessions_file(tmp.config_dir(), deep).filename().string().size(), 255u);
  EXPECT_EQ(list_sessions(tmp.config_dir(), deep), tabs);
}

// Tabs saved under the older, shared name are still read by the folder they belong to, and by
// no other folder.
TEST_F(SessionsFile, TheRecordUnderTheOlderNameIsReadByItsOwnFolderOnly) {
  // Without the variable, conversations are looked for under .claude in the temporary home, where
  // this test writes one below.
  tmp.set("CLAUDE_CONFIG_DIR", std::nullopt);
  const std::string mine = "/w/my-app";
  const std::string other = "/w/my_app";
  const std::vector<SessionInfo> legacy_tabs{{"c-1", "claude", "Claude"}, {"x-2", "codex", "Codex"}};
  // Writes the older file by hand, with one Claude tab and one Codex tab. Only the Claude tab
  // "c-1" gets a conversation that can tell whose record this is, yet both tabs are then returned
  // together.
  write_file(legacy_sessions_file(tmp.config_dir(), mine), to_pretty_json(Json(legacy_tabs)));
  // The rest of the test means something only if both folders really lead to the same older file.
  ASSERT_EQ(legacy_sessions_file(tmp.config_dir(), mine), legacy_sessions_file(tmp.config_dir(), other));

  // With no other folder of that slug opened, the record is this folder's.
  EXPECT_EQ(list_sessions(tmp.config_dir(), mine, {mine}), legacy_tabs);
  // With both opened and nothing to tell, neither takes it.
  EXPECT_TRUE(list_sessions(tmp.config_dir(), mine, {other, mine}).empty());
  EXPECT_TRUE(list_sessions(tmp.config_dir(), other, {other, mine}).empty());
  // The Claude tab's conversation says where it was held.
  write_file(tmp.home / ".claude" / "projects" / claude_project_folder_name(mine) / "c-1.jsonl",
             to_compact_json(Json{{"type", "user"}, {"message", {{"content", "hi"}}}, {"cwd", mine}}));
  // The conversation's cwd is "/w/my-app", which settles the owner even with both folders opened.
  EXPECT_EQ(list_sessions(tmp.config_dir(), mine, {other, mine}), legacy_tabs);
  EXPECT_TRUE(list_sessions(tmp.config_dir(), other, {other, mine}).empty());
  // Being the only opened folder was enough for the first check above, but it does not outweigh a
  // conversation that names another folder.
  EXPECT_TRUE(list_sessions(tmp.config_dir(), other, {other}).empty());

  // Once the folder saved a record of its own, that one is read.
  ASSERT_TRUE(save_sessions(tmp.config_dir(), mine, {}));
  // The folder's own record wins even when empty; without that rule, closing every tab would bring
  // the old ones back.
  EXPECT_TRUE(list_sessions(tmp.config_dir(), mine, {mine}).empty());
  EXPECT_TRUE(fs::exists(legacy_sessions_file(tmp.config_dir(), mine)));  // never deleted
}

// The Claude program's conversation files of one working folder under the temporary home.
class PastConversations : public ::testing::Test {
 protected:
  // A value taken from the environment of the test run would send the search away from the
  // temporary home.
  PastConversations() { tmp.set("CLAUDE_CONFIG_DIR", std::nullopt); }
  fs::path folder() const { return tmp.home / ".claude" / "projects" / claude_project_folder_name(cwd); }
  // Files get the same modification time unless a test gives one, so a test about order must pass
  // its own times. The name is joined to the folder as it stands and may therefore climb out of it
  // with "..".
  fs::path conversation(const std::string& name, const std::string& content, std::time_t modified = 1'700'000'000) {
    const fs::path file = folder() / name;
    write_file(file, content);
    // The first value is the access time and the second the modification time, which the listing
    // sorts by. Setting it explicitly keeps the order independent of how fast the files are
    // written.
    struct timespec times[2] = {{modified, 0}, {modified, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    return file;
  }
  // Writes the content to t.jsonl and reads its title back. The value() call throws when there is
  // no result, so a failed read cannot pass for a default title.
  std::string title(const std::string& content) {
    return conversation_title(conversation("t.jsonl", content)).value().name;
  }
  // Gives one record on a single line without a line end; callers add "\n" between records
  // themselves.
  static std::string user(const Json& content) {
    return to_compact_json(Json{{"type", "user"}, {"message", {{"role", "user"}, {"content", content}}}});
  }

  ConfigHome tmp;
  const std::string cwd = "/home/me/app";
};

// Records without usable text are passed over, and so are lines that are not JSON. Within a record
// only the first text counts: when it is blank the search moves to the next record, even if a
// second text follows. A line that is not valid UTF-8 ends the search, and the default title is
// used.
TEST_F(PastConversations, TitleIsTheFirstLineOfTheFirstUserText) {
  // That is 100 characters in 101 bytes; the title keeps the first 80. The case with 79 "x" and
  // two "é" has 81 characters, so one "é" stays; a cut at 80 bytes would split it in half.
  const std::string hundred = std::string(99, 'e') + "é";
  const struct {
    std::string content;
    std::string title;
  } cases[] = {
      {user("\n\n   Fix the build\nthen test") + "\n", "Fix the build"},
      {user(Json::array({{{"type", "image"}, {"source", "x"}}, {{"type", "text"}, {"text", "Explain"}}})), "Explain"},
      {user("   ") + "\n" + user("Second one"), "Second one"},
      {user(Json::array({{{"type", "text"}, {"text", "  "}}, {{"type", "text"}, {"text", "same record"}}})) + "\n" +
           user("next record"),
       "next record"},
      {user(hundred), std::string(80, 'e')},
      {user(std::string(79, 'x') + "éé"), std::string(79, 'x') + "é"},  // characters, not bytes
      {user("Line one\r\nLine two"), "Line one"},
      {"not json\n" + user("After junk"), "After junk"},
      {R"({"type":"assistant","message":{"content":"no"}})"
       "\n" +
           user("Mine"),
       "Mine"},
      {R"({"type":"user","message":{"content":5}})"
       "\n"
       R"({"type":"user"})"
       "\n" +
           user("Third"),
       "Third"},
      {user("crlf line") + "\r\n", "crlf line"},
      {"\xFF\xFE\n" + user("Too late"), "Conversation Claude"},
      {"", "Conversation Claude"},
  };
  for (const auto& c : cases) EXPECT_EQ(title(c.content), c.title) << c.content;

  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "{}\n";
  EXPECT_EQ(title(eighty + user("Line 81")), "Conversation Claude");
  EXPECT_EQ(title(eighty.substr(3) + user("Line 80")), "Line 80");
}

// The extension is matched with its case, and only the last one is removed, so "a.b.jsonl" gives
// "a.b". The standard library sees ".jsonl" as a stem without an extension, so it is not listed.
// An empty conversation is listed all the same, under the default title.
TEST_F(PastConversations, ListsJsonlFilesNewestFirstByTheirStem) {
  conversation("old.jsonl", user("Old"), 1'600'000'000);
  conversation("a.b.jsonl", user("Dotted"), 1'700'000'000);
  conversation("new.jsonl", "", 1'800'000'000);
  conversation("notes.JSONL", user("No"));
  conversation("plain.txt", user("No"));
  conversation(".jsonl", user("No stem"));
  EXPECT_EQ(list_past_conversations(cwd, Target::local()),
            (std::vector<SessionInfo>{
                {"new", "claude", "Conversation Claude"}, {"a.b", "claude", "Dotted"}, {"old", "claude", "Old"}}));
}

// The five files share one modification time, so the sort must be stable to keep them as the
// directory gave them.
TEST_F(PastConversations, EqualTimesKeepTheListingOrder) {
  for (const char* name : {"c", "a", "e", "b", "d"}) conversation(std::string(name) + ".jsonl", user(name));
  std::vector<SessionInfo> listed;
  // The order of a directory listing is unspecified, so the expected list is read from the
  // directory instead of being written out.
  for (const auto& entry : fs::directory_iterator(folder())) {
    const std::string stem = entry.path().stem().string();
    listed.push_back({stem, "claude", stem});
  }
  EXPECT_EQ(list_past_conversations(cwd, Target::local()), listed);
}

// A missing conversation folder and an unknown home both give an empty list rather than an error.
TEST_F(PastConversations, NoFolderGivesNoConversations) {
  EXPECT_TRUE(list_past_conversations(cwd, Target::local()).empty());
  tmp.set("HOME", std::nullopt);
  EXPECT_TRUE(list_past_conversations(cwd, Target::local()).empty());
}

// The file's presence is enough, even when it is empty. The working folder is part of the
// question: the same id under another folder is not found.
TEST_F(PastConversations, SessionExistsOnlyWhenItsFileIsThereUnlessTheHomeIsUnknown) {
  conversation("abc.jsonl", "");
  EXPECT_TRUE(claude_session_exists(cwd, "abc", Target::local()));
  EXPECT_FALSE(claude_session_exists(cwd, "abd", Target::local()));
  EXPECT_FALSE(claude_session_exists("/home/me/other", "abc", Target::local()));
  // An id that is a path names no conversation, even where that path leads to a file.
  conversation("../outside.jsonl", "");
  EXPECT_FALSE(claude_session_exists(cwd, "../outside", Target::local()));

  // USERPROFILE comes before HOME.
  tmp.set("USERPROFILE", (tmp.root / "profile").string());
  // The profile folder holds no conversations, so a search that still used HOME would find "abc"
  // here.
  EXPECT_FALSE(claude_session_exists(cwd, "abc", Target::local()));
  tmp.set("USERPROFILE", std::nullopt);
  tmp.set("HOME", std::nullopt);
  // With no home known the answer is true even for "abd", which was reported absent above: absence
  // is claimed only when there was a place to look.
  EXPECT_TRUE(claude_session_exists(cwd, "abd", Target::local()));
}

// The names the real program gave the folders of these working folders: a character outside the
// Basic Multilingual Plane counts as two, a long name is cut and told apart by a hash.
TEST(ClaudeProjectFolderName, IsTheNameTheProgramGivesItsFolder) {
  const std::string base = "/tmp/cch-MTpWOB/p/";
  // What the base path turns into, 18 characters long. With 150 "a", a dash and 80 "b" the name
  // would reach 249, so it is cut to 200 and the hash is added after a dash. In the last case 18 +
  // 190 + 2 for the emoji gives 210, which is cut as well.
  const std::string cut = "-tmp-cch-MTpWOB-p-";
  const std::pair<std::string, std::string> cases[] = {
      {"/home/me/my app", "-home-me-my-app"},
      {base + "emoji 😀 café", cut + "emoji----caf-"},
      {base + std::string(150, 'a') + "-" + std::string(80, 'b'),
       (cut + std::string(150, 'a') + "-" + std::string(80, 'b')).substr(0, 200) + "-jty0hg"},
      {base + std::string(190, 'x') + "😀", (cut + std::string(190, 'x')).substr(0, 200) + "-ii2mtg"},
  };
  for (const auto& [cwd, name] : cases) EXPECT_EQ(claude_project_folder_name(cwd), name) << cwd;
}

// The program keeps its conversations under CLAUDE_CONFIG_DIR when it is set: by the claude form's
// environment option (which the program gets over the IDE's own), else in the IDE's environment.
TEST_F(PastConversations, AreReadFromTheProgramsConfigurationFolder) {
  const fs::path own = tmp.root / "own-config";
  const fs::path option = tmp.root / "option-config";
  // Each of the three places holds a conversation with a different id, so the result shows which
  // one was read.
  conversation("home.jsonl", user("Home"));
  write_file(own / "projects" / claude_project_folder_name(cwd) / "own.jsonl", user("Own"));
  write_file(option / "projects" / claude_project_folder_name(cwd) / "option.jsonl", user("Option"));

  tmp.set("CLAUDE_CONFIG_DIR", own.string());
  EXPECT_EQ(list_past_conversations(cwd, Target::local()), (std::vector<SessionInfo>{{"own", "claude", "Own"}}));
  EXPECT_EQ(list_past_conversations(cwd, Target::local(), option.string()),
            (std::vector<SessionInfo>{{"option", "claude", "Option"}}));
  EXPECT_TRUE(claude_session_exists(cwd, "option", Target::local(), option.string()));
  // The option replaces the environment's folder and is not searched in addition to it.
  EXPECT_FALSE(claude_session_exists(cwd, "own", Target::local(), option.string()));
  // An empty value counts as unset, both in the environment and in the option, so the search
  // returns to the home.
  tmp.set("CLAUDE_CONFIG_DIR", "");
  EXPECT_EQ(list_past_conversations(cwd, Target::local(), ""), (std::vector<SessionInfo>{{"home", "claude", "Home"}}));
}

// Where the cut name's folder is not the derived one, the folder whose conversations were held in
// this very working folder is the one; a folder of the same cut name for another path is not.
TEST_F(PastConversations, ACutNameIsMatchedByTheConversationsWorkingFolder) {
  // At 223 characters the name is cut. The other path differs only after the cut, so both share
  // the same first 200 characters.
  const std::string long_cwd = "/w/" + std::string(220, 'p');
  const std::string other_cwd = long_cwd + "-other";
  // The 200 kept characters plus the dash before the hash. The endings added below are made up, so
  // the folder cannot be found by its derived name.
  const std::string cut = claude_project_folder_name(long_cwd).substr(0, 201);
  const fs::path projects = tmp.home / ".claude" / "projects";
  // The first line has no cwd, so the search has to read beyond it to learn where the conversation
  // was held.
  auto record = [](const std::string& cwd, const char* text) {
    return std::string(R"({"type":"queue-operation"})") + "\n" +
           to_compact_json(Json{{"type", "user"}, {"message", {{"content", text}}}, {"cwd", cwd}});
  };
  write_file(projects / (cut + "other1") / "o.jsonl", record(other_cwd, "Other"));
  write_file(projects / (cut + "mine22") / "m.jsonl", record(long_cwd, "Mine"));
  EXPECT_EQ(list_past_conversations(long_cwd, Target::local()), (std::vector<SessionInfo>{{"m", "claude", "Mine"}}));
  EXPECT_TRUE(claude_session_exists(long_cwd, "m", Target::local()));
  EXPECT_FALSE(claude_session_exists(long_cwd, "o", Target::local()));
}

// A WSL folder: the conversation folder lies under the home of the distribution's user, reached
// through the distribution's share.
class WslPastConversations : public PastConversations {
 protected:
  // The root of the home path is dropped first, because joining an absolute path with "/" would
  // replace the share's root instead of extending it.
  fs::path wsl_folder(const std::string& home) const {
    return wsl.root() / "Debian" / fs::path(home).relative_path() / ".claude" / "projects" /
           claude_project_folder_name(cwd);
  }
  testing::FakeWsl wsl;
  const Target debian = Target::wsl("Debian");
};

TEST_F(WslPastConversations, AreReadFromTheDistributionUsersHome) {
  wsl.add_distro("Debian");
  // The white space around the home must be trimmed: the second recorded call below passes plain
  // "/home/me".
  wsl.env().set("FAKE_WSL_HOME", " /home/me\n");
  write_file(wsl_folder("/home/me") / "w1.jsonl", user("Inside WSL"));
  // Belongs to the same working folder but lies in the local home, so finding it would mean the
  // target was ignored.
  conversation("local.jsonl", user("Windows side"));

  EXPECT_EQ(list_past_conversations(cwd, debian), (std::vector<SessionInfo>{{"w1", "claude", "Inside WSL"}}));
  EXPECT_TRUE(claude_session_exists(cwd, "w1", debian));
  EXPECT_FALSE(claude_session_exists(cwd, "local", debian));
  const auto calls = wsl.calls();
  ASSERT_EQ(calls.size(), 6u);  // nothing is cached: two runs per call
  // The first run asks a login shell for the home, and the second turns that path into one that
  // can be opened from Windows.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"-d", "Debian", "--", "bash", "-lc", "printf %s \"$HOME\""}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"-d", "Debian", "--", "wslpath", "-w", "/home/me"}));
}

// The form's CLAUDE_CONFIG_DIR is a path inside the distribution, reached through its share.
TEST_F(WslPastConversations, AreReadFromTheConfigurationFolderTheFormNames) {
  wsl.add_distro("Debian");
  write_file(wsl.root() / "Debian" / "srv" / "claude" / "projects" / claude_project_folder_name(cwd) / "c.jsonl",
             user("Configured"));
  // A conversation in the user's home that must stay unseen while the form names another folder.
  write_file(wsl_folder("/home/user") / "h.jsonl", user("Home"));
  EXPECT_EQ(list_past_conversations(cwd, debian, "/srv/claude"),
            (std::vector<SessionInfo>{{"c", "claude", "Configured"}}));
  EXPECT_FALSE(claude_session_exists(cwd, "h", debian, "/srv/claude"));
}

// Covers an unknown distribution, a blank home and a failing command. The list is then empty, but
// a session is reported as existing, the same answer as for an unknown local home.
TEST_F(WslPastConversations, AnUnreachableHomeMeansNotFound) {
  wsl.add_distro("Debian");
  write_file(wsl_folder("/home/user") / "w1.jsonl", user("Inside WSL"));
  // Shows that the setup works, so the empty lists below come from the fault each step brings in.
  EXPECT_EQ(list_past_conversations(cwd, debian).size(), 1u);

  const Target missing = Target::wsl("Nowhere");
  EXPECT_TRUE(list_past_conversations(cwd, missing).empty());
  EXPECT_TRUE(claude_session_exists(cwd, "absent", missing));

  wsl.env().set("FAKE_WSL_HOME", " \n");
  EXPECT_TRUE(list_past_conversations(cwd, debian).empty());
  EXPECT_TRUE(claude_session_exists(cwd, "absent", debian));

  // Restores the usual home first, so that the failing command is the only cause left.
  wsl.env().unset("FAKE_WSL_HOME");
  wsl.fail_with(1);
  EXPECT_TRUE(list_past_conversations(cwd, debian).empty());
  EXPECT_TRUE(claude_session_exists(cwd, "absent", debian));
}

}  // namespace
}  // namespace varnolt
