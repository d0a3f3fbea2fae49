/*
 * Checks how application settings are decoded from JSON text, how they are loaded from
 * settings.json and what a save does to that file. The first two suites send text through
 * parse_json and JsonReader and compare either the whole record or the exact refusal. The
 * SettingsFile tests then use real files below a ConfigHome: a load answers unreadable content
 * with the defaults and changes nothing on disk, while a save sets such content aside before it
 * writes. The save tests also hold the file against the record in memory, which may change only
 * once the disk write has succeeded. A shared fault hook produces the disk error, so the fixture
 * clears it after each test.
 */
#include "workspace/settings.hpp"

#include <gtest/gtest.h>

#include "support/config_home.hpp"
#include "sys/atomic_file.hpp"
#include "sys/errors.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::ConfigHome;
using testing::entries_of;
using testing::mode_of;
using testing::read_file;
using testing::write_file;

// The text has to be well-formed JSON, because the parse result is unwrapped unchecked. An error
// in the returned result therefore comes from the reader and not from the parser.
Result<AppSettings> read_settings(const std::string& text) {
  return JsonReader<AppSettings>::read(parse_json(text).value());
}

// The expected record is a function rather than a value: lambdas without captures convert to this
// pointer, so the record is built while the test runs and not when the suite is registered during
// static initialisation.
struct Accepted {
  const char* json;
  AppSettings (*expected)();
};

class SettingsAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(SettingsAccepted, ReadsTheRecord) {
  auto read = read_settings(GetParam().json);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, GetParam().expected()) << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SettingsAccepted,
    ::testing::Values(Accepted{"{}", [] { return AppSettings{}; }},
                      Accepted{R"({"mc":{"kill_switch":true}})",
                               [] {
                                 // Only what differs from the defaults is set. The comparison
                                 // covers the whole record, so an absent field that failed to take
                                 // its default would show here.
                                 AppSettings s;
                                 s.mc.kill_switch = true;
                                 return s;
                               }},
                      Accepted{R"({"schema_version":7,"unknown":[1,2],"mc":{"hotkey":"alt+k","other":null}})",
                               [] {
                                 // The keys "unknown" and "other" have no counterpart in the
                                 // expected record: unknown names are skipped at both levels,
                                 // whatever type their value has.
                                 AppSettings s;
                                 s.schema_version = 7;
                                 s.mc.hotkey = "alt+k";
                                 return s;
                               }},
                      // Array forms: fields by position, missing trailing ones take their defaults.
                      Accepted{R"([3])",
                               [] {
                                 AppSettings s;
                                 s.schema_version = 3;
                                 return s;
                               }},
                      Accepted{
                          R"([1,{"claude":{"model":"opus","addDir":["a"]}},["human",{"/p":"broad"},false,true,0]])",
                          [] {
                            // The outer positions are schema_version, providers and mc; the inner
                            // ones are auto_level, project_overrides, kill_switch, auto_deny_hard
                            // and quiescence_ms. The leading 1 and the false at the third inner
                            // place equal the defaults, so they need no line here. The true at the
                            // fourth place would land in the wrong field if the order of the
                            // members changed.
                            AppSettings s;
                            s.providers["claude"] = Json::parse(R"({"model":"opus","addDir":["a"]})");
                            s.mc.auto_level = "human";
                            s.mc.project_overrides["/p"] = "broad";
                            s.mc.auto_deny_hard = true;
                            s.mc.quiescence_ms = 0;
                            return s;
                          }},
                      Accepted{R"({"mc":{"quiescence_ms":18446744073709551615},"schema_version":4294967295})", [] {
                                 // Both numbers are the largest their type can hold, 2^32 - 1 and
                                 // 2^64 - 1. A detour through a double or a signed 64-bit integer
                                 // would alter the second one. Naming mc before schema_version
                                 // shows that object fields may come in any order.
                                 AppSettings s;
                                 s.schema_version = 4294967295u;
                                 s.mc.quiescence_ms = 18446744073709551615u;
                                 return s;
                               }}));

struct Refused {
  const char* json;
  const char* detail;
};

class SettingsRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(SettingsRefused, GivesTheReadersDetail) {
  auto read = read_settings(GetParam().json);
  ASSERT_FALSE(read) << GetParam().json;
  // The whole text is compared, so a change of wording in the reader breaks these cases even if
  // the refusal itself stays.
  EXPECT_EQ(read.error(), GetParam().detail);
}

