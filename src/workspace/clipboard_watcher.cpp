/*
 * Polls the clipboard for images on a background thread. Each pass posts a request to the UI
 * thread, blocks until the callback fills a shared answer, then saves the image on its own thread
 * and emits an event if a file was written. Save failures are printed and the loop goes on.
 */
#include "workspace/clipboard_watcher.hpp"

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "sys/thread.hpp"
#include "workspace/clipboard.hpp"
#include "workspace/shots.hpp"

namespace varnolt {

namespace {

// The answer of one asynchronous image request, handed from the UI thread to the watcher.
struct ImageAnswer {
  std::mutex mutex;
  std::condition_variable ready_cv;
  bool ready = false;
  std::optional<ClipboardImage> image;
};

std::optional<ClipboardImage> read_image_on_ui_thread(AppHandle& app) {
  // Owned by both this function and the callback, so the mutex outlives whichever side finishes
  // last.
  auto answer = std::make_shared<ImageAnswer>();
  app.on_main_thread([&app, answer] {
    app.clipboard().request_image([answer](std::optional<ClipboardImage> image) {
      std::lock_guard lock(answer->mutex);
      answer->image = std::move(image);
      answer->ready = true;
      answer->ready_cv.notify_one();
    });
  });
  std::unique_lock lock(answer->mutex);
  // The flag covers an answer that came before the wait and spurious wake-ups. There is no
  // timeout, so calling this on the UI thread would block the thread that must answer.
  answer->ready_cv.wait(lock, [&] { return answer->ready; });
  return std::move(answer->image);
}

void report_failure(const std::string& text) { std::cerr << kWatcherSaveFailedPrefix << text << std::endl; }

}  // namespace

void clipboard_watcher_pass(AppHandle& app, const std::filesystem::path& config_dir, LastShotSlot& last_shot) {
  std::optional<ClipboardImage> image = read_image_on_ui_thread(app);
  if (!image) return;
  auto saved = save_clipboard_shot(config_dir, last_shot, *image, false);
  if (!saved) {
    report_failure(saved.error());
    return;
  }
  if (saved->newly_written) app.emit(kShotsChangedEvent, Json());
}

void clipboard_watcher_loop(AppHandle& app, const std::filesystem::path& config_dir, LastShotSlot& last_shot) {
  for (;;) {
    std::this_thread::sleep_for(kClipboardWatchPeriod);
    try {
      clipboard_watcher_pass(app, config_dir, last_shot);
    } catch (const std::exception& e) {
      report_failure(e.what());  // out of memory for a huge image: the next pass tries again
    }
  }
}

void spawn_clipboard_watcher(AppHandle& app, std::filesystem::path config_dir, LastShotSlot& last_shot) {
  // The thread outlives this call, so it owns the folder path; app and last_shot are only
  // referenced.
  start_thread_or_exit("clipboard-watch", [&app, config_dir = std::move(config_dir), &last_shot] {
    clipboard_watcher_loop(app, config_dir, last_shot);
  });
}

}  // namespace varnolt
