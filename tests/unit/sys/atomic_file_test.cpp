/*
 * Saves and copies real files with write_file_atomic and keep_bad_file_aside, then checks what the
 * disk holds: content, mode, inode and the names left in the folder. Trouble comes in three ways:
 * a hook that answers an errno for a chosen step, a forked child killed at its write step, and a
 * small tmpfs filled up. The hook outlasts a test body, so the fixture clears it after each test.
 * A changed inode shows that a file was replaced, an unchanged one that it was rewritten in place.
 */
#include "sys/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "support/config_home.hpp"
#include "support/small_disk.hpp"
#include "sys/errors.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::ConfigHome;
using testing::entries_of;
using testing::mode_of;
using testing::read_file;
using testing::write_file;

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

class AtomicFile : public ::testing::Test {
 protected:
  void TearDown() override { set_file_fault_for_tests(nullptr); }

  // Makes one step fail with err, wherever it happens.
  static void fail_step(FileStep failing, int err) {
    // Both values are captured by copy, since the hook runs after fail_step has returned.
    // Answering 0 lets a step go on.
    set_file_fault_for_tests([failing, err](FileStep step, const fs::path&) { return step == failing ? err : 0; });
  }

  ConfigHome tmp;
  // Built from tmp.root, so tmp must stay declared first. Nothing here creates the folder; the
  // first test relies on that.
  fs::path dir = tmp.root / "files";
};

TEST_F(AtomicFile, CreatesTheFileAndItsFoldersOnlyWhenAsked) {
  const fs::path file = dir / "a" / "b" / "f.json";
  auto refused = write_file_atomic(file, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), os_error_text(ENOENT));
  EXPECT_FALSE(fs::exists(dir));

  AtomicWriteOptions options;
  options.create_parents = true;
  ASSERT_TRUE(write_file_atomic(file, "hello", options));
  EXPECT_EQ(read_file(file), "hello");
  EXPECT_EQ(entries_of(file.parent_path()), std::vector<std::string>{"f.json"});  // no temporary left
}

// Runs fn in a child process that is killed (ends at once, as by SIGKILL) when it reaches the
// write step of a save: what a crash or a kill midway leaves behind.
void killed_during_write(const std::function<void()>& fn) {
  pid_t child = ::fork();
  if (child == 0) {
    // Set after the fork, in the child's copy of memory, so the parent's own saves stay free of
    // it.
    set_file_fault_for_tests([](FileStep step, const fs::path&) {
      if (step == FileStep::write) ::raise(SIGKILL);
      return 0;
    });
    fn();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that never reached the write step exits normally and fails this check, so a test
  // cannot pass on a kill that did not happen.
  ASSERT_TRUE(WIFSIGNALED(status));
}

TEST_F(AtomicFile, TemporariesOfKilledSavesAreRemovedAtTheNextSaveOfThatFileOnly) {
  const fs::path file = dir / "settings.json";
  write_file(file, "old");
  killed_during_write([&] { (void)write_file_atomic(file, "new"); });
  killed_during_write([&] { (void)write_file_atomic(dir / "other.json", "x"); });
  auto left = entries_of(dir);
  ASSERT_EQ(left.size(), 3u);  // the two temporaries and the file
  EXPECT_TRUE(left[0].starts_with(".other.json.tmp-")) << left[0];
  EXPECT_TRUE(left[1].starts_with(".settings.json.tmp-")) << left[1];
  EXPECT_EQ(read_file(file), "old");

  // A save still writing holds its temporary locked; look-alike names are not ours.
  const fs::path live = dir / ".settings.json.tmp-live0000";
  write_file(live, "in progress");
  // flock ties the lock to this open of the file, so the save below finds it taken although it
  // runs in the same process. The descriptor must stay open until that save is over.
  int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Nobody holds these two, so only their names can spare them: short has five characters where
  // live0000 has eight, and UPPER123 has capitals.
  write_file(dir / ".settings.json.tmp-short", "x");
  write_file(dir / ".settings.json.tmp-UPPER123", "x");

  ASSERT_TRUE(write_file_atomic(file, "saved"));
  ::close(held);
  EXPECT_EQ(read_file(file), "saved");
  // Of the two killed saves' temporaries, left[1] is gone, while left[0] stays because it belongs
  // to other.json.
  EXPECT_EQ(entries_of(dir),
            (std::vector<std::string>{left[0], ".settings.json.tmp-UPPER123", ".settings.json.tmp-live0000",
                                      ".settings.json.tmp-short", "settings.json"}));
}

TEST_F(AtomicFile, ACopyKeptAsideIsNeverSeenCutShort) {
  const fs::path file = dir / "policies.json";
  write_file(file, "unreadable");
  killed_during_write([&] { (void)keep_bad_file_aside(file, std::string(100000, 'b')); });
  // The .bad- name must not appear before the content is complete, or a torn copy would pass for a
  // whole one.
  for (const auto& name : entries_of(dir)) EXPECT_FALSE(name.starts_with("policies.json.bad-")) << name;

  ::testing::internal::CaptureStderr();
  auto kept = keep_bad_file_aside(file, "unreadable");
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(read_file(*kept), "unreadable");
  EXPECT_EQ(mode_of(*kept), 0600u);
  EXPECT_EQ(entries_of(dir), (std::vector<std::string>{
                                 "policies.json", kept->filename().string()}));  // the killed copy's temporary is gone
}

struct FailedStep {
  FileStep step;
  int err;
};

class AtomicFileFailure : public AtomicFile, public ::testing::WithParamInterface<FailedStep> {};

TEST_P(AtomicFileFailure, LeavesTheOldFileByteForByteAndNoTemporary) {
  const fs::path file = dir / "settings.json";
  const std::string old = "{\n  \"old\": true\n}";
  write_file(file, old);
  ::chmod(file.c_str(), 0640);
  fail_step(GetParam().step, GetParam().err);

  auto written = write_file_atomic(file, std::string(4096, 'n'));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), os_error_text(GetParam().err));
  EXPECT_EQ(read_file(file), old);
  EXPECT_EQ(mode_of(file), 0640u);
  EXPECT_EQ(entries_of(dir), std::vector<std::string>{"settings.json"});
}