// The wording separates two kinds of refusal. An integer outside the range, such as -1 or
// 4294967296 for a u32, is an invalid value; a number written with a point or an exponent is an
// invalid type even when it is whole, so 8e2 is reported as 800.0. Duplicate keys are refused at
// the top, inside mc and deep within a provider, which requires that parsing does not quietly
// merge them. In the last row the 0 stands at the place of auto_level, hence the expected string.
INSTANTIATE_TEST_SUITE_P(
    Errors, SettingsRefused,
    ::testing::Values(
        Refused{R"("x")", R"(invalid type: string "x", expected struct AppSettings)"},
        Refused{R"({"mc":5})", "invalid type: integer `5`, expected struct McSettings"},
        Refused{R"({"schema_version":1,"schema_version":2})", "duplicate field `schema_version`"},
        Refused{R"({"mc":{"notify_os":true,"notify_os":true}})", "duplicate field `notify_os`"},
        Refused{R"({"schema_version":-1})", "invalid value: integer `-1`, expected u32"},
        Refused{R"({"schema_version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        Refused{R"({"schema_version":1.0})", "invalid type: floating point `1.0`, expected u32"},
        Refused{R"({"mc":{"quiescence_ms":-5}})", "invalid value: integer `-5`, expected u64"},
        Refused{R"({"mc":{"quiescence_ms":800.5}})", "invalid type: floating point `800.5`, expected u64"},
        Refused{R"({"mc":{"quiescence_ms":8e2}})", "invalid type: floating point `800.0`, expected u64"},
        Refused{R"({"mc":{"notify_os":null}})", "invalid type: null, expected a boolean"},
        Refused{R"({"mc":{"kill_switch":"true"}})", R"(invalid type: string "true", expected a boolean)"},
        Refused{R"({"mc":{"hotkey":null}})", "invalid type: null, expected a string"},
        Refused{R"({"providers":null})", "invalid type: null, expected a map"},
        Refused{R"({"providers":{"claude":"opus"}})", R"(invalid type: string "opus", expected a map)"},
        Refused{R"({"providers":{"claude":{},"claude":{}}})", "duplicate field `claude`"},
        Refused{R"({"providers":{"claude":{"env":{"A":"1","A":"2"}}}})", "duplicate field `A`"},
        Refused{R"({"mc":{"project_overrides":{"/p":1}}})", "invalid type: integer `1`, expected a string"},
        Refused{R"({"mc":{"project_overrides":[]}})", "invalid type: sequence, expected a map"},
        Refused{R"([1,{},{},4])", "invalid length 4, expected struct AppSettings with 3 elements"},
        Refused{R"([1,{},[0]])", "invalid type: integer `0`, expected a string"}));

TEST(EffectiveLevel, AnOverrideMatchesItsProjectExactlyEvenWhenEmpty) {
  McSettings mc;
  mc.auto_level = "broad";
  // The second override is empty on purpose: its presence decides, not its content, so it yields
  // "" and does not fall back to "broad". Paths are compared as plain text, which is why another
  // letter case or a trailing slash misses the override.
  mc.project_overrides = {{"/w/app", "human"}, {"/w/empty", ""}};
  EXPECT_EQ(mc.effective_level("/w/app"), "human");
  EXPECT_EQ(mc.effective_level("/w/empty"), "");
  EXPECT_EQ(mc.effective_level("/w/App"), "broad");
  EXPECT_EQ(mc.effective_level("/w/app/"), "broad");
}

class SettingsFile : public ::testing::Test {
 protected:
  // The hook outlives the test body, and a failed ASSERT leaves the body early. Clearing it here
  // keeps an injected error from reaching the next test.
  void TearDown() override { set_file_fault_for_tests(nullptr); }
  fs::path file() const { return tmp.config_dir() / "settings.json"; }
  ConfigHome tmp;
};

TEST_F(SettingsFile, NoFileGivesTheDefaultsAndCreatesNothing) {
  EXPECT_EQ(load_settings(tmp.config_dir()), AppSettings{});
  // Checks the parent of the settings folder, so creating even an empty folder during a load would
  // be noticed.
  EXPECT_FALSE(fs::exists(tmp.config_home));
}

TEST_F(SettingsFile, AnInvalidFileGivesTheDefaultsAndStaysAsItIs) {
  // Both values differ from the defaults, so a load that kept the readable part of a damaged file
  // would not compare equal to AppSettings{}.
  const std::string valid = R"({"schema_version":7,"mc":{"kill_switch":true}})";
  // The cases are text after the record, a byte order mark, a bad escape, two values the reader
  // refuses and a cut file. In the raw string \xFF is four characters, an escape that JSON does
  // not have. The first 20 characters of valid are {"schema_version":7, so the cut falls right
  // after the comma.
  for (std::string text : {valid + " trailing", std::string("\xEF\xBB\xBF") + valid,
                           std::string(R"({"mc":{"hotkey":"\xFF"}})"), std::string(R"({"mc":{"notify_os":null}})"),
                           std::string(R"({"mc":{"quiescence_ms":-1}})"), std::string(valid).substr(0, 20)}) {
    write_file(file(), text);
    EXPECT_EQ(load_settings(tmp.config_dir()), AppSettings{}) << text;
    EXPECT_EQ(read_file(file()), text);
    // A load makes no copy of the bad file; that is left to the next save.
    EXPECT_EQ(entries_of(tmp.config_dir()), std::vector<std::string>{"settings.json"});
  }
  // White space around the record is allowed, unlike the other text after it in the first case
  // above.
  write_file(file(), " \n" + valid + "\n\t");
  EXPECT_EQ(load_settings(tmp.config_dir()).schema_version, 7u);
}

// A NUL byte used to end the text for the JSON reader ("2\0junk" read as 2), and a value nested
// tens of thousands deep overflowed the stack at every start: both make the file unreadable, so
// the next save keeps it aside whole.
TEST_F(SettingsFile, ANulByteOrATooDeepValueMakesTheFileUnreadableAndKeptAsideAtTheNextSave) {
  // The brackets sit inside three objects (the root, providers and claude), so this value reaches
  // kMaxJsonDepth + 3 levels.
  const std::string deep = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  // The NUL is appended through the count constructor, because a string built from a literal
  // containing it would end there.
  for (std::string text :
       {std::string(R"({"schema_version":2})") + std::string(1, '\0') + "junk",
        R"({"providers":{"claude":{"x":)" + deep + "}}}",
        R"({"providers":{"claude":{"x":)" + std::string(70000, '[') + std::string(70000, ']') + "}}}"}) {
    // Starting from an empty folder lets the count of two below mean the new file and the copy of
    // this round alone.
    fs::remove_all(tmp.config_dir());
    write_file(file(), text);
    EXPECT_EQ(load_settings(tmp.config_dir()), AppSettings{}) << text.substr(0, 40);
    ASSERT_TRUE(save_settings_file(tmp.config_dir(), AppSettings{}));
    auto names = entries_of(tmp.config_dir());
    ASSERT_EQ(names.size(), 2u);
    // The copy is expected at index 1 because its name continues "settings.json" and so sorts
    // after it.
    EXPECT_TRUE(names[1].starts_with("settings.json.bad-")) << names[1];
    EXPECT_EQ(read_file(tmp.config_dir() / names[1]), text);
  }
  // Just within the bound, the value is kept and written back.
  const std::string within = std::string(kMaxJsonDepth - 3, '[') + std::string(kMaxJsonDepth - 3, ']');
  write_file(file(), R"({"providers":{"claude":{"x":)" + within + "}}}");
  // With the three enclosing objects this value is exactly kMaxJsonDepth levels deep. Compact
  // output adds no spaces, so the brackets must come back character for character.
  EXPECT_EQ(to_compact_json(load_settings(tmp.config_dir()).providers["claude"]["x"]), within);
}

TEST_F(SettingsFile, ASavedRecordReadsBackWithTheExactFileText) {
  AppSettings settings;
  settings.schema_version = 7;
  settings.providers["claude"] = Json::parse(R"({"model":"opus","addDir":["/a","/b"],"env":{}})");
  settings.mc.project_overrides["/w/app"] = "human";
  settings.mc.quiescence_ms = 1200;
  ASSERT_TRUE(save_settings_file(tmp.config_dir(), settings));

  // The text fixes the format: two spaces per level, fields in the order of the record, untouched
  // fields written out with their defaults, an empty object kept on one line and no newline at the
  // end. The keys of a provider keep the order they were given in, model before addDir, and are
  // not sorted.
  EXPECT_EQ(read_file(file()), R"({
  "schema_version": 7,
  "providers": {
    "claude": {
      "model": "opus",
      "addDir": [
        "/a",
        "/b"
      ],
      "env": {}
    }
  },
  "mc": {
    "auto_level": "allowlist",
    "project_overrides": {
      "/w/app": "human"
    },
    "kill_switch": false,
    "auto_deny_hard": false,
    "quiescence_ms": 1200,
    "notify_os": true,
    "notify_sound": false,
    "notify_badge": true,
    "hotkey": "ctrl+m"
  }
})");
  EXPECT_EQ(load_settings(tmp.config_dir()), settings);
}

