// The screenshots folder: saving without losing a file, de-duplication by the last shot, the
// listing, clearing, and the confinement of deletion and thumbnails to the folder.
#include "workspace/shots.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "support/fake_clipboard.hpp"
#include "support/temp_home.hpp"
#include "sys/image_codec.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::test_image;

// A size of 0 x 0 means that the bytes could not be decoded, so the size checks in the tests fail
// without a separate error value.
struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

Decoded decode_bytes(const std::string& bytes) {
  Decoded out;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  // Both steps have to succeed: writing can accept the bytes so far, and closing then reports an
  // image that ends too early.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
    out.width = gdk_pixbuf_get_width(p);
    out.height = gdk_pixbuf_get_height(p);
    // The pixels are copied into the result because the pixbuf is owned by the loader and goes
    // away with it below.
    out.rgba = rgba_from_rows(gdk_pixbuf_read_pixels(p), out.width, out.height, gdk_pixbuf_get_rowstride(p),
                              gdk_pixbuf_get_n_channels(p));
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return out;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& p, const std::string& text) {
  // Creates the missing parents, so a test can name a file in a folder that does not exist yet.
  // The stream is a temporary and is closed at the end of its statement, before the test goes on.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

void set_mtime(const fs::path& p, std::int64_t sec, long nsec) {
  // Sets access and modification time to the same moment. Links are not followed, so the time of a
  // link itself would change and not that of its target.
  timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  // With the error code a missing folder yields an empty set instead of an exception.
  for (auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
  return out;
}

// Each test gets its own temporary folder and an empty last-shot slot. Neither config() nor
// shots() exists at the start, so the first save has to create both.
class ShotsTest : public ::testing::Test {
 protected:
  fs::path config() const { return dir.path() / "config"; }
  fs::path shots() const { return dir.path() / "config" / "shots"; }
  fs::path shot(std::uint64_t ms) const { return shots() / ("shot-" + std::to_string(ms) + ".png"); }

  testing::TempDir dir;
  LastShotSlot last;
};

TEST_F(ShotsTest, SavesTheImageAsAPngNamedAfterTheMillisecond) {
  auto image = test_image(4, 3, 1);
  // The boolean asks for a check that the file of the last shot still exists. The slot is empty
  // here, so there is nothing to check and the image is written.
  auto saved = save_clipboard_shot_at(config(), last, image, true, 1700000000123);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->newly_written);
  EXPECT_EQ(saved->path, shot(1700000000123).string());
  Decoded png = decode_bytes(read_all(saved->path));
  EXPECT_EQ(png.width, 4);
  EXPECT_EQ(png.height, 3);
  EXPECT_EQ(png.rgba, image.rgba);
  // Nothing but the shot is left in the folder (no temporary file).
  EXPECT_EQ(names_in(shots()), std::set<std::string>{"shot-1700000000123.png"});
  auto stored = last.copy();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->path, saved->path);
  // The stored hash covers the pixel bytes without width and height, which is what the later
  // comparison of shots relies on.
  EXPECT_EQ(stored->hash, image_hash(image.rgba));
}

TEST_F(ShotsTest, UsesTheClockWhenNoTimeIsGiven) {
  auto saved = save_clipboard_shot(config(), last, test_image(2, 2, 1), false);
  ASSERT_TRUE(saved);
  std::string name = fs::path(saved->path).filename().string();
  // The clock is read after the save, so the time in the name cannot be later than this one unless
  // the clock is set back in between.
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count();
  ASSERT_TRUE(name.starts_with("shot-") && name.ends_with(".png")) << name;
  // "shot-" takes 5 characters and ".png" 4, so the digits are the size minus 9: in shot-5000.png,
  // 13 - 9 = 4 digits from index 5.
  std::uint64_t ms = std::stoull(name.substr(5, name.size() - 9));
  EXPECT_LE(ms, std::uint64_t(now));
  EXPECT_GT(ms, std::uint64_t(now) - 60'000);
}

TEST_F(ShotsTest, SameMillisecondTakesTheNextFreeName) {
  const std::uint64_t ms = 5000;
  // Occupies 5001 in advance, so the second save has to pass over both 5000 and 5001.
  write_text(shot(ms + 1), "older file");
  auto first = save_clipboard_shot_at(config(), last, test_image(2, 2, 1), false, ms);
  // The pixels differ from the first image; the same ones would be answered with the first path
  // and no second name would be needed.
  auto second = save_clipboard_shot_at(config(), last, test_image(2, 2, 2), false, ms);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->path, shot(ms).string());
  EXPECT_EQ(second->path, shot(ms + 2).string());  // ms + 1 was taken
  // A taken name must be skipped and never overwritten, whoever created the file.
  EXPECT_EQ(read_all(shot(ms + 1)), "older file");
  EXPECT_EQ(decode_bytes(read_all(shot(ms))).rgba, test_image(2, 2, 1).rgba);
  EXPECT_EQ(decode_bytes(read_all(shot(ms + 2))).rgba, test_image(2, 2, 2).rgba);
  EXPECT_EQ(last.copy()->path, shot(ms + 2).string());
}

