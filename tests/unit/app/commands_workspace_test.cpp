/*
 * Drives the settings, session, recent folder and open project commands through the command table,
 * and checks each answer against the state in memory and the files in a temporary config folder.
 * The fixture manages a state pointing at that folder before any call, and calls within a test
 * share it, so later expectations depend on earlier saves. A parameterized suite covers rejected
 * arguments and proves that nothing changed, and the last test uses a separate app with no state
 * to show where the state lookup falls among the arguments.
 */
#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "app/state.hpp"
#include "ipc/args.hpp"
#include "support/call_runner.hpp"
#include "support/config_home.hpp"
#include "support/recording_app_handle.hpp"
#include "workspace/sessions.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::ConfigHome;
using testing::read_file;
using testing::RecordingAppHandle;
using testing::rejection;
using testing::run_call_text;
using testing::write_file;

class WorkspaceCommands : public ::testing::Test {
 protected:
  // The body runs after all members are built, so tmp already has its folder and the table already
  // exists. The config folder is set before the state is managed, which keeps every save of these
  // tests inside tmp.
  WorkspaceCommands() {
    auto state = std::make_shared<AppState>();
    state->config_dir = tmp.config_dir();
    app.store.manage(state);
  }
  // Gives the same record that the commands work on, so a test can compare memory with an answer
  // or a file.
  AppState& state() { return *app.store.get(); }
  testing::CallOutcome call(const std::string& command, const std::string& args) {
    return run_call_text(table, app, command, args);
  }

  ConfigHome tmp;
  RecordingAppHandle app;
  Dispatcher table = build_command_table(app.store);
};

struct Rejected {
  const char* command;
  const char* args;
  const char* text;
};

class WorkspaceRejections : public WorkspaceCommands, public ::testing::WithParamInterface<Rejected> {};

// Each row must fail in decoding and leave four things as they were: the entries of the config
// folder, the stored sessions, the recent folders and the settings.
TEST_P(WorkspaceRejections, NameTheFirstBadArgumentAndRunNoBody) {
  const std::string sessions = R"([{"uuid":"u","provider":"claude","name":"Claude"}])";
  // Seeds a session for the same /p that the save_sessions rows use, so a body that ran by mistake
  // would replace "u" and be seen. The listing has to be taken after this save and before the
  // call.
  ASSERT_TRUE(save_sessions(tmp.config_dir(), "/p", {{"u", "claude", "Claude"}}));
  const auto before = testing::entries_of(tmp.config_dir());

  auto out = call(GetParam().command, GetParam().args);
  ASSERT_TRUE(out.handled);
  ASSERT_TRUE(out.answered);
  ASSERT_FALSE(out.reply.ok) << out.reply.json;
  EXPECT_EQ(rejection(out), GetParam().text);
  EXPECT_EQ(testing::entries_of(tmp.config_dir()), before);
  // The file is held in pretty form, so the compact text is parsed and printed again before
  // comparing.
  EXPECT_EQ(read_file(sessions_file(tmp.config_dir(), "/p")), to_pretty_json(parse_json(sessions).value()));
  EXPECT_TRUE(state().recents.copy().empty());
  EXPECT_EQ(state().settings.copy(), AppSettings{});
}

