#include "workspace/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "sys/atomic_file.hpp"
#include "sys/desktop.hpp"
#include "sys/errors.hpp"
#include "sys/fs_ops.hpp"
#include "sys/image_codec.hpp"
#include "sys/share_path.hpp"
#include "sys/utf8.hpp"
#include "workspace/wsl.hpp"

namespace varnolt {
namespace fs = std::filesystem;
namespace {

// Refuses what the system would misread: a NUL byte, a path that is not absolute (a share path
// counts as absolute for a local target).
Status check_path_argument(const std::string& path, const Target& target) {
  if (path.find('\0') != std::string::npos) return fail(kNulInPathRefused);
  if (!path.starts_with('/') && (target.is_wsl() || !is_wsl_share_path(path))) return fail(kRelativePathRefused + path);
  return {};
}

// The file-system path of a command's path argument.
Result<fs::path> local_path(const std::string& path, const Target& target) {
  if (auto checked = check_path_argument(path, target); !checked) return fail(checked.error());
  auto mapped = file_system_path(resolve_path(target, path));
  if (mapped && !mapped->is_absolute()) return fail(kRelativePathRefused + mapped->string());
  return mapped;
}

bool exists_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Status as_status(const FsStatus& done) {
  if (done) return {};
  return fail(done.error().code == EEXIST ? kNameTaken : done.error().text());
}

struct Keyed {
  DirEntry entry;
  std::string key;
};

// Closes a directory stream on every path.
struct DirStream {
  DIR* dir;
  ~DirStream() {
    if (dir) ::closedir(dir);
  }
};

// The bytes of a regular file of at most `limit` bytes (`too_large` beyond).
Result<std::string> read_regular_file(const fs::path& file, std::size_t limit, const char* too_large) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return fail(too_large);
  // A FIFO or a device would block or never end: only regular files are read. O_NONBLOCK keeps
  // the open itself from waiting on a FIFO that replaced the file since the check.
  if (!S_ISREG(st.st_mode)) return fail(kFileNotDisplayable);
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail(kFileNotDisplayable);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return fail(kFileNotDisplayable);
  }
  std::string bytes;
  bytes.resize(limit + 1);
  std::size_t got = 0;
  bool read_error = false;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      read_error = true;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (read_error) return fail(kFileNotDisplayable);
  if (got > limit) return fail(too_large);  // it grew since the check
  bytes.resize(got);
  return bytes;
}

}  // namespace

void to_json(Json& out, const DirEntry& entry) {
  out = Json::object();
  out["name"] = entry.name;
  out["path"] = entry.path;
  out["is_dir"] = entry.is_dir;
}

void sort_dir_entries(std::vector<DirEntry>& entries) {
  // Each name is lowered once, not at every comparison.
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (auto& entry : entries) {
    std::string key = unicode_lower(entry.name);
    keyed.push_back({std::move(entry), std::move(key)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
    return a.key < b.key;
  });
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = std::move(keyed[i].entry);
}

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.ends_with('/') || folder.ends_with('\\')) return folder + name;
  return folder + (is_wsl_share_path(folder) ? "\\" : "/") + name;
}

Result<std::vector<DirEntry>> read_dir(const std::string& path, const Target& target) {
  auto folder = local_path(path, target);
  if (!folder) return fail(folder.error());
  const std::string resolved = resolve_path(target, path);
  DirStream stream{::opendir(folder->c_str())};
  if (!stream.dir) return fail(os_error_text(errno));
  const int dir_fd = ::dirfd(stream.dir);

  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    dirent* raw = ::readdir(stream.dir);
    if (!raw) break;  // the end, or an entry that cannot be read: what was listed stands
    std::string_view raw_name = raw->d_name;
    if (raw_name == "." || raw_name == "..") continue;
    DirEntry entry;
    entry.name = make_valid_utf8(raw_name);
    entry.path = join_path(resolved, entry.name);
    struct stat st {};
    entry.is_dir = ::fstatat(dir_fd, raw->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    entries.push_back(std::move(entry));
  }
  sort_dir_entries(entries);
  if (target.is_wsl())
    for (auto& entry : entries) entry.path = unc_to_linux_path(target.distro, entry.path);
  return entries;
}

