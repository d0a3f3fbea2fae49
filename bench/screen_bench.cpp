// How fast the headless screen digests terminal output and gives its lines, beside libvterm
// measured in the same run on the same streams, and beside the raw rate at which a pty delivers
// that output. Prints absolute figures and ratios; the goals are read, not asserted.
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/screen_streams.hpp"
#include "terminal/screen.hpp"
#include "terminal/screen_registry.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = 8192;  // what one read of a session's reader delivers

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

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
    vterm_output_set_callback(vt, [](const char*, size_t, void*) {}, nullptr);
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

std::string repeat_to(const std::string& s, std::size_t size) {
  std::string out;
  while (out.size() < size) out += s;
  return out;
}

double pty_read_rate(const std::string& stream) {
  char path[] = "/tmp/varnolt-bench-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, stream.data(), stream.size()) != static_cast<ssize_t>(stream.size())) {
    return 0;
  }
  close(fd);
  int master = -1, slave = -1;
  winsize size{50, 200, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return 0;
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

}  // namespace

int main() {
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
      {"vim, top, shell (recorded)",
       repeat_to(testing::read_recording(VARNOLT_SOURCE_DIR, "vim") +
                     testing::read_recording(VARNOLT_SOURCE_DIR, "top") +
                     testing::read_recording(VARNOLT_SOURCE_DIR, "shell"),
                 4 << 20)},
  };

  std::printf("feeding %zu-byte chunks, MB/s (best of 3)\n", kChunk);
  std::printf("%-28s %8s %10s %10s %8s\n", "stream", "size", "ours", "libvterm", "ratio");
  struct Size {
    int rows, cols;
  };
  for (const Stream& s : streams) {
    for (Size size : {Size{24, 80}, Size{50, 200}}) {
      Screen ours(size.rows, size.cols);
      Vterm ref(size.rows, size.cols);
      double a = megabytes_per_second(s.bytes, [&](std::string_view b) { ours.feed(b); });
      double b = megabytes_per_second(s.bytes, [&](std::string_view c) { ref.feed(c); });
      std::printf("%-28s %3dx%-4d %10.1f %10.1f %7.1fx\n", s.name, size.cols, size.rows, a, b,
                  a / b);
    }
  }

  // The lines of a full 200x50 screen, as the detection pass asks for them.
  {
    ScreenRegistry registry;
    registry.register_screen("s", "claude", "/p", 50, 200);
    Vterm ref(50, 200);
    std::string full;
    for (int r = 0; r < 50; ++r) {
      std::string row;
      for (int c = 0; c < 200; ++c) row += static_cast<char>('!' + (r * 7 + c) % 90);
      full += "\x1b[" + std::to_string(r + 1) + ";1H" + row;
    }
    registry.feed("s", full);
    ref.feed(full);
    constexpr int kRounds = 20000;
    std::size_t sink = 0;
    auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) sink += registry.lines("s").size();
    double ours_us = seconds_since(start) / kRounds * 1e6;
    start = Clock::now();
    for (int i = 0; i < kRounds; ++i) sink += ref.rows_text(50, 200).size();
    double ref_us = seconds_since(start) / kRounds * 1e6;
    std::printf("\nScreenRegistry::lines, full 200x50 screen: %.2f us (libvterm visible rows: "
                "%.2f us, %.1fx)  [%zu]\n",
                ours_us, ref_us, ref_us / ours_us, sink % 10);
  }

  std::printf("\nraw pty read rate of the recorded ls -lR stream (cat through a pty): %.1f MB/s\n",
              pty_read_rate(streams[0].bytes));

  std::printf("\nmemory per screen (main screen; the alternate one doubles it once used):\n");
  for (Size size : {Size{24, 80}, Size{50, 200}, Size{1000, 1000}}) {
    Screen s(size.rows, size.cols);
    std::printf("  %4dx%-4d %10zu bytes, %.1f bytes per cell\n", size.cols, size.rows,
                s.memory_bytes(),
                static_cast<double>(s.memory_bytes()) / (size.rows * size.cols));
  }
  return 0;
}
