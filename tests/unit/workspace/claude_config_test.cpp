/*
 * Checks what the repair of the Claude configuration leaves on disk and writes to the error
 * stream. Each test puts a configuration, and often a backup, in a temporary home, runs the repair
 * and compares contents, modes and the reported line. A sound file refreshes the backup, trailing
 * junk is cut, and a file beyond that is replaced by a sound backup. Before a replacement the old
 * file is copied aside. Later tests make chosen file steps fail, to see that nothing is lost or
 * wrongly reported.
 */
#include "workspace/claude_config.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/config_home.hpp"
#include "sys/atomic_file.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::ConfigHome;
using testing::entries_of;
using testing::mode_of;
using testing::read_file;
using testing::write_file;

// Only the start of the line: each test adds the number of bytes cut and the closing parenthesis.
// The line for a restore is complete as it stands.
const std::string kRepaired = "[claude.json] réparé au boot (junk de fin tronqué : ";
const std::string kRestored = "[claude.json] corrompu au-delà du réparable → restauré depuis le backup au boot\n";

class ClaudeConfig : public ::testing::Test {
 protected:
  // The fault hook outlives the test that set it; clearing it here keeps it from reaching the next
  // test, even after a failed assertion.
  void TearDown() override { set_file_fault_for_tests(nullptr); }
  fs::path config() const { return tmp.home / ".claude.json"; }
  fs::path backup() const { return tmp.home / ".claude.json.ide-bak"; }
  // The copies of a replaced configuration kept beside it.
  std::vector<fs::path> kept_copies() const {
    // Found by prefix, since the rest of the name changes from one copy to the next.
    std::vector<fs::path> out;
    for (const auto& name : entries_of(tmp.home))
      if (name.starts_with(".claude.json.ide-bad-")) out.push_back(tmp.home / name);
    return out;
  }
  std::string run() {
    std::ostringstream err;
    repair_claude_config_in(tmp.home, err);
    return err.str();
  }
  ConfigHome tmp;
};

struct RepairCase {
  const char* label;
  std::optional<std::string> config;  // none: no file
  std::optional<std::string> backup;
  std::optional<std::string> config_after;
  std::optional<std::string> backup_after;
  std::string line;           // what standard error receives
  bool keeps_replaced_aside;  // the old configuration is kept as .claude.json.ide-bad-<ms>
};

class ClaudeRepair : public ClaudeConfig, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(ClaudeRepair, LeavesTheFilesAndTheLineAsExpected) {
  const RepairCase& c = GetParam();
  if (c.config) write_file(config(), *c.config);
  if (c.backup) write_file(backup(), *c.backup);

  EXPECT_EQ(run(), c.line);
  // A missing file becomes an empty optional, so it is not confused with an empty file, which some
  // cases have.
  EXPECT_EQ(fs::exists(config()) ? std::optional(read_file(config())) : std::nullopt, c.config_after);
  EXPECT_EQ(fs::exists(backup()) ? std::optional(read_file(backup())) : std::nullopt, c.backup_after);
  auto copies = kept_copies();
  // Must stop the test when it fails, as the first copy is read just below.
  ASSERT_EQ(copies.size(), c.keeps_replaced_aside ? 1u : 0u);
  if (c.keeps_replaced_aside) {
    EXPECT_EQ(read_file(copies[0]), *c.config);
    EXPECT_EQ(mode_of(copies[0]), 0600u);
  }
}

const std::string kSound = "{\n  \"numStartups\": 3,\n  \"userID\": \"secret\"\n}\n";
const std::string kOld = "{\"numStartups\": 1}";
// The byte FF never occurs in UTF-8. The junk at the end would otherwise invite a cut, so this
// shows that the encoding is decided first.
const std::string kNotUtf8 = "{\"a\": \"\xFF\"} junk";

