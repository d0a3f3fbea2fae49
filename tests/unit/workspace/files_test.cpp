/*
 * Exercises the workspace's file commands (listing, reading, writing, creating, renaming,
 * trashing, opening) on real files in temporary folders and compares their error texts. Commands
 * that take a target run with the local one or with a fake WSL distribution whose root is an
 * ordinary folder, so a result can be checked from both sides. Some tests change state of the
 * whole process, such as the working folder or a fault hook, and put it back before they end. The
 * trash and launch tests use a home shared by the process, so launches are counted from where each
 * test began.
 */
#include "workspace/files.hpp"

#include <dirent.h>
#include <gio/gio.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/fake_wsl.hpp"
#include "support/process_home.hpp"
#include "support/temp_home.hpp"
#include "sys/atomic_file.hpp"
#include "sys/fs_ops.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::FakeWsl;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempHome;

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the caller's next line. An existing file is emptied first.
void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A missing file gives "" just as an empty one does, so a test that cares about the difference
// must check existence too.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

class FilesTest : public ::testing::Test {
 protected:
  TempHome home;
  TempDir dir;
  // The commands take strings rather than fs::path, and absolute ones; this builds both in one
  // step.
  std::string at(const std::string& name) const { return (dir.path() / name).string(); }
};

// --- listing ---

struct SortCase {
  const char* what;
  std::vector<DirEntry> in;
  std::vector<std::string> expected;
};

TEST(DirEntrySort, FoldersFirstThenLowerCaseBytesStable) {
  // The path repeats the name because the order under test depends on the name and the kind alone.
  auto f = [](const char* n) { return DirEntry{n, n, false}; };
  auto d = [](const char* n) { return DirEntry{n, n, true}; };
  // Keys are compared byte by byte after lower-casing. In the collation case "1" (0x31) comes
  // before "_x" (0x5F), and "B" goes last because it counts as "b" (0x62); as a capital (0x42) it
  // would come before "_x". Accented letters start at 0xC3 in UTF-8, above "z" (0x7A).
  const SortCase cases[] = {
      {"folders first, equal lower-case names keep their order",
       {f("b"), f("A"), f("a"), d("B")},
       {"B", "A", "a", "b"}},
      {"the same, listed the other way", {f("a"), d("B"), f("A"), f("b")}, {"B", "a", "A", "b"}},
      {"a proper prefix first", {f("ab"), f("a")}, {"a", "ab"}},
      {"case ignored", {f("Z"), f("a")}, {"a", "Z"}},
      {"\xC3\x89 after every ASCII letter",
       {f("\xC3\x89t\xC3\xA9"), f("zz"), f("Zebra")},
       {"Zebra", "zz", "\xC3\x89t\xC3\xA9"}},
      {"bytes, not locale collation", {f("_x"), f("B"), f("1")}, {"1", "_x", "B"}},
      {"full lower case of \xC4\xB0 is i + U+0307", {f("\xC4\xB0"), f("ij"), f("i")}, {"i", "ij", "\xC4\xB0"}},
      {"empty", {}, {}},
  };
  // Each case is copied, since the sort works in place and the table is const.
  for (auto c : cases) {
    sort_dir_entries(c.in);
    EXPECT_EQ(names(c.in), c.expected) << c.what;
  }
}

