// How fast the headless screen digests terminal output and gives its lines, beside libvterm
// measured in the same run on the same streams, and beside the rates at which a pty delivers that
// output, in cooked mode (as a shell's terminal is set) and in raw mode (as a full-screen program
// sets it: no output processing). Prints absolute figures and ratios; the goals are read, not asserted.
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/screen_streams.hpp"
#include "terminal/screen.hpp"
#include "terminal/screen_lines.hpp"
#include "terminal/screen_registry.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = 8192;  // what one read of a session's reader delivers

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

template <typename Feed>
double megabytes_per_second(const std::string& stream, Feed&& feed) {
  // Whole passes over the stream until at least 0.4 s went by; best of three rounds.
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    std::size_t bytes = 0;
    auto start = Clock::now();
    do {
      for (std::size_t at = 0; at < stream.size(); at += kChunk) {
        feed(std::string_view(stream).substr(at, kChunk));
      }
      bytes += stream.size();
    } while (seconds_since(start) < 0.4);
    best = std::max(best, bytes / seconds_since(start) / 1e6);
  }
  return best;
}

struct Vterm {
  VTerm* vt;
  VTermScreen* screen;
  Vterm(int rows, int cols) : vt(vterm_new(rows, cols)) {
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(
        vt, [](const char*, size_t, void*) {}, nullptr);
    screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
  }
  ~Vterm() { vterm_free(vt); }
  void feed(std::string_view b) { vterm_input_write(vt, b.data(), b.size()); }
  // libvterm's own way to give the text of its visible rows.
  std::vector<std::string> rows_text(int rows, int cols) {
    std::vector<std::string> out;
    std::vector<char> buf(static_cast<std::size_t>(cols) * 6 + 1);
    for (int r = 0; r < rows; ++r) {
      VTermRect rect{r, r + 1, 0, cols};
      size_t n = vterm_screen_get_text(screen, buf.data(), buf.size(), rect);
      out.emplace_back(buf.data(), n);
    }
    return out;
  }
};

struct Size {
  int rows, cols;
};

std::string repeat_to(const std::string& s, std::size_t size) {
  std::string out;
  while (out.size() < size) out += s;
  return out;
}

double pty_read_rate(const std::string& stream, bool raw) {
  char path[] = "/tmp/varnolt-bench-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, stream.data(), stream.size()) != static_cast<ssize_t>(stream.size())) {
    return 0;
  }
  close(fd);
  int master = -1, slave = -1;
  winsize size{50, 200, 0, 0};
  termios mode{};
  cfmakeraw(&mode);
  if (openpty(&master, &slave, nullptr, raw ? &mode : nullptr, &size) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  posix_spawn_file_actions_addclose(&actions, master);
  char cat[] = "cat";
  char* argv[] = {cat, path, nullptr};
  pid_t pid = 0;
  auto start = Clock::now();
  if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0) return 0;
  close(slave);
  std::vector<char> buf(kChunk);
  std::size_t bytes = 0;
  while (true) {
    ssize_t n = read(master, buf.data(), buf.size());
    if (n <= 0) break;  // EIO once cat has exited and the slave is closed
    bytes += static_cast<std::size_t>(n);
  }
  double rate = bytes / seconds_since(start) / 1e6;
  waitpid(pid, nullptr, 0);
  close(master);
  unlink(path);
  posix_spawn_file_actions_destroy(&actions);
  return rate;
}

void print_feed_rates() {
  using namespace varnolt;
  std::string ls = testing::read_recording(VARNOLT_SOURCE_DIR, "ls_lR");
  struct Stream {
    const char* name;
    std::string bytes;
  };
  std::vector<Stream> streams = {
      {"ls -lR (recorded)", repeat_to(ls, 4 << 20)},
      {"listing (generated)", testing::listing_stream(1, 4 << 20)},
      {"coloured text", testing::coloured_stream(2, 4 << 20)},
      {"unicode mix", testing::unicode_stream(3, 4 << 20)},
      {"vim, top, shell (recorded)", repeat_to(testing::read_recording(VARNOLT_SOURCE_DIR, "vim") +
                                                   testing::read_recording(VARNOLT_SOURCE_DIR, "top") +
                                                   testing::read_recording(VARNOLT_SOURCE_DIR, "shell"),
                                               4 << 20)},
  };

  // The rate a pty delivers each stream to a bare read loop (cat through a pty), cooked and raw,
  // measured in the same run: the screen should keep up with it.
  std::vector<double> cooked_rates;
  std::vector<double> raw_rates;
  for (const Stream& s : streams) {
    for (bool raw : {false, true}) {
      double best = 0;
      for (int round = 0; round < 3; ++round) best = std::max(best, pty_read_rate(s.bytes, raw));
      (raw ? raw_rates : cooked_rates).push_back(best);
    }
  }

  std::printf("feeding %zu-byte chunks, MB/s (best of 3); goals: >= 8x libvterm, >= 1x the raw pty\n", kChunk);
  std::printf("%-28s %8s %9s %9s %8s %10s %9s %8s\n", "stream", "size", "ours", "libvterm", "ratio", "cooked pty",
              "raw pty", "vs raw");
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const Stream& s = streams[i];
    for (Size size : {Size{24, 80}, Size{50, 200}}) {
      Screen ours(size.rows, size.cols);
      Vterm ref(size.rows, size.cols);
      double a = megabytes_per_second(s.bytes, [&](std::string_view b) { ours.feed(b); });
      double b = megabytes_per_second(s.bytes, [&](std::string_view c) { ref.feed(c); });
      std::printf("%-28s %3dx%-4d %9.1f %9.1f %7.1fx %10.1f %9.1f %7.2fx\n", s.name, size.cols, size.rows, a, b, a / b,
                  cooked_rates[i], raw_rates[i], a / raw_rates[i]);
    }
  }
}