// create_temp fails with ENOSPC here, not EACCES: without permission for a temporary the save
// falls back to rewriting in place and succeeds, as a later test shows.
INSTANTIATE_TEST_SUITE_P(EveryStep, AtomicFileFailure,
                         ::testing::Values(FailedStep{FileStep::create_temp, ENOSPC},
                                           FailedStep{FileStep::write, ENOSPC},  // torn half-way
                                           FailedStep{FileStep::sync, EIO}, FailedStep{FileStep::rename, EIO}));

TEST_F(AtomicFile, KeepsTheModeAndOwnerOfTheFileItReplaces) {
  const fs::path file = dir / "f";
  write_file(file, "old");
  ::chmod(file.c_str(), 0604);
  // Giving a file away needs privilege, so the owner is checked only where this call worked.
  const bool can_chown = ::chown(file.c_str(), 1234, 4321) == 0;
  const ino_t before = inode_of(file);

  ASSERT_TRUE(write_file_atomic(file, "new"));
  EXPECT_EQ(read_file(file), "new");
  EXPECT_NE(inode_of(file), before);  // replaced by rename, not rewritten
  EXPECT_EQ(mode_of(file), 0604u);
  if (can_chown) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
}

TEST_F(AtomicFile, NewFileModeFollowsTheUmaskAndAnExactModeIsKeptExactly) {
  fs::create_directories(dir);
  // The umask belongs to the whole process, so it is fixed for this save and put back right after:
  // 0666 without the bits of 022 is 0644.
  const mode_t mask = ::umask(022);
  AtomicWriteOptions options;
  options.new_file_mode = 0666;
  ASSERT_TRUE(write_file_atomic(dir / "new", "x", options));
  ::umask(mask);
  EXPECT_EQ(mode_of(dir / "new"), 0644u);

  write_file(dir / "secret", "old");
  ::chmod((dir / "secret").c_str(), 0644);
  AtomicWriteOptions exact;
  // An exact mode wins over the old file's: 0644 before the save, 0600 after it.
  exact.exact_mode = 0600;
  ASSERT_TRUE(write_file_atomic(dir / "secret", "new", exact));
  EXPECT_EQ(mode_of(dir / "secret"), 0600u);
}

TEST_F(AtomicFile, WritesThroughASymbolicLinkToItsTarget) {
  write_file(dir / "real" / "target.json", "old");
  fs::create_directories(dir / "links");
  // The target is relative to the link's own folder, so it means links/../real/target.json, not a
  // path from the working folder.
  fs::create_symlink("../real/target.json", dir / "links" / "link.json");

  ASSERT_TRUE(write_file_atomic(dir / "links" / "link.json", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "links" / "link.json"));
  EXPECT_EQ(read_file(dir / "real" / "target.json"), "new");
  EXPECT_EQ(entries_of(dir / "links"), std::vector<std::string>{"link.json"});
  EXPECT_EQ(entries_of(dir / "real"), std::vector<std::string>{"target.json"});
}