TEST_F(FilesTest, ListsRealEntriesSortedWithTheirKinds) {
  write(dir / "b", "");
  write(dir / "A", "");
  write(dir / "a", "");
  fs::create_directory(dir / "B");
  fs::create_directory(dir / ".hidden");
  // The two links differ in what they lead to: one reaches a folder and must be listed among the
  // folders, the other reaches nothing and must still be listed, as a file.
  fs::create_symlink("B", dir / "link-to-folder");
  fs::create_symlink("nowhere", dir / "broken-link");

  // The order the file system gives, for the entries whose keys are equal.
  std::vector<std::string> fs_order;
  // "A" and "a" have the same key, so a stable sort leaves them as the directory gave them. That
  // order belongs to the file system, so it is read here rather than written into the test.
  DIR* raw = ::opendir(dir.path().c_str());
  while (dirent* e = ::readdir(raw))
    if (std::string_view(e->d_name) == "A" || std::string_view(e->d_name) == "a") fs_order.push_back(e->d_name);
  ::closedir(raw);

  auto listed = read_dir(dir.path().string(), Target::local());
  ASSERT_TRUE(listed) << listed.error();
  // Folders come first, by ".", "b" and "l"; then the two files with the key "a"; then "b" before
  // "broken-link", being a prefix of it.
  std::vector<std::string> expected = {".hidden", "B", "link-to-folder", fs_order[0], fs_order[1], "b", "broken-link"};
  EXPECT_EQ(names(*listed), expected);
  for (const auto& e : *listed) {
    EXPECT_EQ(e.path, at(e.name));
    EXPECT_EQ(e.is_dir, e.name == "B" || e.name == ".hidden" || e.name == "link-to-folder") << e.name;
  }
  // Index 1 is "B" in the order checked above. The whole text is compared, so the key names and
  // their order are part of what is fixed here.
  Json json = (*listed)[1];
  EXPECT_EQ(json.dump(), R"({"name":"B","path":")" + at("B") + R"(","is_dir":true})");
}

TEST_F(FilesTest, ListingEdgeCases) {
  fs::create_directory(dir / "empty");
  auto empty = read_dir(at("empty"), Target::local());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // A final "/" on the folder is accepted and does not change the outcome.
  auto slash = read_dir(at("empty") + "/", Target::local());
  ASSERT_TRUE(slash);

  write(dir / "file", "x");
  EXPECT_EQ(read_dir(at("file"), Target::local()).error(), "Not a directory");
  EXPECT_EQ(read_dir(at("missing"), Target::local()).error(), "No such file or directory");

  // A name that is not UTF-8 is shown with a replacement character.
  write(dir / "empty" / "bad\xFFname", "");
  auto bad = read_dir(at("empty"), Target::local());
  ASSERT_TRUE(bad);
  ASSERT_EQ(bad->size(), 1u);
  // The single byte FF becomes EF BF BD, the UTF-8 form of U+FFFD. The path gets the same
  // replacement, so it matches the name shown and no longer the bytes on disk.
  EXPECT_EQ((*bad)[0].name, "bad\xEF\xBF\xBDname");
  EXPECT_EQ((*bad)[0].path, at("empty") + "/bad\xEF\xBF\xBDname");
}

TEST_F(FilesTest, WslListingGivesLinuxPaths) {
  FakeWsl wsl;
  // The root is a folder of the host that stands for "/" in the distribution: what is created
  // below it here is seen by the commands under its Linux path.
  auto root = wsl.add_distro("Ubuntu");
  fs::create_directories(root / "home/u/sub");
  write(root / "home/u/x", "");
  auto listed = read_dir("/home/u", Target::wsl("Ubuntu"));
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].path, "/home/u/sub");
  EXPECT_TRUE((*listed)[0].is_dir);
  EXPECT_EQ((*listed)[1].path, "/home/u/x");

  // At the root the separator must not be doubled: the entry is "/home", not "//home".
  auto top = read_dir("/", Target::wsl("Ubuntu"));
  ASSERT_TRUE(top) << top.error();
  ASSERT_EQ(top->size(), 1u);
  EXPECT_EQ((*top)[0].path, "/home");

  EXPECT_EQ(read_dir("/home", Target::wsl("Missing")).error(), "No such file or directory");

  // The WSL folder opener lists a share path with the local target: paths stay in share form.
  auto share = read_dir(R"(\\wsl.localhost\Ubuntu\home\u)", Target::local());
  ASSERT_TRUE(share) << share.error();
  ASSERT_EQ(share->size(), 2u);
  EXPECT_EQ((*share)[0].path, R"(\\wsl.localhost\Ubuntu\home\u\sub)");
  EXPECT_EQ((*share)[1].path, R"(\\wsl.localhost\Ubuntu\home\u\x)");
}