TEST_F(SettingsFile, SavingOverAnInvalidFileKeepsItAsideFirst) {
  // The providers part is valid and only quiescence_ms is refused. Since the load drops the whole
  // record, overwriting the file would lose the provider settings for good.
  write_file(file(), R"({"providers":{"claude":{"model":"opus"}},"mc":{"quiescence_ms":-1}})");
  ASSERT_TRUE(save_settings_file(tmp.config_dir(), AppSettings{}));
  auto names = entries_of(tmp.config_dir());
  ASSERT_EQ(names.size(), 2u);
  const fs::path copy = tmp.config_dir() / names[1];
  EXPECT_TRUE(names[1].starts_with("settings.json.bad-")) << names[1];
  EXPECT_EQ(read_file(copy), R"({"providers":{"claude":{"model":"opus"}},"mc":{"quiescence_ms":-1}})");
  // The copy can hold the same private settings as the original, so only the owner may read or
  // write it.
  EXPECT_EQ(mode_of(copy), 0600u);

  // A sound file is replaced without a copy.
  ASSERT_TRUE(save_settings_file(tmp.config_dir(), AppSettings{}));
  // The save above left a valid file, so the count stays at two: the current file and the first
  // copy.
  EXPECT_EQ(entries_of(tmp.config_dir()).size(), 2u);
}

