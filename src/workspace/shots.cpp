/*
 * Stores clipboard images as PNG files in one folder, and lists, thumbnails and deletes them. A
 * save hashes the pixels and compares the result with the last shot held in memory; only a new
 * image is encoded, written to a hidden temporary file and then given a free shot name, so the
 * listing does not meet a half-written PNG. Paths handed in for deletion or a thumbnail first go
 * through resolve_shot_path, whereas listing and clearing build theirs from the folder's own
 * entries.
 */
#include "workspace/shots.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>

#include "sys/errors.hpp"
#include "sys/image_codec.hpp"
#include "sys/siphash.hpp"
#include "sys/utf8.hpp"

namespace varnolt {

namespace fs = std::filesystem;

namespace {

std::uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 counts as 0, as the cast would turn a negative number into a huge one.
  return ms < 0 ? 0 : std::uint64_t(ms);
}

std::uint64_t mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  // Fractions of a millisecond are dropped: 12 s and 345678901 ns give 12 * 1000 + 345 = 12345.
  return std::uint64_t(st.st_mtim.tv_sec) * 1000 + std::uint64_t(st.st_mtim.tv_nsec / 1000000);
}

bool has_png_extension(const std::string& name) {
  std::string ext = fs::path(name).extension().string();
  // The length includes the dot. A file named just ".png" has no extension for std::filesystem and
  // is not taken.
  if (ext.size() != 4) return false;
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return g_ascii_tolower(c); });
  return ext == ".png";
}

std::string shot_name(std::uint64_t ms) { return "shot-" + std::to_string(ms) + ".png"; }

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Calls fn with the folder's descriptor and each .png entry's name, in listing order; false when
// the folder cannot be listed.
template <class Fn>
bool for_each_png_entry(const fs::path& folder, Fn&& fn) {
  DirPtr dir(opendir(folder.c_str()));
  if (!dir) return false;
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || !has_png_extension(name)) continue;
    // The descriptor belongs to the open stream and is closed with it, so fn may use it during the
    // call but must not close or keep it.
    fn(dirfd(dir.get()), name);
  }
  return true;
}

// Writes bytes to a fresh temporary file of the folder (never listed: no .png extension).
Result<std::string> write_temp_file(const fs::path& folder, std::uint64_t ms, std::string_view bytes) {
  // The process id separates running programs and the counter separates calls within this one. If
  // a leftover file still has the name, O_EXCL fails with EEXIST and the loop takes the next
  // counter value.
  static std::atomic<std::uint64_t> counter{0};
  for (;;) {
    std::string name = ".shot-" + std::to_string(ms) + "-" + std::to_string(getpid()) + "-" +
                       std::to_string(counter.fetch_add(1)) + ".part";
    std::string path = (folder / name).string();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(os_error_text(errno));
    }
    std::size_t done = 0;
    // write may take fewer bytes than asked, so done advances by what was accepted and the rest is
    // offered again.
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        // errno is saved first because close and unlink may overwrite it.
        int err = errno;
        close(fd);
        unlink(path.c_str());
        return fail(os_error_text(err));
      }
      done += std::size_t(n);
    }
    // Some file systems report a failed write only at close, so an error here also discards the
    // file. On success the caller owns the file and must publish or unlink it.
    if (close(fd) != 0) {
      int err = errno;
      unlink(path.c_str());
      return fail(os_error_text(err));
    }
    return path;
  }
}

// Gives the temporary file its final name without replacing anything: EEXIST when taken.
int publish_no_replace(const std::string& temp, const std::string& final_path) {
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL and ENOSYS lead to the fallback; other errors, EEXIST among them, go back to the
  // caller.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link is just as exclusive.
  if (link(temp.c_str(), final_path.c_str()) != 0) return errno;
  // The link gave the same file a second name, so dropping the temporary one completes the move.
  unlink(temp.c_str());
  return 0;
}

}  // namespace

void to_json(Json& out, const ShotInfo& info) {
  out = Json::object();
  out["path"] = info.path;
  out["name"] = info.name;
  out["modified"] = info.modified;
  out["size"] = info.size;
}

fs::path shots_dir(const fs::path& config_dir) { return config_dir / "shots"; }

std::uint64_t image_hash(std::span<const std::uint8_t> rgba) {
  SipHasher hasher(0, 0, 1, 3);
  hasher.update_u64_le(rgba.size());
  hasher.update(rgba);
  return hasher.finish();
}

Result<SavedShot> save_clipboard_shot(const fs::path& config_dir, LastShotSlot& last_shot, const ClipboardImage& image,
                                      bool check_existing) {
  return save_clipboard_shot_at(config_dir, last_shot, image, check_existing, now_ms());
}