TEST_F(FilesTest, SharePathsWithoutAWslRootNameNoFileAndCreateNothing) {
  ScopedEnv env;
  env.unset("VARNOLT_WSL_ROOT");
  // Were a share path taken as a relative name, these would land in the working folder.
  char old_cwd[4096];
  ASSERT_TRUE(::getcwd(old_cwd, sizeof old_cwd));
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  const Target wsl = Target::wsl("Ubuntu");
  // The checks up to the second chdir are EXPECTs on purpose: an ASSERT would leave the test at
  // once, with the process still in the temporary folder for the tests that follow.
  EXPECT_EQ(read_dir("/home", wsl).error(), "No such file or directory");
  EXPECT_EQ(create_file("/home/x.txt", wsl).error(), "No such file or directory");
  EXPECT_EQ(create_dir("/home/d", wsl).error(), "No such file or directory");
  EXPECT_EQ(write_file("/home/w.txt", "x", wsl).error(), "No such file or directory");
  EXPECT_EQ(write_file(R"(\\wsl.localhost\Ubuntu\w.txt)", "x", Target::local()).error(), "No such file or directory");
  // Linux hosts often have this very path, so a read that dropped the distribution could succeed
  // with the host's file.
  EXPECT_FALSE(read_file("/etc/hostname", wsl));
  ASSERT_EQ(::chdir(old_cwd), 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// --- reading ---

TEST_F(FilesTest, ReadFileLimitsAndTexts) {
  // The limit is inclusive: a file of exactly kMaxReadableFileSize bytes is read, and one byte
  // more is refused.
  write(dir / "exact", std::string(kMaxReadableFileSize, 'a'));
  write(dir / "over", std::string(kMaxReadableFileSize + 1, 'a'));
  write(dir / "binary", "ok\xFF\xFE");
  // The byte order mark and the CRLF endings must come back untouched; were they normalised on
  // reading, saving the text again would change lines nobody edited.
  write(dir / "bom-crlf", "\xEF\xBB\xBFline\r\nnext\r\n");
  fs::create_directory(dir / "folder");

  auto exact = read_file(at("exact"), Target::local());
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), kMaxReadableFileSize);
  EXPECT_EQ(read_file(at("over"), Target::local()).error(), "Fichier trop volumineux (> 2 Mo)");
  EXPECT_EQ(read_file(at("binary"), Target::local()).error(), "Fichier non affichable (binaire ?)");
  EXPECT_EQ(read_file(at("folder"), Target::local()).error(), "Fichier non affichable (binaire ?)");
  EXPECT_EQ(read_file(at("missing"), Target::local()).error(), "No such file or directory");
  EXPECT_EQ(read_file(at("bom-crlf"), Target::local()).value(), "\xEF\xBB\xBFline\r\nnext\r\n");
}

TEST_F(FilesTest, ReadFileNeverWaitsOnAFifoOrADevice) {
  // Nobody opens the other end of this FIFO, so the refusal has to come from the kind of file, not
  // from trying to read it.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  // Opening a FIFO without a writer, or reading /dev/zero, would never return.
  EXPECT_EQ(read_file(at("fifo"), Target::local()).error(), "Fichier non affichable (binaire ?)");
  EXPECT_EQ(read_file("/dev/zero", Target::local()).error(), "Fichier non affichable (binaire ?)");
}

TEST(ImageMediaType, TheFirstBytesTellTheImageKind) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes: as a plain literal the RIFF case would end after "\x10",
  // five bytes in. RIFF alone does not decide either, since the WAVE case starts with the same
  // eight bytes and differs only after them.
  const std::pair<std::string, std::string_view> cases[] = {
      {"\x89PNG\r\n\x1A\n....", "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"GIF89a..", "image/gif"},
      {"GIF87a..", "image/gif"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"BM" + std::string(12, '\0'), "image/bmp"},
      {"\0\0\x01\0\x01\0"s, "image/x-icon"},
      {"\x89PNG", ""},                  // cut short
      {"RIFF\x10\0\0\0WAVEfmt "s, ""},  // a sound
      {"BM", ""},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", ""},  // text, for the editor
      {"", ""},
  };
  for (const auto& [bytes, type] : cases) EXPECT_EQ(image_media_type(bytes), type) << bytes;
}