// Faults deep inside a value are still reported under the top-level argument: an item without
// `path` is named as `open`. A null target is refused inside an open project's item, while as an
// argument of its own it passes, so claude_session_exists goes on to name the missing uuid.
INSTANTIATE_TEST_SUITE_P(
    Arguments, WorkspaceRejections,
    ::testing::Values(
        Rejected{"save_sessions", R"({"cwd":"/p","sessions":[{"uuid":"v","provider":"claude"}]})",
                 "invalid args `sessions` for command `save_sessions`: missing field `name`"},
        Rejected{"save_sessions", R"({"cwd":"/p","sessions":{"uuid":"v"}})",
                 "invalid args `sessions` for command `save_sessions`: invalid type: map, expected a sequence"},
        Rejected{"save_sessions", R"({"sessions":[]})",
                 "invalid args `cwd` for command `save_sessions`: command save_sessions missing required key cwd"},
        Rejected{"list_sessions", R"({"cwd":null})",
                 "invalid args `cwd` for command `list_sessions`: invalid type: null, expected a string"},
        Rejected{"save_open_projects", R"({})",
                 "invalid args `open` for command `save_open_projects`: command save_open_projects missing required "
                 "key open"},
        Rejected{
            "save_open_projects", R"({"open":null})",
            "invalid args `open` for command `save_open_projects`: invalid type: null, expected struct OpenProjects"},
        Rejected{"save_open_projects", R"({"open":{"items":[{"path":"/a","target":null}]}})",
                 "invalid args `open` for command `save_open_projects`: invalid type: null, expected internally tagged "
                 "enum Target"},
        Rejected{"save_open_projects", R"({"open":{"items":[{"target":{"kind":"local"}}]}})",
                 "invalid args `open` for command `save_open_projects`: missing field `path`"},
        Rejected{"add_recent_workspace", R"({"target":{"kind":"local"}})",
                 "invalid args `path` for command `add_recent_workspace`: command add_recent_workspace missing "
                 "required key path"},
        Rejected{"add_recent_workspace", R"({"path":"/","target":{"kind":"wsl"}})",
                 "invalid args `target` for command `add_recent_workspace`: missing field `distro`"},
        Rejected{"remove_recent_workspace", R"({"path":"/","target":"local"})",
                 "invalid args `target` for command `remove_recent_workspace`: invalid type: string \"local\", "
                 "expected internally tagged enum Target"},
        Rejected{"save_settings", R"({"settings":{"mc":{"kill_switch":null}}})",
                 "invalid args `settings` for command `save_settings`: invalid type: null, expected a boolean"},
        Rejected{"save_settings", R"({"settings":{"schema_version":1,"schema_version":1}})",
                 "invalid args `settings` for command `save_settings`: duplicate field `schema_version`"},
        Rejected{
            "save_settings", R"({})",
            "invalid args `settings` for command `save_settings`: command save_settings missing required key settings"},
        Rejected{"claude_session_exists", R"({"cwd":"/p","target":null})",
                 "invalid args `uuid` for command `claude_session_exists`: command claude_session_exists missing "
                 "required key uuid"},
        Rejected{
            "list_past_conversations", R"({"cwd":1})",
            "invalid args `cwd` for command `list_past_conversations`: invalid type: integer `1`, expected a string"}));

TEST_F(WorkspaceCommands, SettingsAreAnsweredCompactAndSavedWholeRecordFirst) {
  auto got = call("get_settings", R"({"anything":1})");
  ASSERT_TRUE(got.reply.ok);
  // The exact text fixes the key order and every default, since no settings file has been saved
  // yet.
  EXPECT_EQ(got.reply.json,
            R"({"schema_version":1,"providers":{},"mc":{"auto_level":"allowlist","project_overrides":{},)"
            R"("kill_switch":false,"auto_deny_hard":false,"quiescence_ms":800,"notify_os":true,"notify_sound":false,)"
            R"("notify_badge":true,"hotkey":"ctrl+m"}})");

  // A record may also come as an array read by position: the single element "human" fills
  // auto_level, the first field of mc, and the fields after it keep their defaults.
  auto saved = call("save_settings", R"({"settings":{"providers":{"codex":{"model":"o3"}},"mc":[ "human" ]}})");
  ASSERT_TRUE(saved.reply.ok) << saved.reply.json;
  EXPECT_EQ(saved.reply.json, "null");
  EXPECT_EQ(state().settings.copy().mc.auto_level, "human");
  // Compares the answer with a fresh load from disk, so the save must have reached both memory and
  // file.
  EXPECT_EQ(call("get_settings", "{}").reply.json, to_compact_json(Json(load_settings(tmp.config_dir()))));

  // {} is every default, the providers' options included.
  ASSERT_TRUE(call("save_settings", R"({"settings":{}})").reply.ok);
  // The codex model and the "human" level saved above are gone, so a save replaces the record and
  // does not merge into it.
  EXPECT_EQ(state().settings.copy(), AppSettings{});
}

// The four saves run in order on one state, starting from a switch that is off. On announces true,
// on again announces nothing, off announces false, and the last one omits the switch, which
// decodes to off and so changes nothing.
TEST_F(WorkspaceCommands, AWholeRecordSaveThatTurnsTheKillSwitchAnnouncesTheQueue) {
  struct Save {
    const char* settings;
    std::vector<bool> announced;  // kill_switch of each "mc:queue" sent
  };
  for (const Save& save : {Save{R"({"mc":{"kill_switch":true}})", {true}}, Save{R"({"mc":{"kill_switch":true}})", {}},
                           Save{R"({"mc":{"kill_switch":false,"auto_level":"broad"}})", {false}},
                           Save{R"({"mc":{"auto_level":"human"}})", {}}}) {
    SCOPED_TRACE(save.settings);
    // Drops the events of the previous save, so each row counts its own.
    app.clear();
    ASSERT_TRUE(call("save_settings", std::string(R"({"settings":)") + save.settings + "}").reply.ok);
    std::vector<bool> announced;
    for (const auto& e : app.events_named("mc:queue")) announced.push_back(e.payload["kill_switch"].get<bool>());
    EXPECT_EQ(announced, save.announced);
  }
}