TEST_F(ShotsTest, TheLastImageIsNotWrittenTwice) {
  auto image = test_image(3, 3, 9);
  auto first = save_clipboard_shot_at(config(), last, image, false, 100);
  // The later times 200 and 300 would show up as new names if the image were written again.
  auto again = save_clipboard_shot_at(config(), last, image, false, 200);
  auto checked = save_clipboard_shot_at(config(), last, image, true, 300);
  ASSERT_TRUE(first && again && checked);
  EXPECT_FALSE(again->newly_written);
  EXPECT_FALSE(checked->newly_written);
  EXPECT_EQ(again->path, first->path);
  EXPECT_EQ(checked->path, first->path);
  // Same bytes in another shape count as the same image.
  ClipboardImage reshaped = image;
  // 3 x 3 and 9 x 1 are both 9 pixels or 36 bytes, so the buffer still fits the new shape and the
  // hash is unchanged.
  reshaped.width = 9;
  reshaped.height = 1;
  auto same = save_clipboard_shot_at(config(), last, reshaped, false, 400);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->newly_written);
  EXPECT_EQ(names_in(shots()).size(), 1u);
}

TEST_F(ShotsTest, ADeletedShotIsWrittenAgainOnlyWhenTheFileIsChecked) {
  auto image = test_image(3, 3, 9);
  auto first = save_clipboard_shot_at(config(), last, image, false, 100);
  ASSERT_TRUE(first);
  fs::remove(first->path);
  // Without the check the slot alone decides, so the answer is the path of a file that no longer
  // exists. A caller that needs the file has to pass true.
  auto unchecked = save_clipboard_shot_at(config(), last, image, false, 200);
  ASSERT_TRUE(unchecked);
  EXPECT_FALSE(unchecked->newly_written);
  EXPECT_EQ(unchecked->path, first->path);
  EXPECT_TRUE(names_in(shots()).empty());

  auto checked = save_clipboard_shot_at(config(), last, image, true, 300);
  ASSERT_TRUE(checked);
  EXPECT_TRUE(checked->newly_written);
  EXPECT_EQ(checked->path, shot(300).string());
  EXPECT_TRUE(fs::exists(shot(300)));
  // The slot moves on to the new file, otherwise the next checked save would find the old path
  // missing and write once more.
  EXPECT_EQ(last.copy()->path, shot(300).string());
}

TEST_F(ShotsTest, ChecksTheBufferAgainstTheSize) {
  // A 10 x 10 image needs 10 * 10 * 4 = 400 bytes. The last case needs the wide arithmetic: (2^31
  // - 1)^2 * 4 is just below 2^64, but in 32 bits it would wrap to 4 and the 64 bytes given would
  // seem enough.
  struct Case {
    int width, height;
    std::size_t bytes;
    bool ok;
  } cases[] = {
      {10, 10, 399, false},
      {10, 10, 400, true},
      {10, 10, 401, true},  // the surplus is ignored
      {-1, 2, 64, false},   // read as 4294967295 wide
      {0x7fffffff, 0x7fffffff, 64, false},
  };
  std::uint64_t ms = 1000;
  for (const auto& c : cases) {
    ClipboardImage image;
    image.width = c.width;
    image.height = c.height;
    // The fill value follows the counter so that no image equals the last one, which would be
    // answered without writing. The cast wraps, so 1000 fills with 232.
    image.rgba.assign(c.bytes, std::uint8_t(ms));  // a new image each time
    // The counter is raised before the call, so afterwards ms names the file and ms - 1 is the
    // fill value.
    auto saved = save_clipboard_shot_at(config(), last, image, false, ++ms);
    if (c.ok) {
      ASSERT_TRUE(saved) << saved.error();
      Decoded png = decode_bytes(read_all(saved->path));
      EXPECT_EQ(png.width, c.width);
      EXPECT_EQ(png.rgba, std::vector<std::uint8_t>(400, std::uint8_t(ms - 1)));
    } else {
      ASSERT_FALSE(saved) << c.width << "x" << c.height;
      EXPECT_EQ(saved.error(), kBadImageBufferText);
      EXPECT_FALSE(fs::exists(shot(ms)));
    }
  }
  // Two of the cases are accepted, and the refused ones have left nothing behind.
  EXPECT_EQ(names_in(shots()).size(), 2u);
}