TEST_F(SettingsFile, AFailedSaveLeavesFileAndRecordAsTheyWere) {
  AppSettings before;
  before.mc.kill_switch = true;
  ASSERT_TRUE(save_settings_file(tmp.config_dir(), before));
  const std::string text = read_file(file());
  // Memory and file start out equal, so afterwards each can be checked for being unchanged.
  Locked<AppSettings> memory(before);

  // The hook returns an errno value to make a step fail and 0 to let it through. Only the write
  // step fails here, as on a full disk.
  set_file_fault_for_tests([](FileStep step, const fs::path&) { return step == FileStep::write ? ENOSPC : 0; });
  auto saved = save_settings(tmp.config_dir(), memory, AppSettings{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), os_error_text(ENOSPC));
  EXPECT_EQ(read_file(file()), text);
  // This requires the file to be written before the record in memory is replaced. In the opposite
  // order the program would run with settings that are gone after a restart.
  EXPECT_EQ(get_settings(memory), before);

  set_file_fault_for_tests(nullptr);
  // The same call succeeds without the hook, so the injected error was the sole cause, and now
  // file and memory change together.
  ASSERT_TRUE(save_settings(tmp.config_dir(), memory, AppSettings{}));
  EXPECT_EQ(get_settings(memory), AppSettings{});
  EXPECT_EQ(load_settings(tmp.config_dir()), AppSettings{});
}

TEST_F(SettingsFile, AFolderThatCannotBeCreatedFailsTheSave) {
  // A plain file stands where a parent folder is needed, so creating the settings folder fails
  // with ENOTDIR.
  write_file(tmp.config_home, "a file where the folder should be");
  Locked<AppSettings> memory;
  AppSettings changed;
  changed.mc.hotkey = "alt+x";
  auto saved = save_settings(tmp.config_dir(), memory, changed);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), os_error_text(ENOTDIR));
  EXPECT_EQ(get_settings(memory), AppSettings{});
}

TEST_F(SettingsFile, ARecordThatCannotBeWrittenAsJsonFailsInsteadOfWritingDefaults) {
  ASSERT_TRUE(save_settings_file(tmp.config_dir(), AppSettings{}));
  const std::string text = read_file(file());
  AppSettings bad;
  // Here \xFF is a real byte, which is not valid UTF-8, so the record cannot be serialised. The
  // failure has to come before the file is replaced, as the comparison with the earlier text
  // shows.
  bad.providers["claude"] = Json::object({{"model", "\xFF"}});
  EXPECT_FALSE(save_settings_file(tmp.config_dir(), bad));
  EXPECT_EQ(read_file(file()), text);
}

}  // namespace
}  // namespace varnolt
