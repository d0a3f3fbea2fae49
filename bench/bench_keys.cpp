// Cost of typing one of mission control's keys into a real agent session: the plain write, the
// write that checks the screen (the menu read again under the locks) and, inside it, the check
// that the screen holds all the program wrote (the terminal's count and the reader's marks).
// Each is printed beside the same run's plain write, the reference: the check of what the screen
// lacks must stay within the noise of the checked write it guards.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/state.hpp"
#include "mission/detect.hpp"
#include "mission/queue.hpp"
#include "port/app_handle.hpp"
#include "terminal/output_backlog.hpp"
#include "terminal/pty_commands.hpp"
#include "time_per_call.hpp"

namespace {

using namespace varnolt;
using bench::time_per_call;

class QuietHandle final : public AppHandle {
 public:
  void emit(std::string_view, const Json&) override {}
  void emit_bounded(std::string_view, const Json&) override {}
  void on_main_thread(std::function<void()> task) override { task(); }
  void notify(const std::string&, const std::string&) override {}
  Clipboard& clipboard() override { return clip; }
  NoClipboard clip;
};

volatile std::size_t sink;

// A 200x50 screen with today's Bash menu at its bottom, as the real program draws it.
std::string menu_screen() {
  std::string out = "\x1b[2J\x1b[H";
  for (int l = 0; l < 30; ++l)
    out += "● Reading src/app/commands.cpp and updating the dispatcher, step " + std::to_string(l) + "\r\n";
  std::string solid, dashed;
  for (int i = 0; i < 200; ++i) solid += "─", dashed += "╌";
  out += solid + "\r\n Bash command\r\n\r\n" + dashed + "\r\n │ npm test\r\n" + dashed + "\r\n\r\n";
  out += " Do you want to proceed?\r\n ❯ 1. Yes\r\n   2. Yes, and don’t ask again for: npm test *\r\n   3. No\r\n\r\n";
  out += " Esc to cancel · Tab to amend";
  return out;
}

}  // namespace

int main() {
  // A stand-in program that reads what it is typed and draws nothing, found as "claude".
  char folder[] = "/tmp/varnolt-bench-keys-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::filesystem::path bin = folder;
  {
    std::ofstream script(bin / "claude");
    script << "#!/bin/sh\nstty raw -echo\nexec cat >/dev/null\n";
  }
  std::filesystem::permissions(bin / "claude", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + (path ? path : "")).c_str(), 1);

  QuietHandle app;
  AppState state;
  const std::string id = "agent";
  if (auto started = pty_start(app, state, id, folder, "claude", std::nullopt, false, Target::local(), 200, 50);
      !started) {
    std::printf("start failed: %s\n", started.error().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the program sets its terminal up
  // The screen as the pass reads it, fed in place of the silent program's output.
  state.screens->feed(id, menu_screen());
  const PromptDetector& detector = detector_for_provider("claude");
  auto shown = detector.detect(state.screens->lines(id)).prompt;
  if (!shown) std::printf("the bench's menu is not read as one\n");
  const std::string key = shown ? menu_key(*shown) : "";
  auto still_shown = [&](const std::vector<std::string>& lines) {
    Detection now = detector.detect(lines);
    return now.prompt && menu_key(*now.prompt) == key;
  };

  std::printf("%-48s %12s %14s %8s\n", "measure", "per call", "reference", "ratio");
  const double write = time_per_call([&] { sink = pty_write(state, id, "1").has_value(); }, 32);
  std::printf("%-48s %9.2f us %14s %8s\n", "pty_write of one key (reference)", write / 1000, "", "");

  double checked_ns = 0;
  const double checked = time_per_call(
      [&] {
        Status s = pty_write_if_shown(state, id, "1", still_shown);
        if (!s) std::printf("refused: %s\n", s.error().c_str());
        sink = s.has_value();
      },
      32);
  checked_ns = checked;
  std::printf("%-48s %9.2f us %11.2f us %8.2f\n", "pty_write_if_shown, menu read again", checked_ns / 1000,
              write / 1000, checked_ns / write);

  // The check alone, on a terminal like the session's, beside the same run's checked write.
  OutputBacklog backlog;
  int fds[2];
  if (::pipe(fds) != 0) return 1;
  const double check = time_per_call([&] { sink = backlog.all_shown(fds[0]); }, 32);
  std::printf("%-48s %9.3f us %11.2f us %8.3f\n", "what the screen lacks: the check alone", check / 1000,
              checked_ns / 1000, check / checked_ns);
  ::close(fds[0]);
  ::close(fds[1]);

  pty_kill(state, id);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::filesystem::remove_all(bin);
  return 0;
}