void print_lines_times() {
  using namespace varnolt;
  // The lines of a full 200x50 screen, as the detection pass asks for them, on three kinds of
  // screen, beside libvterm's own text of its visible rows and beside the two-step path (the
  // visible text, then split and trimmed) in the same run. "lines" reads a screen unchanged
  // since the last read (each row's text kept), "fresh" one whose every row changed (the whole
  // screen drawn again, untimed, before each read): the goals are read on "fresh".
  std::printf(
      "\nScreenRegistry::lines of a full 200x50 screen, us per call (goals on fresh: ascii and agent "
      "< 15, unicode < 30)\n");
  std::printf("%-10s %9s %9s %12s %9s %10s\n", "screen", "lines", "fresh", "text+split", "libvterm", "vs vterm");
  for (const char* kind : {"ascii", "agent", "unicode"}) {
    ScreenRegistry registry;
    registry.register_screen("s", "claude", "/p", 50, 200);
    Vterm ref(50, 200);
    Screen plain(50, 200);
    std::mt19937 rng(7);
    std::string full;
    for (int r = 0; r < 50; ++r) {
      std::string row;
      int width = 0;
      if (std::string_view(kind) == "agent") {
        row = "\u25CF ";  // the agent's bullet, then its ASCII text
        width = 2;
      }
      while (width < 200) {
        char32_t c = std::string_view(kind) == "unicode" ? testing::pick_char(rng, false)
                                                         : static_cast<char32_t>('!' + (r * 7 + width) % 90);
        append_utf8(row, c);
        ++width;
      }
      full += "\x1b[" + std::to_string(r + 1) + ";1H" + row;
    }
    registry.feed("s", full);
    plain.feed(full);
    ref.feed(full);
    constexpr int kRounds = 20000;
    std::size_t sink = 0;
    auto time_us = [&](auto&& fn) {
      double best = 1e300;
      for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        for (int i = 0; i < kRounds / 3; ++i) sink += fn();
        best = std::min(best, seconds_since(start) / (kRounds / 3) * 1e6);
      }
      return best;
    };
    double ours_us = time_us([&] { return registry.lines("s").size(); });
    // Each read after the screen is drawn again (not timed), so that every row changed.
    double fresh_us = 1e300;
    for (int round = 0; round < 3; ++round) {
      double total = 0;
      for (int i = 0; i < kRounds / 30; ++i) {
        registry.feed("s", full);
        auto start = Clock::now();
        sink += registry.lines("s").size();
        total += seconds_since(start);
      }
      fresh_us = std::min(fresh_us, total / (kRounds / 30) * 1e6);
    }
    double two_step_us = time_us([&] { return split_screen_lines(plain.visible_text()).size(); });
    double ref_us = time_us([&] { return ref.rows_text(50, 200).size(); });
    std::printf("%-10s %9.2f %9.2f %12.2f %9.2f %9.1fx  [%zu]\n", kind, ours_us, fresh_us, two_step_us, ref_us,
                ref_us / fresh_us, sink % 10);
  }
}

void print_memory() {
  using namespace varnolt;
  std::printf("memory per screen (main screen; the alternate one doubles it once used):\n");
  for (Size size : {Size{24, 80}, Size{50, 200}, Size{1000, 1000}}) {
    Screen s(size.rows, size.cols);
    std::printf("  %4dx%-4d %10zu bytes, %.1f bytes per cell\n", size.cols, size.rows, s.memory_bytes(),
                static_cast<double>(s.memory_bytes()) / (size.rows * size.cols));
  }
}

}  // namespace

// With no argument every table; "feed" or "lines" prints that table alone.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "feed") print_feed_rates();
  if (only.empty() || only == "lines") print_lines_times();
  if (only.empty()) print_memory();
  return 0;
}