TEST_F(FilesTest, ReadImageGivesADataUrlOfItsOwnTypeWithinItsLimit) {
  // Ten bytes: the eight of the PNG signature and "xy". Base64 turns them into 16 characters, the
  // last two being "=" because one byte is left over after three groups of three.
  write(dir / "a.png", "\x89PNG\r\n\x1A\nxy");
  // The content decides, not the extension: a ".png" holding text is refused.
  write(dir / "text.png", "not a picture");
  // With its three signature bytes this file is three bytes over the image limit, which is
  // separate from the one for text and has its own message.
  write(dir / "big.jpg", "\xFF\xD8\xFF" + std::string(kMaxImageFileSize, 'a'));
  EXPECT_EQ(read_image(at("a.png"), Target::local()).value(), "data:image/png;base64,iVBORw0KGgp4eQ==");
  EXPECT_EQ(read_image(at("text.png"), Target::local()).error(), "Fichier non affichable (binaire ?)");
  EXPECT_EQ(read_image(at("big.jpg"), Target::local()).error(), "Image trop volumineuse (> 20 Mo)");
  EXPECT_EQ(read_image(at("missing.png"), Target::local()).error(), "No such file or directory");
  // An image path must not block on a FIFO any more than a text path does.
  ASSERT_EQ(::mkfifo(at("fifo.png").c_str(), 0600), 0);
  EXPECT_EQ(read_image(at("fifo.png"), Target::local()).error(), "Fichier non affichable (binaire ?)");
}

// --- writing ---