Result<SavedShot> save_clipboard_shot_at(const fs::path& config_dir, LastShotSlot& last_shot,
                                         const ClipboardImage& image, bool check_existing, std::uint64_t now) {
  const std::uint64_t hash = image_hash(image.rgba);
  // The lock covers the comparison only; the file is written without it.
  std::optional<std::string> known = last_shot.with([&](std::optional<LastShot>& last) -> std::optional<std::string> {
    if (!last || last->hash != hash) return std::nullopt;
    if (!check_existing) return last->path;
    // If the remembered file has since been deleted, the image counts as new and is saved again.
    struct stat st;
    if (stat(last->path.c_str(), &st) == 0) return last->path;
    return std::nullopt;
  });
  // A repeat ends here with the earlier path, before a folder is created or anything is encoded.
  if (known) return SavedShot{*known, false};

  const fs::path folder = shots_dir(config_dir);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec.value()));

  const std::uint32_t width = std::uint32_t(image.width);
  const std::uint32_t height = std::uint32_t(image.height);
  // Four bytes per pixel: 1920 x 1080 needs 1920 * 4 * 1080 = 8294400. Two 32-bit sizes times 4
  // can exceed 64 bits, hence the checked multiplication. A buffer that is too short is refused,
  // since first() below requires that many elements; surplus bytes are not encoded.
  std::uint64_t bytes_needed = 0;
  if (__builtin_mul_overflow(std::uint64_t(width), std::uint64_t(4), &bytes_needed) ||
      __builtin_mul_overflow(bytes_needed, std::uint64_t(height), &bytes_needed) || image.rgba.size() < bytes_needed)
    return fail(kBadImageBufferText);

  auto png = encode_rgba_png(std::span(image.rgba).first(bytes_needed), width, height);
  if (!png) return fail(png.error());
  auto temp = write_temp_file(folder, now, *png);
  if (!temp) return fail(temp.error());

  // Two saves within one millisecond (the watcher and a paste, or a fast clock) must both keep
  // their file: a taken name moves on to the next millisecond value.
  std::string path;
  // With now = 1000 and shot-1000.png present, the first try gives EEXIST and the second publishes
  // shot-1001.png. Another error removes the temporary file and ends the save.
  for (std::uint64_t ms = now;; ++ms) {
    path = (folder / shot_name(ms)).string();
    int err = publish_no_replace(*temp, path);
    if (err == 0) break;
    if (err != EEXIST) {
      unlink(temp->c_str());
      return fail(os_error_text(err));
    }
  }

  // Remembered only once the file has its final name, so a failed save does not make the next
  // attempt look like a repeat.
  last_shot.with([&](std::optional<LastShot>& last) { last = LastShot{hash, path}; });
  return SavedShot{path, true};
}

Result<fs::path> resolve_shot_path(const fs::path& config_dir, const std::string& path) {
  auto canonical = [](const std::string& p) -> Result<fs::path> {
    // realpath needs an existing path, so a missing shot or folder fails here. It allocates its
    // result, which is freed once copied.
    char* resolved = realpath(p.c_str(), nullptr);
    if (!resolved) return fail(os_error_text(errno));
    fs::path out(resolved);
    std::free(resolved);
    return out;
  };
  auto folder = canonical(shots_dir(config_dir).string());
  if (!folder) return fail(folder.error());
  auto target = canonical(path);
  if (!target) return fail(target.error());

  // Component by component, and strictly below the folder: "shots2" is not inside "shots",
  // and the folder itself is not a shot.
  auto f = folder->begin();
  auto t = target->begin();
  // The end test comes before the dereference, for a target with fewer components than the folder.
  // With /c/shots and /c/shots/a.png the loop uses up the folder and leaves t at a.png, so the
  // target is accepted.
  for (; f != folder->end(); ++f, ++t)
    if (t == target->end() || *f != *t) return fail(kOutsideShotsText);
  if (t == target->end()) return fail(kOutsideShotsText);
  return *target;
}

std::vector<ShotInfo> list_shots(const fs::path& config_dir) {
  const fs::path folder = shots_dir(config_dir);
  std::vector<ShotInfo> shots;
  for_each_png_entry(folder, [&](int dir_fd, const std::string& name) {
    struct stat st;
    // An entry that vanished since it was listed is left out. A symbolic link is described by its
    // own size and time, not its target's.
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    shots.push_back(
        {make_valid_utf8((folder / name).string()), make_valid_utf8(name), mtime_ms(st), std::uint64_t(st.st_size)});
  });
  // The sort is stable, so shots of the same millisecond keep their listing order.
  std::stable_sort(shots.begin(), shots.end(),
                   [](const ShotInfo& a, const ShotInfo& b) { return a.modified > b.modified; });
  return shots;
}

Status delete_shot(const fs::path& config_dir, const std::string& path) {
  auto resolved = resolve_shot_path(config_dir, path);
  if (!resolved) return fail(resolved.error());
  // unlink, not a recursive remove: a folder inside the shots folder is never removed.
  if (unlink(resolved->c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

std::uint64_t clear_shots(const fs::path& config_dir) {
  // The names are taken first: a folder is not changed while it is being read.
  const fs::path folder = shots_dir(config_dir);
  std::vector<std::string> names;
  for_each_png_entry(folder, [&](int, const std::string& name) { names.push_back(name); });
  std::uint64_t removed = 0;
  // Entries that cannot be unlinked, such as a folder named x.png, are passed over and not
  // counted.
  for (const auto& name : names)
    if (unlink((folder / name).c_str()) == 0) ++removed;
  return removed;
}

Result<std::string> shot_thumbnail(const fs::path& config_dir, const std::string& path) {
  auto resolved = resolve_shot_path(config_dir, path);
  if (!resolved) return fail(resolved.error());
  auto png = png_thumbnail(*resolved, kThumbnailBox);
  if (!png) return fail(png.error());
  return "data:image/png;base64," + base64_encode(*png);
}

}  // namespace varnolt