TEST_F(AtomicFile, AFileWithSeveralLinksIsRewrittenInPlaceSoEveryNameSeesIt) {
  // Longer than the new text, so old bytes left behind the new ones would show in the comparison.
  write_file(dir / "a", "old content that is longer");
  // Renaming a new file over a would leave b on the old inode with the old content, which is why a
  // second link calls for a rewrite in place.
  fs::create_hard_link(dir / "a", dir / "b");
  const ino_t before = inode_of(dir / "a");

  ASSERT_TRUE(write_file_atomic(dir / "a", "new"));
  EXPECT_EQ(read_file(dir / "b"), "new");
  EXPECT_EQ(inode_of(dir / "a"), before);
  EXPECT_EQ(fs::hard_link_count(dir / "a"), 2u);
}

TEST_F(AtomicFile, WithoutATemporaryFileTheFileIsRewrittenInPlace) {
  write_file(dir / "f", "old content that is longer");
  const ino_t before = inode_of(dir / "f");
  fail_step(FileStep::create_temp, EACCES);

  ASSERT_TRUE(write_file_atomic(dir / "f", "new"));
  EXPECT_EQ(read_file(dir / "f"), "new");
  EXPECT_EQ(inode_of(dir / "f"), before);

  // Any other reason to have no temporary file fails the write instead.
  fail_step(FileStep::create_temp, ENOSPC);
  EXPECT_FALSE(write_file_atomic(dir / "f", "newer"));
  EXPECT_EQ(read_file(dir / "f"), "new");
}

TEST_F(AtomicFile, KeepsABadFileAsideReadableByTheUserOnly) {
  write_file(dir / "settings.json", "{ torn");
  ::chmod((dir / "settings.json").c_str(), 0644);

  auto first = keep_bad_file_aside(dir / "settings.json");
  auto second = keep_bad_file_aside(dir / "settings.json");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);  // a copy never replaces an earlier one
  for (const auto& copy : {*first, *second}) {
    EXPECT_TRUE(copy.filename().string().starts_with("settings.json.bad-")) << copy;
    EXPECT_EQ(read_file(copy), "{ torn");
    EXPECT_EQ(mode_of(copy), 0600u);
  }
  EXPECT_EQ(read_file(dir / "settings.json"), "{ torn");

  // A copy cut short is removed, not left as a torn copy.
  fail_step(FileStep::write, ENOSPC);
  EXPECT_FALSE(keep_bad_file_aside(dir / "settings.json"));
  // The original and the two earlier copies; the failed third adds nothing.
  EXPECT_EQ(entries_of(dir).size(), 3u);
}

// A real full disk: a small tmpfs, where mounting is allowed.
class FullDisk : public AtomicFile {
 protected:
  // Skipping in SetUp also keeps the test body from running, so fill is not called without the
  // small disk.
  void SetUp() override {
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs mount here";
  }
  void fill() { disk.fill(); }
  // Set up after the base's dir, which it needs, and destroyed before the base's tmp, so the disk
  // goes before the folder around it.
  testing::SmallDisk disk{dir, "256k"};
};

TEST_F(FullDisk, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
  const std::string old(20000, 'o');
  write_file(dir / "a", old);
  fs::create_hard_link(dir / "a", dir / "linked");
  write_file(dir / "single", old);
  fill();

  const std::string bigger(60000, 'n');
  auto replaced = write_file_atomic(dir / "single", bigger);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), os_error_text(ENOSPC));
  EXPECT_EQ(read_file(dir / "single"), old);

  // There is no separate temporary to throw away here: growing the file from 20000 to 60000 bytes
  // must fail with the old content still whole, read through the other name.
  auto in_place = write_file_atomic(dir / "a", bigger);  // several links: written in place
  ASSERT_FALSE(in_place);
  EXPECT_EQ(in_place.error(), os_error_text(ENOSPC));
  EXPECT_EQ(read_file(dir / "linked"), old);
  EXPECT_EQ(entries_of(dir), (std::vector<std::string>{"a", "filler", "linked", "single"}));
}

}  // namespace
}  // namespace varnolt
