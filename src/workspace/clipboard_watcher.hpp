// The clipboard watcher: a background thread that looks at the clipboard's image every 1.2 s
// and keeps each new one as a shot. The clipboard itself is only asked on the UI thread (its one
// legal place); hashing and PNG encoding run on the watcher thread.
#pragma once

#include <chrono>
#include <filesystem>

#include "port/app_handle.hpp"
#include "workspace/shots.hpp"

namespace varnolt {

inline constexpr std::chrono::milliseconds kClipboardWatchPeriod{1200};
inline constexpr const char* kWatcherSaveFailedPrefix = "watcher : échec sauvegarde capture : ";

// Starts the detached, endless watcher thread, which keeps shots in config_dir's shots folder;
// app and last_shot must live as long as the process. A thread that cannot be started ends the
// process (exit code 101).
void spawn_clipboard_watcher(AppHandle& app, std::filesystem::path config_dir, LastShotSlot& last_shot);

// The watcher thread's body: forever, a pause of kClipboardWatchPeriod, then one pass.
[[noreturn]] void clipboard_watcher_loop(AppHandle& app, const std::filesystem::path& config_dir,
                                         LastShotSlot& last_shot);

// One check, on the calling (non-UI) thread: asks the clipboard for its image on the UI thread,
// waits for the answer and saves a new image (without checking that the last shot's file still
// exists), sending "ide:shots-changed" after a new file. A failed save writes one line on
// standard error.
void clipboard_watcher_pass(AppHandle& app, const std::filesystem::path& config_dir, LastShotSlot& last_shot);

}  // namespace varnolt