TEST_F(FilesTest, WriteFileReplacesTheContentAsReceived) {
  ASSERT_TRUE(write_file(at("new.txt"), "a\r\nb", Target::local()));
  EXPECT_EQ(slurp(dir / "new.txt"), "a\r\nb");
  ASSERT_TRUE(write_file(at("new.txt"), "", Target::local()));
  EXPECT_EQ(slurp(dir / "new.txt"), "");
  // Saving does not make missing parent folders, unlike create_file, and leaves nothing behind
  // when it fails.
  EXPECT_EQ(write_file(at("no/parent.txt"), "x", Target::local()).error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST_F(FilesTest, WriteFileKeepsModeAndWritesThroughALink) {
  write(dir / "real.txt", "old");
  ::chmod(at("real.txt").c_str(), 0640);
  // A save that renamed a new file over the path would replace the link and leave real.txt with
  // its old text, so the link, the target's content and the target's mode are each checked below.
  fs::create_symlink("real.txt", dir / "link.txt");
  ASSERT_TRUE(write_file(at("link.txt"), "new", Target::local()));
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(slurp(dir / "real.txt"), "new");
  struct stat st {};
  ASSERT_EQ(::stat(at("real.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FilesTest, AFailedWriteLeavesTheOldFileWhole) {
  write(dir / "keep.txt", "precious content");
  // The hook is asked at each step of a save and returns an errno value, or 0 to let the step go
  // on. Here the write itself fails as on a full disk, while the other steps run normally.
  set_file_fault_for_tests([](FileStep step, const fs::path&) { return step == FileStep::write ? ENOSPC : 0; });
  auto written = write_file(at("keep.txt"), "half", Target::local());
  // The hook is global, so it is removed before the checks; the failed result is kept in a
  // variable for them.
  set_file_fault_for_tests(nullptr);
  EXPECT_EQ(written.error(), "No space left on device");
  EXPECT_EQ(slurp(dir / "keep.txt"), "precious content");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temporary left
}

TEST_F(FilesTest, WriteFileRefusesAFifoOrADeviceInsteadOfWaitingForAReader) {
  // Opening a FIFO for writing waits until a reader comes, and none does here.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  EXPECT_EQ(write_file(at("fifo"), "x", Target::local()).error(), kNotARegularFile);
  EXPECT_EQ(write_file("/dev/null", "x", Target::local()).error(), kNotARegularFile);
  struct stat st {};
  ASSERT_EQ(::stat(at("fifo").c_str(), &st), 0);
  // It must still be a FIFO: a save that renamed a temporary over the path would have put a
  // regular file in its place.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  fs::create_directory(dir / "folder");
  EXPECT_EQ(write_file(at("folder"), "x", Target::local()).error(), "Is a directory");
}

// The saving user is "nobody" here when the tests run as root (root may write anything); the
// outcome of each write comes back through a pipe.
struct WriteOutcome {
  std::string error;  // empty: written
};

// Runs the writes in a forked child, because a process that gives up root this way cannot take it
// back and the other tests still need it. The child sends one line per write, empty for a success.
// An empty vector means that the child could not be set up, so callers check the size first.
std::vector<WriteOutcome> write_as_nobody(const std::vector<std::pair<std::string, std::string>>& writes) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // The groups must go before the user: once setuid has dropped root, the process may no longer
    // change them. Status 2 tells the parent that no write was tried.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    std::string report;
    for (const auto& [path, content] : writes) {
      auto written = write_file(path, content, Target::local());
      report += (written ? std::string() : written.error()) + '\n';
    }
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[4096];
  // Reading goes on until the child's end is closed, which is why the parent closed its own copy
  // first. It also comes before waitpid: a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::vector<WriteOutcome> out;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return out;
  // Each newline ends one outcome. "Permission denied\n\n\n" has them at 17, 18 and 19 and gives
  // three outcomes: the message, then two empty ones.
  for (std::size_t at = 0, nl; (nl = report.find('\n', at)) != std::string::npos; at = nl + 1)
    out.push_back({report.substr(at, nl - at)});
  return out;
}

TEST_F(FilesTest, AFileTheSaverMayNotWriteIsRefusedAndAnotherUsersFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  // A folder that nobody may write into, holding nobody's read-only file, nobody's own file and
  // a file of root's that anybody may write.
  const fs::path folder = dir / "nobodys";
  // The temporary folder above it is opened to 0755 as well, because user 65534 has to pass
  // through it to reach this one.
  fs::create_directory(folder);
  ::chmod(dir.path().c_str(), 0755);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  struct File {
    const char* name;
    uid_t owner;
    mode_t mode;
  };
  // The modes are set with chmod after creation, so the umask has no say in them.
  for (const File& f : {File{"read-only.txt", 65534, 0444}, File{"own.txt", 65534, 0644}, File{"roots.txt", 0, 0666}}) {
    write(folder / f.name, "old");
    ASSERT_EQ(::chown((folder / f.name).c_str(), f.owner, f.owner), 0);
    ASSERT_EQ(::chmod((folder / f.name).c_str(), f.mode), 0);
  }
  struct stat before {};
  ::stat((folder / "roots.txt").c_str(), &before);

  auto outcomes = write_as_nobody({{(folder / "read-only.txt").string(), "new"},
                                   {(folder / "own.txt").string(), "new"},
                                   {(folder / "roots.txt").string(), "new"}});
  ASSERT_EQ(outcomes.size(), 3u);
  // The folder belongs to the saver, so a temporary renamed over the file would have succeeded.
  // The refusal shows that the file's own mode is respected.
  EXPECT_EQ(outcomes[0].error, "Permission denied");
  EXPECT_EQ(slurp(folder / "read-only.txt"), "old");
  EXPECT_EQ(outcomes[1].error, "");
  EXPECT_EQ(slurp(folder / "own.txt"), "new");
  EXPECT_EQ(outcomes[2].error, "");
  EXPECT_EQ(slurp(folder / "roots.txt"), "new");
  // A replaced file would be a new inode owned by user 65534. The same inode, owner, group and
  // mode together show that root's file was kept.
  struct stat after {};
  ::stat((folder / "roots.txt").c_str(), &after);
  EXPECT_EQ(after.st_uid, 0u);  // not handed over to the saver
  EXPECT_EQ(after.st_gid, 0u);
  EXPECT_EQ(after.st_ino, before.st_ino);  // written in place
  EXPECT_EQ(after.st_mode & 07777, 0666u);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"own.txt", "read-only.txt", "roots.txt"}));  // no temporary
}

// --- paths the page never sends ---

TEST_F(FilesTest, RelativePathsAndPathsHoldingNulAreRefusedByEveryFileCommand) {
  // Relative paths used to be read against the program's own working folder: trash_path(".")
  // moved it to the trash. A NUL byte cut the path short: "/etc/hostname\0.txt" read /etc/hostname.
  char old_cwd[4096];
  ASSERT_TRUE(::getcwd(old_cwd, sizeof old_cwd));
  fs::create_directory(dir / "cwd");
  write(dir / "cwd" / "a.txt", "inside");
  ASSERT_EQ(::chdir((dir / "cwd").c_str()), 0);
  // The NUL is added as a string of length one; inside a single literal it would end the text
  // there.
  const std::string nul = std::string("/etc/hostname") + std::string(1, '\0') + ".txt";
  // A valid destination, so that in "rename_from" the source is the one thing to refuse.
  const std::string absolute = at("elsewhere");
  struct Bad {
    std::string path;
    std::string error;
  };
  // The refusal of a relative path ends with the path itself, so "a.txt" gives the constant
  // followed by "a.txt", and an empty path gives the constant alone.
  for (const Bad& bad :
       {Bad{".", std::string(kRelativePathRefused) + "."}, Bad{"a.txt", std::string(kRelativePathRefused) + "a.txt"},
        Bad{"", kRelativePathRefused}, Bad{nul, kNulInPathRefused}}) {
    for (const Target& target : {Target::local(), Target::wsl("Ubuntu")}) {
      // Drops the value and keeps the error, so that results of different types fit in one list.
      auto status_of = [](const auto& result) { return result ? Status{} : Status(fail(result.error())); };
      std::vector<std::pair<const char*, Status>> calls;
      calls.emplace_back("read_dir", status_of(read_dir(bad.path, target)));
      calls.emplace_back("read_file", status_of(read_file(bad.path, target)));
      calls.emplace_back("read_image", status_of(read_image(bad.path, target)));
      calls.emplace_back("write_file", write_file(bad.path, "x", target));
      calls.emplace_back("create_dir", create_dir(bad.path, target));
      calls.emplace_back("create_file", create_file(bad.path, target));
      calls.emplace_back("rename_from", rename_path(bad.path, absolute, target));
      // The source is absolute but does not exist. The refusal of the destination is still the
      // expected error, so both paths are checked before the disk is looked at.
      calls.emplace_back("rename_to", rename_path(at("missing"), bad.path, target));
      calls.emplace_back("trash_path", trash_path(bad.path, target));
      if (!target.is_wsl()) calls.emplace_back("reveal", reveal_in_explorer(bad.path));
      for (const auto& [name, status] : calls) {
        ASSERT_FALSE(status) << name << " " << bad.path;
        EXPECT_EQ(status.error(), bad.error) << name;
      }
    }
  }
  ASSERT_EQ(::chdir(old_cwd), 0);
  EXPECT_EQ(slurp(dir / "cwd" / "a.txt"), "inside");
  // The working folder still holds its one file: nothing was created in it, and trash_path(".")
  // did not take it away.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "cwd"), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

// --- creating and renaming ---

TEST_F(FilesTest, CreateDirAndFileMakeTheMissingLevels) {
  ASSERT_TRUE(create_dir(at("a/b/c"), Target::local()));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  ASSERT_TRUE(create_file(at("x/y/z.txt"), Target::local()));
  EXPECT_TRUE(fs::is_regular_file(dir / "x/y/z.txt"));
  EXPECT_EQ(fs::file_size(dir / "x/y/z.txt"), 0u);
  write(dir / "plain", "");
  // A level that exists as a plain file cannot be passed through, and the system's own error is
  // returned.
  EXPECT_EQ(create_dir(at("plain/sub"), Target::local()).error(), "Not a directory");
}

TEST_F(FilesTest, CreatingWhereSomethingIsRefused) {
  write(dir / "f", "content");
  fs::create_directory(dir / "d");
  // The kind of what is in the way does not matter: a file blocks a folder and a folder blocks a
  // file, with the same message.
  for (const char* name : {"f", "d"}) {
    EXPECT_EQ(create_dir(at(name), Target::local()).error(), "Un élément porte déjà ce nom.") << name;
    EXPECT_EQ(create_file(at(name), Target::local()).error(), "Un élément porte déjà ce nom.") << name;
  }
  EXPECT_EQ(slurp(dir / "f"), "content");
}

TEST_F(FilesTest, CreateFileIsExclusive) {
  // A link whose target does not exist passes the existence check; creating through it would
  // make a file elsewhere, truncating the destination had it appeared meanwhile.
  fs::create_symlink(dir / "elsewhere", dir / "dangling");
  // The link is itself an element with that name, so the answer is the same as for a real file,
  // and its target must not appear.
  EXPECT_EQ(create_file(at("dangling"), Target::local()).error(), "Un élément porte déjà ce nom.");
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  EXPECT_EQ(create_dir(at("dangling"), Target::local()).error(), "Un élément porte déjà ce nom.");
}

TEST_F(FilesTest, RenameMovesAndNeverReplaces) {
  write(dir / "from", "moving");
  ASSERT_TRUE(rename_path(at("from"), at("to"), Target::local()));
  EXPECT_EQ(slurp(dir / "to"), "moving");
  EXPECT_FALSE(fs::exists(dir / "from"));

  write(dir / "other", "stays");
  // After the refusal both files are read again: neither side may have lost its content.
  EXPECT_EQ(rename_path(at("to"), at("other"), Target::local()).error(), "Un élément porte déjà ce nom.");
  EXPECT_EQ(slurp(dir / "other"), "stays");
  EXPECT_EQ(slurp(dir / "to"), "moving");

  // A dangling link passes the check; the rename itself must still refuse to replace it.
  fs::create_symlink("nowhere", dir / "dangling");
  EXPECT_EQ(rename_path(at("to"), at("dangling"), Target::local()).error(), "Un élément porte déjà ce nom.");
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));

  EXPECT_EQ(rename_path(at("missing"), at("target"), Target::local()).error(), "No such file or directory");
}

