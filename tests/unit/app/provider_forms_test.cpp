/*
 * Checks the option forms of the agent providers from two sides: the JSON answered by the
 * `provider_specs` command and the field list that C++ code gets from `provider_fields`. The tests
 * on whole forms go through `specs_reply`, which runs the command through the real command table,
 * and then compare order, keys and the rules between keys. The later tests read single fields by
 * position, so moving a field in its form breaks them on purpose. No state is shared between
 * tests.
 */
#include "terminal/provider_forms.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/commands.hpp"
#include "support/call_runner.hpp"
#include "support/recording_app_handle.hpp"

namespace varnolt {
namespace {

using testing::RecordingAppHandle;
using testing::run_call_text;

// Runs the command as a call with its arguments as JSON text and returns the parsed reply. The
// check is an EXPECT because the fatal ASSERT macros can only be used in functions returning void;
// on failure it prints the reply.
Json specs_reply(const char* args) {
  RecordingAppHandle app;  // no state registered: the command needs none
  auto out = run_call_text(build_command_table(app.store), app, "provider_specs", args);
  EXPECT_TRUE(out.handled && out.answered && out.reply.ok) << out.reply.json;
  return out.value();
}

TEST(ProviderSpecs, FiveFormsInTabOrderWithTheirLabelsAndSizes) {
  // The second call passes a provider and an unrelated key; both must be ignored, so it still gets
  // all five forms and not only the one for claude.
  for (const char* args : {"{}", R"j({"provider":"claude","state":1})j"}) {
    Json specs = specs_reply(args);
    ASSERT_EQ(specs.size(), 5u);
    // Id, label and number of fields, in the order of the tabs. Adding or removing a field means
    // changing the count here.
    const std::vector<std::tuple<std::string, std::string, std::size_t>> expected = {{"claude", "Claude", 13},
                                                                                     {"codex", "Codex", 12},
                                                                                     {"opencode", "OpenCode", 6},
                                                                                     {"gemini", "Gemini", 9},
                                                                                     {"vibe", "Vibe", 5}};
    for (std::size_t i = 0; i < 5; ++i) {
      auto& [id, label, count] = expected[i];
      EXPECT_EQ(specs[i]["provider"], id);
      EXPECT_EQ(specs[i]["label"], label);
      EXPECT_EQ(specs[i]["fields"].size(), count) << id;
      std::vector<std::string> keys;
      // Collected in iteration order into a vector, so the comparison covers the order of the keys
      // as well as their presence.
      for (auto it = specs[i].begin(); it != specs[i].end(); ++it) keys.push_back(it.key());
      EXPECT_EQ(keys, (std::vector<std::string>{"provider", "label", "fields"}));
    }
  }
}

TEST(ProviderSpecs, EveryFieldCarriesAllElevenKeysInOrder) {
  const std::vector<std::string> order = {"key",  "label",       "help",    "kind",   "dangerous", "flag",
                                          "emit", "placeholder", "options", "onArgs", "onEnv"};
  for (const auto& spec : specs_reply("{}")) {
    const Json& fields = spec["fields"];
    // Every form ends with the free arguments and then the environment, whatever its length; both
    // are found by counting from the end.
    EXPECT_EQ(fields[fields.size() - 2]["key"], "extraArgs");
    EXPECT_EQ(fields[fields.size() - 1]["key"], "env");
    for (const auto& field : fields) {
      std::vector<std::string> keys;
      for (auto it = field.begin(); it != field.end(); ++it) keys.push_back(it.key());
      // The whole list is compared, so a key without a value must still be sent, as null or empty,
      // and not left out.
      EXPECT_EQ(keys, order) << field["key"];
      // A toggle has no text to enter and no choices, so the keys for those carry fixed neutral
      // values; what it adds when switched on is in `onArgs` or `onEnv`.
      if (field["kind"] == "toggle") {
        EXPECT_EQ(field["flag"], "");
        EXPECT_EQ(field["emit"], "space");
        EXPECT_EQ(field["placeholder"], "");
        EXPECT_TRUE(field["options"].empty());
      }
      // An enum is dangerous exactly when at least one of its choices is. For `permissionMode`,
      // `acceptEdits` alone is enough to make the field dangerous, even though `default` and
      // `plan` are not.
      if (field["kind"] == "enum") {
        bool any = false;
        for (const auto& o : field["options"]) any = any || o["dangerous"].get<bool>();
        EXPECT_EQ(field["dangerous"].get<bool>(), any) << field["key"];
      }
      // The `dangerous` toggle of opencode is the one field that sets an environment variable; for
      // all others the key must be present and null.
      if (!(spec["provider"] == "opencode" && field["key"] == "dangerous")) {
        EXPECT_TRUE(field["onEnv"].is_null());
      }
    }
  }
}

// The word has two roles here: each field has a boolean `dangerous`, and some forms also have a
// field whose key is `dangerous`. The first selects the fields, the second is merely one of the
// names collected.
TEST(ProviderSpecs, DangerousFieldsAreExactlyTheOnesThatWeakenSafety) {
  std::map<std::string, std::set<std::string>> dangerous;
  for (const auto& spec : specs_reply("{}"))
    for (const auto& field : spec["fields"])
      if (field["dangerous"].get<bool>()) dangerous[spec["provider"]].insert(field["key"]);
  // Compared as a whole, so a field newly marked dangerous fails the test just as one that lost
  // its mark does.
  EXPECT_EQ(dangerous,
            (std::map<std::string, std::set<std::string>>{{"claude", {"permissionMode", "dangerous"}},
                                                          {"codex", {"askForApproval", "sandbox", "dangerous"}},
                                                          {"opencode", {"dangerous"}},
                                                          {"gemini", {"approvalMode"}},
                                                          {"vibe", {"agent"}}}));
}

TEST(ProviderSpecs, OpencodeAutoApprovalIsAnEnvironmentToggle) {
  auto fields = provider_fields("opencode");
  // Fatal, because the checks below all read this position and would describe another field if the
  // form were reordered.
  ASSERT_EQ(fields[3].key, "dangerous");
  // Compares the complete text, which fixes the key order and the escaping: the variable's value
  // is itself JSON, so its quotes appear escaped inside the outer string.
  EXPECT_EQ(to_compact_json(Json(fields[3])),
            R"j({"key":"dangerous","label":"Tout auto-approuver (dangereux)","help":"OpenCode pilote les permissions )j"
            R"j(par config/env (pas de flag en TUI). Pose OPENCODE_PERMISSION={\"*\":\"allow\"} → toutes les actions )j"
            R"j(sont approuvées.","kind":"toggle","dangerous":true,"flag":"","emit":"space","placeholder":"",)j"
            R"j("options":[],"onArgs":[],"onEnv":["OPENCODE_PERMISSION","{\"*\":\"allow\"}"]})j");
  // Measured after unescaping: `{"*":"allow"}` is 13 characters, so no backslash of the JSON text
  // has slipped into the value given to the program.
  EXPECT_EQ(fields[3].on_env->second.size(), 13u);
}