TEST_F(WorkspaceCommands, AFailedSettingsSaveIsRejectedWithTheSystemTextAndKeepsTheRecord) {
  // A plain file takes the place of the config home, so no folder can be made or opened beneath it
  // and the save fails with the system's text for that.
  write_file(tmp.config_home, "not a folder");
  auto saved = call("save_settings", R"({"settings":{"mc":{"kill_switch":true}}})");
  EXPECT_EQ(rejection(saved), "Not a directory");
  // Memory must not run ahead of the disk: the switch asked for by the failed save stays off.
  EXPECT_FALSE(state().settings.copy().mc.kill_switch);
}

TEST_F(WorkspaceCommands, RecentFoldersAndOpenProjectsTravelAsCompactRecords) {
  const fs::path app_dir = tmp.root / "w" / "app";
  fs::create_directories(app_dir);
  // A null target is read as local, as the stored record shows below. The name comes from the last
  // part of the path, here "app".
  auto added = call("add_recent_workspace", to_compact_json(Json{{"path", app_dir.string()}, {"target", nullptr}}));
  ASSERT_TRUE(added.reply.ok) << added.reply.json;
  const Json list = added.value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "app");
  EXPECT_EQ(list[0]["target"], Json({{"kind", "local"}}));
  EXPECT_EQ(call("list_recent_workspaces", "{}").reply.json, added.reply.json);

  auto missing = call("add_recent_workspace", R"({"path":"/no/such/folder"})");
  EXPECT_EQ(rejection(missing), "Dossier introuvable : /no/such/folder");

  // Sent without a target, yet it finds the entry stored as local.
  auto removed = call("remove_recent_workspace", to_compact_json(Json{{"path", app_dir.string()}}));
  EXPECT_EQ(removed.reply.json, "[]");

  EXPECT_EQ(call("list_open_projects", "{}").reply.json, R"({"items":[],"active":0})");
  // The active index is stored as given: 3 comes back although there is just one item. The item
  // without a target gains the local one.
  ASSERT_TRUE(call("save_open_projects", R"({"open":{"items":[{"path":"/a"}],"active":3}})").reply.ok);
  EXPECT_EQ(call("list_open_projects", "{}").reply.json,
            R"({"items":[{"path":"/a","target":{"kind":"local"}}],"active":3})");
  // An empty record is accepted and clears the list, unlike a missing or null `open`.
  ASSERT_TRUE(call("save_open_projects", R"({"open":{}})").reply.ok);
  EXPECT_EQ(call("list_open_projects", "{}").reply.json, R"({"items":[],"active":0})");
}

TEST_F(WorkspaceCommands, AgentTabsAndPastConversations) {
  // The tab is sent as an array read by position: uuid, provider, name.
  ASSERT_TRUE(call("save_sessions", R"({"cwd":"/w/app","sessions":[["u1","claude","Claude"]]})").reply.ok);
  // A wsl target without a distro would be rejected if it were decoded, so this success shows that
  // list_sessions ignores the key.
  EXPECT_EQ(call("list_sessions", R"({"cwd":"/w/app","target":{"kind":"wsl"}})").reply.json,
            R"([{"uuid":"u1","provider":"claude","name":"Claude"}])");

  // The folder name is the cwd with each slash turned into a dash, so /w/app becomes -w-app. The
  // file name without its extension gives the uuid, and the user's message gives the
  // conversation's name.
  write_file(tmp.home / ".claude" / "projects" / "-w-app" / "c1.jsonl",
             R"({"type":"user","message":{"content":"Hello there"}})");
  EXPECT_EQ(call("list_past_conversations", R"({"cwd":"/w/app"})").reply.json,
            R"([{"uuid":"c1","provider":"claude","name":"Hello there"}])");
  EXPECT_EQ(call("claude_session_exists", R"({"cwd":"/w/app","uuid":"c1","target":null})").reply.json, "true");
  EXPECT_EQ(call("claude_session_exists", R"({"cwd":"/w/app","uuid":"c2"})").reply.json, "false");
}

// Uses an app that manages no state, so the error returned tells which came first, the argument or
// the state. With "{}" both are missing for either command, and they answer differently.
TEST_F(WorkspaceCommands, TheStateIsLookedUpInDeclaredOrder) {
  RecordingAppHandle stateless;
  const Dispatcher stateless_table = build_command_table(stateless.store);
  // The path comes before the state: a bad path is named first.
  EXPECT_EQ(
      rejection(run_call_text(stateless_table, stateless, "add_recent_workspace", "{}")),
      "invalid args `path` for command `add_recent_workspace`: command add_recent_workspace missing required key path");
  // With a good path the same command gets past decoding and fails on the state instead.
  EXPECT_EQ(rejection(run_call_text(stateless_table, stateless, "add_recent_workspace", R"({"path":"/"})")),
            missing_state_text("add_recent_workspace"));
  // The state comes first here.
  EXPECT_EQ(rejection(run_call_text(stateless_table, stateless, "save_sessions", "{}")),
            missing_state_text("save_sessions"));
}

}  // namespace
}  // namespace varnolt