TEST_F(FilesTest, RenameFallsBackWhereNoReplaceIsUnsupported) {
  // Makes the system's rename without replacement look unsupported, so the other route is taken.
  // That route must still refuse an existing destination and move to a free one.
  set_rename_no_replace_unsupported_for_tests(true);
  write(dir / "one", "1");
  write(dir / "two", "2");
  auto refused = rename_path(at("one"), at("two"), Target::local());
  auto moved = rename_path(at("one"), at("three"), Target::local());
  // The switch is global and goes back before any check; the two results wait in variables.
  set_rename_no_replace_unsupported_for_tests(false);
  EXPECT_EQ(refused.error(), "Un élément porte déjà ce nom.");
  EXPECT_TRUE(moved);
  EXPECT_EQ(slurp(dir / "two"), "2");
  EXPECT_EQ(slurp(dir / "three"), "1");
}

TEST_F(FilesTest, WslTargetsWorkInsideTheDistribution) {
  FakeWsl wsl;
  auto root = wsl.add_distro("Ubuntu");
  const Target ubuntu = Target::wsl("Ubuntu");
  ASSERT_TRUE(create_dir("/home/me/p", ubuntu));
  ASSERT_TRUE(create_file("/home/me/p/a.txt", ubuntu));
  ASSERT_TRUE(write_file("/home/me/p/a.txt", "inside", ubuntu));
  ASSERT_TRUE(rename_path("/home/me/p/a.txt", "/home/me/p/b.txt", ubuntu));
  EXPECT_EQ(read_file("/home/me/p/b.txt", ubuntu).value(), "inside");
  // Reading through the distribution's root shows that the commands reached the real file there,
  // and not merely that they agree with each other.
  EXPECT_EQ(slurp(root / "home/me/p/b.txt"), "inside");
}