TEST(ProviderSpecs, PermissionModeChoicesAndListEmits) {
  auto fields = provider_fields("claude");
  // A reference into `fields`, which has to stay alive and unchanged while `mode` is used.
  const FieldSpec& mode = fields[2];
  ASSERT_EQ(mode.key, "permissionMode");
  std::vector<std::pair<std::string, bool>> choices;
  for (const auto& o : mode.options) choices.emplace_back(o.value, o.dangerous);
  // Pairs each value with its mark, in display order. `dontAsk` is not marked dangerous, while
  // `auto` and `acceptEdits` are.
  EXPECT_EQ(choices, (std::vector<std::pair<std::string, bool>>{{"default", false},
                                                                {"plan", false},
                                                                {"acceptEdits", true},
                                                                {"auto", true},
                                                                {"dontAsk", false},
                                                                {"bypassPermissions", true}}));
  // The label may say more than the value: the text after the dash is for the reader, while the
  // value stays the bare `bypassPermissions`.
  EXPECT_EQ(mode.options[5].label, "bypassPermissions — ignore toutes les permissions");
  // Two list fields side by side that differ in how they are emitted, so swapping them would be
  // noticed here.
  EXPECT_EQ(fields[5].emit, "comma");
  EXPECT_EQ(fields[4].emit, "repeat");
  EXPECT_FALSE(fields[1].dangerous);  // effort: an enum without a dangerous choice
}

// Ids are matched exactly, so a capital letter is enough to miss. An unknown id is no error: it
// gives an empty form and the label `?`.
TEST(ProviderSpecs, OtherIdsHaveNoForm) {
  EXPECT_TRUE(provider_fields("Claude").empty());
  EXPECT_TRUE(provider_fields("").empty());
  EXPECT_EQ(provider_label("bash"), "?");
}

}  // namespace
}  // namespace varnolt