TEST_F(ShotsTest, AFailedSaveLeavesTheLastShotAlone) {
  auto good = save_clipboard_shot_at(config(), last, test_image(2, 2, 1), false, 10);
  ASSERT_TRUE(good);
  // No bytes are needed for 0 pixels, so the empty buffer passes the size check and the failure
  // comes at the later encoding step.
  ClipboardImage empty;  // 0 x 0: the encoder refuses it
  auto bad = save_clipboard_shot_at(config(), last, empty, false, 20);
  ASSERT_FALSE(bad);
  // The slot may be set only after the file is in place. Setting it earlier would make a repeat of
  // the failed image look saved, with a path that was never written.
  EXPECT_EQ(last.copy()->path, good->path);
  EXPECT_EQ(names_in(shots()), std::set<std::string>{"shot-10.png"});
}

TEST_F(ShotsTest, AFolderThatCannotBeCreatedIsReported) {
  // With a plain file at this place the shots folder below it cannot be created.
  write_text(config(), "a file where the configuration folder should be");
  auto saved = save_clipboard_shot_at(config(), last, test_image(2, 2, 1), false, 10);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Not a directory");
  EXPECT_FALSE(last.copy());
}

TEST_F(ShotsTest, ListsPngEntriesNewestFirst) {
  write_text(shots() / "shot-1.png", "a");
  write_text(shots() / "SHOT.PNG", "bbb");
  write_text(shots() / "mid.Png", "cc");
  write_text(shots() / "shot.jpg", "x");
  write_text(shots() / "noext", "x");
  write_text(shots() / ".shot-5-1-0.part", "x");
  // The times are set by hand because the files are written within moments of each other. The
  // order newest first also differs from the order of creation.
  set_mtime(shots() / "shot-1.png", 1000, 250'000'000);
  set_mtime(shots() / "SHOT.PNG", 3000, 999'999'999);
  set_mtime(shots() / "mid.Png", 2000, 0);
  auto list = list_shots(config());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "SHOT.PNG");
  // Milliseconds are cut and not rounded: 3000 s and 999999999 ns give 3000999, where rounding
  // would give 3001000.
  EXPECT_EQ(list[0].modified, 3000999u);
  EXPECT_EQ(list[0].size, 3u);
  EXPECT_EQ(list[0].path, (shots() / "SHOT.PNG").string());
  // The extension is matched without regard to case. The .jpg, the name without extension and the
  // .part file are left out of the three entries.
  EXPECT_EQ(list[1].name, "mid.Png");
  EXPECT_EQ(list[2].name, "shot-1.png");
  EXPECT_EQ(list[2].modified, 1000250u);
  // Fixes the names and the order of the JSON fields. The path goes through Json as well, so it is
  // escaped in the same way on both sides.
  EXPECT_EQ(Json(list[2]).dump(),
            "{\"path\":" + Json(list[2].path).dump() + ",\"name\":\"shot-1.png\",\"modified\":1000250,\"size\":1}");
}

TEST_F(ShotsTest, ListingEdgeCases) {
  EXPECT_TRUE(list_shots(config()).empty());  // no folder
  write_text(shots() / "old.png", "x");
  // Five seconds before the epoch cannot be expressed in the unsigned field, so it is expected as
  // 0 and not as a huge wrapped number that would sort first.
  set_mtime(shots() / "old.png", -5, 0);
  // 0xff cannot occur in UTF-8, while file names on Linux may contain it. The entry has to be
  // listed all the same, with a name that can be sent as JSON.
  write_text(shots() / std::string("bad\xff.png"), "x");
  auto list = list_shots(config());
  ASSERT_EQ(list.size(), 2u);
  std::set<std::string> names;
  for (auto& s : list) names.insert(s.name);
  EXPECT_TRUE(names.count("bad\xef\xbf\xbd.png"));  // replacement character
  for (auto& s : list) {
    if (s.name == "old.png") {
      EXPECT_EQ(s.modified, 0u);
    }
  }
}