// --- trash, reveal, links ---

TEST_F(FilesTest, TrashMovesToTheFreedesktopTrash) {
  // GLib reads the data folder once per process: the trash is under the program's own home.
  fs::path trash = fs::path(g_get_user_data_dir()) / "Trash";
  // The files lie in the data folder, next to the trash, so they share its file system: GIO uses
  // the home trash there, rather than one at the top of another mount.
  fs::path work = fs::path(g_get_user_data_dir()) / "trash-test";
  fs::create_directories(work / "folder/inner");
  write(work / "doomed.txt", "bye");
  write(work / "folder/inner/f", "x");

  ASSERT_TRUE(trash_path((work / "doomed.txt").string(), Target::local()));
  ASSERT_TRUE(trash_path((work / "folder").string(), Target::local()));
  EXPECT_FALSE(fs::exists(work / "doomed.txt"));
  EXPECT_FALSE(fs::exists(work / "folder"));
  // The trash keeps content under files/ and a .trashinfo record under info/. The plain name holds
  // as long as nothing called doomed.txt was trashed there before.
  EXPECT_EQ(slurp(trash / "files/doomed.txt"), "bye");
  EXPECT_TRUE(fs::exists(trash / "files/folder/inner/f"));
  EXPECT_TRUE(fs::exists(trash / "info/doomed.txt.trashinfo"));

  // An empty path names no file; the working folder stays where it is.
  char old_cwd[4096];
  ASSERT_TRUE(::getcwd(old_cwd, sizeof old_cwd));
  fs::create_directories(dir / "cwd");
  ASSERT_EQ(::chdir((dir / "cwd").c_str()), 0);
  // The result is kept until the working folder is restored, and checked after that.
  auto empty = trash_path("", Target::local());
  ASSERT_EQ(::chdir(old_cwd), 0);
  EXPECT_FALSE(empty);
  EXPECT_TRUE(fs::exists(dir / "cwd"));

  auto missing = trash_path((work / "missing").string(), Target::local());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
  // This folder is in the program's data folder, not in the test's own temporary one, so it is
  // removed here.
  fs::remove_all(work);
}