// The count covers every byte after the first complete value: the line break and the 7 bytes of
// the second object make 8. A repaired text also becomes the new backup. A file with no complete
// value at its start, or with a literal that runs straight into other letters, is restored and
// leaves the backup as it was. With no sound backup it stays as found and nothing is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClaudeRepair,
    ::testing::Values(RepairCase{"no file", std::nullopt, kOld, std::nullopt, kOld, "", false},
                      RepairCase{"sound file is backed up byte for byte", kSound, kOld, kSound, kSound, "", false},
                      RepairCase{"valid JSON that strict readers refuse", R"({"a":1,"a":"\ud800","n":1e400})",
                                 std::nullopt, R"({"a":1,"a":"\ud800","n":1e400})", R"({"a":1,"a":"\ud800","n":1e400})",
                                 "", false},
                      RepairCase{"second object after a line break is cut", "{\"a\":1}\n{\"b\":2}", kOld, "{\"a\":1}",
                                 "{\"a\":1}", kRepaired + "8 octets)\n", true},
                      RepairCase{"leading white space stays", "\n  [1,2] trailing", std::nullopt, "\n  [1,2]",
                                 "\n  [1,2]", kRepaired + "9 octets)\n", true},
                      RepairCase{"cut-off file is restored", "{\"a\": [1, 2", kOld, kOld, kOld, kRestored, true},
                      RepairCase{"junk first is restored", "junk{\"a\":1}", kOld, kOld, kOld, kRestored, true},
                      RepairCase{"empty file is restored", "", kOld, kOld, kOld, kRestored, true},
                      RepairCase{"a literal run into junk is restored", "nullx", kOld, kOld, kOld, kRestored, true},
                      RepairCase{"without a sound backup nothing changes", "{\"a\": [1, 2", "{broken", "{\"a\": [1, 2",
                                 "{broken", "", false},
                      RepairCase{"without a backup nothing changes", "", std::nullopt, "", std::nullopt, "", false},
                      RepairCase{"not UTF-8 is left alone", kNotUtf8, kOld, kNotUtf8, kOld, "", false}),
    [](const auto& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores. The cast is needed because
      // isalnum is undefined for negative values, and labels must still differ once their
      // punctuation is replaced.
      for (char ch : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST_F(ClaudeConfig, DeeplyNestedValidFileIsNotTakenForCorrupt) {
  // At 200000 levels, a check that called itself for each level could run out of stack. The
  // refreshed backup shows that the file was accepted as sound.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  write_file(config(), deep);
  write_file(backup(), kOld);
  EXPECT_EQ(run(), "");
  EXPECT_EQ(read_file(config()), deep);
  EXPECT_EQ(read_file(backup()), deep);
}

TEST_F(ClaudeConfig, CopiesAreReadableByTheUserOnlyOrStricter) {
  write_file(config(), kSound);
  ::chmod(config().c_str(), 0644);
  write_file(backup(), kOld);
  ::chmod(backup().c_str(), 0644);
  run();
  // The backup already existed with mode 0644 and is still narrowed to 0600, while the
  // configuration keeps its own mode.
  EXPECT_EQ(mode_of(backup()), 0600u);
  EXPECT_EQ(mode_of(config()), 0644u);

  ::chmod(config().c_str(), 0400);
  run();
  // A configuration of mode 0400 gives a backup of 0400: the user gets no more rights on the copy
  // than on the original.
  EXPECT_EQ(mode_of(backup()), 0400u);

  // A repaired file keeps its own mode; its kept copy is no more readable than it.
  write_file(config(), kSound + "junk");
  ::chmod(config().c_str(), 0640);
  run();
  // The cut starts right after the closing brace, so the line break that ended the sound text goes
  // with the junk.
  EXPECT_EQ(read_file(config()), kSound.substr(0, kSound.size() - 1));
  EXPECT_EQ(mode_of(config()), 0640u);
  ASSERT_EQ(kept_copies().size(), 1u);
  EXPECT_EQ(mode_of(kept_copies()[0]), 0600u);
}

TEST_F(ClaudeConfig, ARepairWritesThroughASymbolicLink) {
  write_file(tmp.root / "dotfiles" / "claude.json", "{\"a\":1}} extra");
  fs::create_symlink(tmp.root / "dotfiles" / "claude.json", config());
  EXPECT_EQ(run(), kRepaired + "7 octets)\n");
  // A rename over the link itself would leave a plain file here and the linked file unrepaired.
  EXPECT_TRUE(fs::is_symlink(config()));
  EXPECT_EQ(read_file(tmp.root / "dotfiles" / "claude.json"), "{\"a\":1}");
}

TEST_F(ClaudeConfig, AFailedRepairWriteReportsNothingAndLeavesTheBackup) {
  write_file(config(), "{\"a\":1} junk");
  write_file(backup(), kOld);
  // Only the rename onto the configuration fails, so the copy kept aside can still be written and
  // the failure falls on the last step of the repair.
  const fs::path target = config();
  set_file_fault_for_tests(
      [target](FileStep step, const fs::path& path) { return step == FileStep::rename && path == target ? EIO : 0; });
  EXPECT_EQ(run(), "");
  EXPECT_EQ(read_file(config()), "{\"a\":1} junk");
  // The repaired text never reached the disk, so it must not replace the backup either.
  EXPECT_EQ(read_file(backup()), kOld);
}

TEST_F(ClaudeConfig, AFailedBackupWriteAfterARepairStillReports) {
  write_file(config(), "{\"a\":1} junk");
  write_file(backup(), kOld);
  const fs::path target = backup();
  set_file_fault_for_tests(
      [target](FileStep step, const fs::path& path) { return step == FileStep::rename && path == target ? EIO : 0; });
  // The repair was already in place when the backup failed, so its line is still written: a space
  // and junk make 5 bytes.
  EXPECT_EQ(run(), kRepaired + "5 octets)\n");
  EXPECT_EQ(read_file(config()), "{\"a\":1}");
  EXPECT_EQ(read_file(backup()), kOld);
}

TEST_F(ClaudeConfig, WithoutACopyOfTheReplacedFileNothingIsReplaced) {
  write_file(config(), "{\"a\":1} junk");
  // Matched by prefix because the full name of the copy is not known beforehand.
  set_file_fault_for_tests([](FileStep step, const fs::path& path) {
    return step == FileStep::write && path.filename().string().starts_with(".claude.json.ide-bad-") ? ENOSPC : 0;
  });
  EXPECT_EQ(run(), "");
  EXPECT_EQ(read_file(config()), "{\"a\":1} junk");
  // The copy that failed while being written must not stay behind half done.
  EXPECT_TRUE(kept_copies().empty());
}

TEST_F(ClaudeConfig, TheStartUpStepFindsTheHomeThroughUserprofileThenHome) {
  // Both homes hold a file that needs repair, so the one that changes shows which variable was
  // followed.
  write_file(config(), "{} {}");
  const fs::path profile = tmp.root / "profile";
  write_file(profile / ".claude.json", "[] []");
  tmp.set("USERPROFILE", profile.string());
  ::testing::internal::CaptureStderr();
  // This entry point takes no stream and writes to the real standard error, hence the capture
  // around it.
  repair_claude_config();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kRepaired + "3 octets)\n");
  EXPECT_EQ(read_file(profile / ".claude.json"), "[]");
  EXPECT_EQ(read_file(config()), "{} {}");

  tmp.set("USERPROFILE", std::nullopt);
  tmp.set("HOME", std::nullopt);
  repair_claude_config();  // no home: nothing at all
  EXPECT_EQ(read_file(config()), "{} {}");
}

}  // namespace
}  // namespace varnolt
