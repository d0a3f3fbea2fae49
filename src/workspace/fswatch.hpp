// The workspace file watcher: one recursive inotify watch of the active local workspace's folder
// tree, on its own thread, that sends "fs:changed" to the page for every creation, change or
// removal below it. Opening and reading are never reported, or the explorer's own refresh would
// feed it forever.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "port/events.hpp"
#include "sys/locked.hpp"
#include "sys/result.hpp"
#include "workspace/target.hpp"

namespace varnolt {

// What a change below the watched folder is, as far as the page cares.
enum class FsEventKind { create, modify, remove, other };

class WorkspaceWatcher {
 public:
  using Handler = std::function<void(FsEventKind)>;

  // Watches root and every folder below it (links are not followed below the root). Fails with
  // the system's text when root cannot be watched; the folders below are walked on the watcher's
  // own thread, so that a large tree never holds the caller, and those that cannot be watched
  // are skipped (the system's watch limit is told once on standard error). The handler runs on
  // the watcher's own thread.
  static Result<std::unique_ptr<WorkspaceWatcher>> start(const std::filesystem::path& root, Handler handler);

  // Stops the thread (also in the middle of its first walk) and releases the watches.
  ~WorkspaceWatcher();
  WorkspaceWatcher(const WorkspaceWatcher&) = delete;
  WorkspaceWatcher& operator=(const WorkspaceWatcher&) = delete;

  // Whether the first walk of the tree has ended (every folder there then is watched).
  bool tree_walked() const { return tree_walked_; }

 private:
  WorkspaceWatcher(int inotify_fd, int stop_fd, Handler handler);
  int add_watch(const std::filesystem::path& folder, std::uint32_t mask);
  void watch_tree(const std::filesystem::path& folder);
  void run(const std::filesystem::path& root);
  void handle_events(const char* buffer, std::size_t length);

  int inotify_fd_;
  int stop_fd_;
  Handler handler_;
  std::unordered_map<int, std::filesystem::path> folders_;  // watch descriptor to folder; thread-owned after start
  std::atomic<bool> stopping_{false};
  std::atomic<bool> tree_walked_{false};
  bool limit_reached_ = false;  // thread-owned: the first walk stops adding watches
  std::thread thread_;
};

// Test seam: called before each watch is added, with the folder; a non-zero errno value makes
// that watch fail with it. Setting it (or clearing it) also lets the watch-limit line be told
// again.
void set_watch_fault_for_tests(std::function<int(const std::filesystem::path&)> fault);

using WatcherSlot = Locked<std::unique_ptr<WorkspaceWatcher>>;

// The handler of the workspace watcher: creations, changes and removals send "fs:changed" with
// a null payload through events; nothing else is sent.
void on_workspace_fs_event(EventSink& events, FsEventKind kind);

// Replaces the held watcher by one on path (a local target), only once the new one watches; a
// WSL target empties the slot. events must outlive the watcher (the host's handle lives as long as
// the process).
Status watch_workspace(EventSink& events, WatcherSlot& slot, const std::string& path, const Target& target);

// Empties the slot, stopping the held watcher.
void unwatch_workspace(WatcherSlot& slot);

}  // namespace varnolt