TEST_F(FilesTest, OpenExternalAcceptsOnlyWebLinks) {
  // The prefix must match exactly: capitals in the scheme, a space before it or a single slash are
  // each enough for a refusal.
  for (const char* url : {"HTTP://example.org", "Https://x", "mailto:a@b.c", "file:///etc/passwd", "ftp://x",
                          "javascript:alert(1)", " http://x", "", "http:/x"})
    EXPECT_EQ(open_external(url).error(), "URL non autorisée") << url;
}

TEST_F(FilesTest, OpenExternalHandsTheUrlOverAsOneValue) {
  auto& desktop = testing::process_home();
  // The launch record is shared by the whole process, so the test looks only at what comes after
  // this count.
  std::size_t before = desktop.launches().size();
  // A shell would split this at the spaces and run both the $(...) and the backquoted part. It
  // must reach the opener as one argument, unchanged.
  const std::string tricky = "https://example.org/a b?q=$(touch " + at("pwned") + ")&x=`id`;|";
  auto opened = open_external(tricky);
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(open_external("http://"));
  auto launches = desktop.wait_for_launches(before + 2);
  ASSERT_GE(launches.size(), before + 2);
  // Both launches are looked for anywhere in the new part, since the programs start on their own
  // and may record themselves in either order.
  std::vector<std::vector<std::string>> ours(launches.begin() + static_cast<long>(before), launches.end());
  EXPECT_NE(std::find(ours.begin(), ours.end(), std::vector<std::string>{tricky}), ours.end());
  EXPECT_NE(std::find(ours.begin(), ours.end(), std::vector<std::string>{"http://"}), ours.end());
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST_F(FilesTest, RevealWithoutAFileManagerOpensTheFolder) {
  auto& desktop = testing::process_home();
  fs::create_directory(dir / "shown");
  write(dir / "shown/item.txt", "");
  std::size_t before = desktop.launches().size();
  ASSERT_TRUE(reveal_in_explorer(at("shown")));
  // Waits for the first launch before asking for more, so the folder's own case is recorded first.
  desktop.wait_for_launches(before + 1);
  ASSERT_TRUE(reveal_in_explorer(at("shown/item.txt")));
  ASSERT_TRUE(reveal_in_explorer(at("shown/not-there.txt")));  // still answered, as for a file
  auto launches = desktop.wait_for_launches(before + 3);
  // Exactly three, one for each call: a fallback that opened the folder twice would show here.
  ASSERT_EQ(launches.size(), before + 3);
  // The opener receives the folder (GIO hands a local file's path to it).
  for (std::size_t i = before; i < launches.size(); ++i) EXPECT_EQ(launches[i], std::vector<std::string>{at("shown")});
}

}  // namespace
}  // namespace varnolt