TEST_F(ShotsTest, ClearRemovesPngFilesAndCountsThem) {
  EXPECT_EQ(clear_shots(config()), 0u);  // no folder
  write_text(shots() / "shot-1.png", "a");
  write_text(shots() / "shot-2.png", "a");
  write_text(shots() / "SHOT.PNG", "a");
  write_text(shots() / "keep.jpg", "a");
  fs::create_directories(shots() / "folder.png");  // cannot be removed as a file
  // The hash 42 belongs to no image; the slot is filled only to see whether clearing touches it.
  LastShot before{42, (shots() / "shot-1.png").string()};
  last.with([&](auto& l) { l = before; });
  // Counts shot-1.png, shot-2.png and SHOT.PNG. The folder with a matching name is neither removed
  // nor counted, and it does not stop the others from going.
  EXPECT_EQ(clear_shots(config()), 3u);
  EXPECT_EQ(names_in(shots()), (std::set<std::string>{"folder.png", "keep.jpg"}));
  // Clearing gets the folder alone and not the slot, so the slot still names a deleted file. A
  // later save notices that only when it is asked to check.
  EXPECT_EQ(last.copy()->path, before.path);
  EXPECT_EQ(clear_shots(config()), 0u);
}

class ShotPathTest : public ShotsTest {
 protected:
  void SetUp() override {
    write_text(shots() / "a.png", "inside");
    write_text(dir.path() / "outside.png", "outside");
    // shots2 begins with the same characters as shots, so a plain comparison of text prefixes
    // would wrongly count it as inside.
    write_text(dir.path() / "config" / "shots2" / "b.png", "sibling");
    // One link lies inside and leads out, the other lies outside and leads in. Where a path ends
    // after following the links decides, not how it is spelled.
    fs::create_symlink(dir.path() / "outside.png", shots() / "link.png");
    fs::create_directory_symlink(shots(), dir.path() / "alias");
  }
};

TEST_F(ShotPathTest, ResolvesOnlyEntriesInsideTheFolder) {
  struct Case {
    std::string path;
    std::string error;  // empty: accepted
  } cases[] = {
      {(shots() / "a.png").string(), ""},
      {(shots() / "." / "a.png").string(), ""},
      {(dir.path() / "alias" / "a.png").string(), ""},  // a link to the folder leads inside
      {(dir.path() / "outside.png").string(), kOutsideShotsText},
      {(shots() / ".." / ".." / "outside.png").string(), kOutsideShotsText},
      {(dir.path() / "config" / "shots2" / "b.png").string(), kOutsideShotsText},
      {(shots() / "link.png").string(), kOutsideShotsText},  // a link that leads out
      {shots().string(), kOutsideShotsText},                 // the folder itself
      {(shots() / "missing.png").string(), "No such file or directory"},
      {"", "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_shot_path(config(), c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(resolved) << c.path << ": " << resolved.error();
      // The accepted spellings all lead to one canonical path, so callers work on the real file
      // and not on the text they were given.
      EXPECT_EQ(*resolved, fs::canonical(shots() / "a.png"));
    } else {
      ASSERT_FALSE(resolved) << c.path;
      EXPECT_EQ(resolved.error(), c.error) << c.path;
    }
  }
}

TEST_F(ShotPathTest, WithoutAFolderNothingResolves) {
  fs::remove_all(shots());
  // The file asked for exists, so the error comes from the missing shots folder, and it differs
  // from the text for a path outside.
  auto resolved = resolve_shot_path(config(), (dir.path() / "outside.png").string());
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error(), "No such file or directory");
}