Result<std::string> read_file(const std::string& path, const Target& target) {
  auto file = local_path(path, target);
  if (!file) return fail(file.error());
  auto text = read_regular_file(*file, kMaxReadableFileSize, kFileTooLarge);
  if (!text) return text;
  if (!is_valid_utf8(*text)) return fail(kFileNotDisplayable);
  return text;
}

std::string_view image_media_type(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (bytes.starts_with("\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (bytes.starts_with("\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv)) return "image/gif";
  if (bytes.size() >= 12 && bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) return "image/webp";
  if (bytes.size() >= 14 && bytes.starts_with("BM"sv)) return "image/bmp";
  if (bytes.size() >= 6 && bytes.starts_with("\0\0\x01\0"sv)) return "image/x-icon";
  return {};
}

Result<std::string> read_image(const std::string& path, const Target& target) {
  auto file = local_path(path, target);
  if (!file) return fail(file.error());
  auto bytes = read_regular_file(*file, kMaxImageFileSize, kImageTooLarge);
  if (!bytes) return bytes;
  const std::string_view type = image_media_type(*bytes);
  if (type.empty()) return fail(kFileNotDisplayable);
  return "data:" + std::string(type) + ";base64," + base64_encode(*bytes);
}

Status write_file(const std::string& path, const std::string& content, const Target& target) {
  auto file = local_path(path, target);
  if (!file) return fail(file.error());
  // A folder is left to the system's own text; a FIFO, a device or a socket is refused before
  // anything opens it (opening a FIFO for writing waits for a reader, for good).
  struct stat st {};
  if (::stat(file->c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return fail(kNotARegularFile);
  // Replaced as a whole, so that a full disk or a crash never leaves the user's file cut short.
  AtomicWriteOptions options;
  options.create_parents = false;  // the page names an existing folder
  options.new_file_mode = 0666;    // what any new file of the user's gets, less the umask
  return write_file_atomic(*file, content, options);
}

Status create_dir(const std::string& path, const Target& target) {
  auto folder = local_path(path, target);
  if (!folder) return fail(folder.error());
  if (exists_following_links(*folder)) return fail(kNameTaken);
  std::string text = folder->string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  fs::path parent = fs::path(text).parent_path();
  if (!parent.empty() && parent != fs::path(text)) {
    if (auto made = make_folders(parent); !made) return fail(made.error().text());
  }
  return as_status(make_folder(text));
}

Status create_file(const std::string& path, const Target& target) {
  auto file = local_path(path, target);
  if (!file) return fail(file.error());
  if (exists_following_links(*file)) return fail(kNameTaken);
  // "x/" has no parent folder to make: the name itself is the last level.
  std::string text = file->string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  fs::path parent = fs::path(text).parent_path();
  if (!parent.empty()) {
    if (auto made = make_folders(parent); !made) return fail(made.error().text());
  }
  // Exclusive: a file that appeared since the check is left as it is.
  return as_status(make_empty_file(*file));
}

Status rename_path(const std::string& from, const std::string& to, const Target& target) {
  for (const auto* path : {&from, &to})
    if (auto checked = check_path_argument(*path, target); !checked) return checked;
  auto src = local_path(from, target);
  if (!src) return fail(src.error());
  auto dst = local_path(to, target);
  if (!dst) return fail(dst.error());
  if (exists_following_links(*dst)) return fail(kNameTaken);
  return as_status(rename_no_replace(*src, *dst));
}

Status trash_path(const std::string& path, const Target& target) {
  auto item = local_path(path, target);
  if (!item) return fail(item.error());
  return move_to_trash(*item);
}

Status reveal_in_explorer(const std::string& path) {
  auto item = local_path(path, Target::local());
  if (!item) return fail(item.error());
  struct stat st {};
  const bool is_folder = ::stat(item->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return show_in_file_manager(*item, is_folder);
}

Status open_external(const std::string& url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return fail(kUrlRefused);
  return open_with_default_handler(url);
}

}  // namespace varnolt
