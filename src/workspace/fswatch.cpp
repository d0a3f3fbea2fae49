#include "workspace/fswatch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <mutex>

#include "sys/errors.hpp"
#include "sys/share_path.hpp"

namespace varnolt {
namespace fs = std::filesystem;
namespace {

// Changes only: no IN_ACCESS, IN_OPEN or IN_CLOSE_* (a write is seen as IN_MODIFY).
constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF;

std::mutex fault_mutex;
std::function<int(const fs::path&)> watch_fault;
std::atomic<bool> limit_told{false};

int injected(const fs::path& folder) {
  std::lock_guard lock(fault_mutex);
  return watch_fault ? watch_fault(folder) : 0;
}

// The system's limit of watches per user is shared by every program of the user: once it is
// reached, what is watched stays watched and the rest is left, with one line for whoever reads
// the program's standard error.
void tell_watch_limit(const fs::path& folder) {
  if (limit_told.exchange(true)) return;
  std::cerr << "surveillance des fichiers : limite du système atteinte (fs.inotify.max_user_watches) à "
            << folder.string() << " ; les dossiers déjà surveillés le restent" << std::endl;
}

FsEventKind kind_of(std::uint32_t mask) {
  if (mask & (IN_CREATE | IN_MOVED_TO)) return FsEventKind::create;
  if (mask & (IN_DELETE | IN_DELETE_SELF | IN_MOVED_FROM)) return FsEventKind::remove;
  if (mask & (IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF)) return FsEventKind::modify;
  return FsEventKind::other;
}

}  // namespace

Result<std::unique_ptr<WorkspaceWatcher>> WorkspaceWatcher::start(const fs::path& root, Handler handler) {
  int inotify_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify_fd < 0) return fail(os_error_text(errno));
  int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) {
    int err = errno;
    ::close(inotify_fd);
    return fail(os_error_text(err));
  }
  std::unique_ptr<WorkspaceWatcher> watcher(new WorkspaceWatcher(inotify_fd, stop_fd, std::move(handler)));
  int wd = watcher->add_watch(root, kWatchMask);
  if (wd < 0) return fail(os_error_text(errno));  // the destructor releases both descriptors
  watcher->folders_[wd] = root;
  try {
    watcher->thread_ = std::thread([w = watcher.get(), root] { w->run(root); });
  } catch (const std::exception& ex) {
    return fail(ex.what());
  }
  return watcher;
}

// NOLINTNEXTLINE(readability-make-member-function-const): adds to the watcher's kernel-side watch set
int WorkspaceWatcher::add_watch(const fs::path& folder, std::uint32_t mask) {
  if (int err = injected(folder)) {
    errno = err;
    return -1;
  }
  return ::inotify_add_watch(inotify_fd_, folder.c_str(), mask);
}

void set_watch_fault_for_tests(std::function<int(const fs::path&)> fault) {
  std::lock_guard lock(fault_mutex);
  watch_fault = std::move(fault);
  limit_told = false;
}

WorkspaceWatcher::WorkspaceWatcher(int inotify_fd, int stop_fd, Handler handler)
    : inotify_fd_(inotify_fd), stop_fd_(stop_fd), handler_(std::move(handler)) {}

WorkspaceWatcher::~WorkspaceWatcher() {
  stopping_ = true;
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    if (::write(stop_fd_, &one, sizeof one) < 0) { /* the counter cannot overflow from one write */
    }
    thread_.join();
  }
  ::close(inotify_fd_);
  ::close(stop_fd_);
}

// Adds a watch on every folder below folder (itself already watched). Entries that appeared
// before their folder's watch are covered because the walk lists what is there now.
void WorkspaceWatcher::watch_tree(const fs::path& folder) {
  if (stopping_ || limit_reached_) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    if (stopping_ || limit_reached_) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (!is_dir) continue;
    fs::path child = folder / entry->d_name;
    int wd = add_watch(child, kWatchMask | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) {
      // Best effort: a folder we may not read is skipped; at the system's limit nothing more
      // can be added, so the walk ends there.
      if (errno == ENOSPC) {
        limit_reached_ = true;
        tell_watch_limit(child);
      }
      continue;
    }
    folders_[wd] = child;
    watch_tree(child);
  }
  ::closedir(dir);
}

void WorkspaceWatcher::run(const fs::path& root) {
  try {
    struct stat st {};
    if (::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) watch_tree(root);
  } catch (...) {
    // Nothing may escape the thread; what was watched stays watched.
  }
  // Folders made later may find room again (another watch may have been released meanwhile).
  limit_reached_ = false;
  tree_walked_ = true;
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!fds[0].revents) continue;
    for (;;) {
      ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      handle_events(buffer, static_cast<std::size_t>(n));
    }
  }
}

void WorkspaceWatcher::handle_events(const char* buffer, std::size_t length) {
  std::size_t at = 0;
  while (at + sizeof(inotify_event) <= length) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    at += sizeof(inotify_event) + event->len;
    if (event->mask & IN_Q_OVERFLOW) {
      // Changes were lost: one notice makes the page look again.
      handler_(FsEventKind::modify);
      continue;
    }
    if (event->mask & IN_IGNORED) {
      folders_.erase(event->wd);
      continue;
    }
    if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
      auto folder = folders_.find(event->wd);
      if (folder != folders_.end()) {
        fs::path child = folder->second / event->name;
        int wd = add_watch(child, kWatchMask | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (wd >= 0) {
          folders_[wd] = child;
          watch_tree(child);
          limit_reached_ = false;
        } else if (errno == ENOSPC) {
          tell_watch_limit(child);
        }
      }
    }
    handler_(kind_of(event->mask));
  }
}

void on_workspace_fs_event(EventSink& events, FsEventKind kind) {
  if (kind == FsEventKind::other) return;
  events.emit("fs:changed", Json(nullptr));
}

Status watch_workspace(EventSink& events, WatcherSlot& slot, const std::string& path, const Target& target) {
  std::unique_ptr<WorkspaceWatcher> fresh;
  if (!target.is_wsl()) {
    auto root = file_system_path(path);
    if (!root) return fail(root.error());
    EventSink* handle = &events;
    auto started = WorkspaceWatcher::start(*root, [handle](FsEventKind kind) {
      // Nothing may escape the watcher's thread.
      try {
        on_workspace_fs_event(*handle, kind);
      } catch (...) {
      }
    });
    if (!started) return fail(started.error());
    fresh = std::move(*started);
  }
  // The old watcher is swapped out under the lock and stopped after it is released.
  slot.with([&](std::unique_ptr<WorkspaceWatcher>& held) { held.swap(fresh); });
  return {};
}

void unwatch_workspace(WatcherSlot& slot) {
  std::unique_ptr<WorkspaceWatcher> old;
  slot.with([&](std::unique_ptr<WorkspaceWatcher>& held) { held.swap(old); });
}

}  // namespace varnolt