TEST_F(ShotPathTest, DeleteAndThumbnailRefuseWhatLiesOutside) {
  // The three paths lead to the same outside file: directly, through a link and through parent
  // steps.
  for (const fs::path& p : {dir.path() / "outside.png", shots() / "link.png", shots() / ".." / ".." / "outside.png"}) {
    auto deleted = delete_shot(config(), p.string());
    ASSERT_FALSE(deleted) << p;
    EXPECT_EQ(deleted.error(), kOutsideShotsText);
    auto thumb = shot_thumbnail(config(), p.string());
    ASSERT_FALSE(thumb) << p;
    EXPECT_EQ(thumb.error(), kOutsideShotsText);
  }
  // Neither the target nor the link was removed: a refusal comes before anything is changed.
  EXPECT_EQ(read_all(dir.path() / "outside.png"), "outside");
  EXPECT_TRUE(fs::is_symlink(shots() / "link.png"));
}

TEST_F(ShotPathTest, DeleteRemovesTheShot) {
  ASSERT_TRUE(delete_shot(config(), (shots() / "a.png").string()));
  EXPECT_FALSE(fs::exists(shots() / "a.png"));
  auto again = delete_shot(config(), (shots() / "a.png").string());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "No such file or directory");
  // A folder inside is not removed.
  fs::create_directories(shots() / "sub");
  // The folder lies inside and so passes the confinement. The removal itself refuses it, even
  // though it is empty.
  auto folder = delete_shot(config(), (shots() / "sub").string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(shots() / "sub"));
}

TEST_F(ShotsTest, ThumbnailIsAPngDataUrlFittingTheBox) {
  struct Case {
    int w, h, tw, th;
  } cases[] = {{100, 50, 240, 120}, {1000, 2000, 120, 240}, {2, 2, 240, 240}};
  std::uint64_t ms = 1;
  for (const auto& c : cases) {
    // The counter serves as time and as pattern, so each image gets its own file name and differs
    // from the one before it.
    auto saved = save_clipboard_shot_at(config(), last, test_image(c.w, c.h, std::uint8_t(ms)), false, ms);
    ++ms;
    ASSERT_TRUE(saved);
    auto url = shot_thumbnail(config(), saved->path);
    ASSERT_TRUE(url) << url.error();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_TRUE(url->starts_with(prefix));
    std::string b64 = url->substr(prefix.size());
    // Base64 with padding comes in groups of four characters; a missing "=" would break this.
    EXPECT_EQ(b64.size() % 4, 0u);
    gsize len = 0;
    // The decoder allocates the buffer, so it is copied into a string before g_free releases it.
    guchar* raw = g_base64_decode(b64.c_str(), &len);
    Decoded thumb = decode_bytes(std::string(reinterpret_cast<char*>(raw), len));
    g_free(raw);
    EXPECT_EQ(thumb.width, c.tw);
    EXPECT_EQ(thumb.height, c.th);
  }
  // A uniform image stays uniform once scaled.
  ClipboardImage red;
  red.width = 30;
  red.height = 10;
  // 30 x 10 pixels make 300 rounds of four bytes.
  for (int i = 0; i < 300; ++i) red.rgba.insert(red.rgba.end(), {200, 10, 10, 255});
  auto saved = save_clipboard_shot_at(config(), last, red, false, 99);
  auto url = shot_thumbnail(config(), saved->path);
  ASSERT_TRUE(url);
  gsize len = 0;
  // The prefix "data:image/png;base64," is 22 characters long and is skipped.
  guchar* raw = g_base64_decode(url->c_str() + 22, &len);
  Decoded thumb = decode_bytes(std::string(reinterpret_cast<char*>(raw), len));
  g_free(raw);
  ASSERT_EQ(thumb.width, 240);
  // The ratios are 240 / 30 = 8 and 240 / 10 = 24. The smaller one applies, so the height becomes
  // 10 * 8 = 80.
  ASSERT_EQ(thumb.height, 80);
  // Compares the first pixel, at the corner, where blending with something beyond the edge would
  // change the colour or the alpha.
  EXPECT_EQ(std::vector<std::uint8_t>(thumb.rgba.begin(), thumb.rgba.begin() + 4),
            (std::vector<std::uint8_t>{200, 10, 10, 255}));
}

TEST_F(ShotsTest, ThumbnailOfAFileThatIsNoImageFails) {
  write_text(shots() / "broken.png", "not a picture");
  auto url = shot_thumbnail(config(), (shots() / "broken.png").string());
  ASSERT_FALSE(url);
  EXPECT_FALSE(url.error().empty());
  // The file exists inside the folder, so the failure has to come from decoding and must not be
  // reported as a path outside.
  EXPECT_NE(url.error(), kOutsideShotsText);
}

}  // namespace
}  // namespace varnolt
