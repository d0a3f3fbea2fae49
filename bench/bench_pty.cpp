// Terminal output throughput: 100 MB that a program writes to its terminal, read once through a
// whole agent session (reader thread, headless screen, "pty:data" events into a bounded queue
// drained by a stand-in UI thread) and once through a bare read loop on a pty of the same size.
// The rates count the bytes the program wrote. Prints, each the best of a few runs: both rates
// and their ratio (goal: at least 0.8); the CPU the reading thread spent per MB beside the bare
// loop's, measured the same way (the process's CPU less the stand-in UI thread's and the waiting
// main thread's; the writing program is another process and never counted); the CPU a screen of
// that size takes for the same bytes alone; and the program's peak memory.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/state.hpp"
#include "host/event_queue.hpp"
#include "port/app_handle.hpp"
#include "terminal/pty.hpp"
#include "terminal/pty_commands.hpp"
#include "terminal/pty_reader_loop.hpp"
#include "terminal/screen.hpp"
#include "terminal/session_events.hpp"

namespace fs = std::filesystem;
using namespace varnolt;
using Clock = std::chrono::steady_clock;

namespace {

double clock_seconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double thread_cpu_seconds() { return clock_seconds(CLOCK_THREAD_CPUTIME_ID); }

// Every thread's CPU, those that have ended included.
double process_cpu_seconds() { return clock_seconds(CLOCK_PROCESS_CPUTIME_ID); }

double thread_cpu_seconds(std::thread& thread) {
  clockid_t clock{};
  if (::pthread_getcpuclockid(thread.native_handle(), &clock) != 0) throw std::runtime_error("no thread clock");
  return clock_seconds(clock);
}

struct Rate {
  double mb_per_s;
  double cpu_ms_per_mb;  // of the reading thread
};

constexpr std::size_t kTotal = 100u * 1000 * 1000;
constexpr int kRuns = 3;

// Output like an agent's: coloured status lines, box drawing, accented text, cursor moves.
void write_output_file(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  std::size_t written = 0;
  for (unsigned n = 0; written < kTotal; ++n) {
    std::ostringstream line;
    switch (n % 4) {
      case 0:
        line << "\x1b[32m✓\x1b[0m étape " << n << " terminée : src/terminal/pty.cpp compilé\n";
        break;
      case 1:
        line << "│ \x1b[1mBash\x1b[22m(ls -la /home/user/projet-" << n << ") ─────────────────── │\n";
        break;
      case 2:
        line << "\x1b[2K\r\x1b[33m⠋\x1b[0m Réflexion… " << n * 7 % 1000 << " tokens\n";
        break;
      default:
        line << "   " << n << "  drwxr-xr-x  user  4096  déc. 16 07:00  dossier_" << n % 97 << "\n";
        break;
    }
    std::string text = line.str();
    out << text;
    written += text.size();
  }
}

// The host's own event queue (byte bound, batches) with a stand-in UI thread that takes each
// batch and releases it at once, as if the page had run it: the event path minus WebKit.
class QueueHost : public AppHandle {
 public:
  QueueHost()
      : ui_([this] { ui_loop(); }),
        events_(
            8u << 20, [this] { wake(); }, ui_.get_id()) {}
  void emit(std::string_view event, const Json& payload) override {
    events_.push({std::string(event), to_compact_json(payload)});
  }
  void emit_bounded(std::string_view event, const Json& payload) override {
    events_.push_bounded({std::string(event), to_compact_json(payload)});
  }
  void emit_output(std::string_view stream, std::vector<std::string> texts, OutputLane lane) override {
    std::vector<QueuedEvent> events;
    for (auto& text : texts) events.push_back({"pty:data", {}, {}, std::move(text)});
    events_.push_stream(std::string(stream), std::move(events), lane);
  }
  void on_main_thread(std::function<void()> task) override { task(); }
  void notify(const std::string&, const std::string&) override {}
  Clipboard& clipboard() override { return clipboard_; }

  // CPU time of the stand-in UI thread so far, and the events it took.
  double ui_cpu_seconds() { return thread_cpu_seconds(ui_); }
  std::size_t events_seen() const { return events_seen_.load(); }
  std::size_t wakes() const { return wakes_.load(); }

  // Waits until the "pty:exit" of id has been delivered.
  void wait_exit(const std::string& id) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return exited_ == id; });
    exited_.clear();
  }

 private:
  void wake() {
    ++wakes_;
    std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }
  void ui_loop() {
    while (true) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return woken_; });
        woken_ = false;
      }
      while (auto batch = events_.take(512u * 1024)) {
        events_seen_ += batch->events.size();
        for (const auto& e : batch->events)
          if (e.name == "pty:exit") {
            std::lock_guard lock(mutex_);
            exited_ = e.payload_json.substr(1, e.payload_json.size() - 2);
            changed_.notify_all();
          }
        events_.release(batch->id);
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<std::size_t> events_seen_{0};
  std::atomic<std::size_t> wakes_{0};
  bool woken_ = false;
  std::string exited_;
  std::thread ui_;
  EventQueue events_;
  NoClipboard clipboard_;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The CPU of whatever the process runs beside the stand-in UI thread and this thread, which only
// waits: the reading thread's, whether it is a session's reader or the bare loop's.
class ReaderCpu {
 public:
  explicit ReaderCpu(QueueHost& host) : host_(host) {}
  double seconds() const {
    return (process_cpu_seconds() - process_) - (host_.ui_cpu_seconds() - ui_) - (thread_cpu_seconds() - own_);
  }

 private:
  QueueHost& host_;
  double process_ = process_cpu_seconds(), ui_ = host_.ui_cpu_seconds(), own_ = thread_cpu_seconds();
};

struct BareRate {
  Rate rate;
  double bytes_per_read;
};

// The bare loop: the same program, the same pty size, the session reader's wait and read,
// nothing done with the bytes, on a thread of its own like the session's reader.
BareRate bare_rate(QueueHost& host, const fs::path& file, PtySize size) {
  auto pair = PtyPair::open(size);
  if (!pair) throw std::runtime_error(pair.error());
  ReaderCpu cpu(host);
  auto start = Clock::now();
  auto child = pair->spawn({"cat", {file.string()}, std::nullopt, {}});
  if (!child) throw std::runtime_error(child.error());
  PtyReader reader(std::move(*pair->clone_master()), *child);
  std::size_t reads = 0, bytes = 0;
  std::thread loop([&] {
    std::vector<char> buffer(kReadBuffer);
    while (std::size_t n = reader.read(buffer.data(), buffer.size())) {
      ++reads;
      bytes += n;
    }
  });
  loop.join();
  double elapsed = seconds_since(start);
  double seconds = cpu.seconds();
  while (!(*child)->try_reap()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  double mb = fs::file_size(file) / 1e6;
  return {{mb / elapsed, seconds * 1000 / mb}, reads ? static_cast<double>(bytes) / reads : 0};
}

Rate session_rate(QueueHost& host, AppState& state, const fs::path& file, PtySize size, const std::string& id) {
  ReaderCpu cpu(host);
  auto start = Clock::now();
  auto started = pty_start(host, state, id, file.parent_path().string(), "claude", std::nullopt, false, Target::local(),
                           size.cols, size.rows);
  if (!started) throw std::runtime_error(started.error());
  host.wait_exit(id);
  double elapsed = seconds_since(start);
  double seconds = cpu.seconds();
  pty_kill(state, id);
  double mb = fs::file_size(file) / 1e6;
  return {mb / elapsed, seconds * 1000 / mb};
}

// The CPU per MB a screen of the size takes for the bytes a cooked terminal delivers of the
// file (each newline as CR LF), fed in chunks of a screen feed's size at most: the share of an agent's
// reader that belongs to its screen.
double screen_cpu_ms_per_mb(const fs::path& file, PtySize size) {
  Screen screen(size.rows, size.cols);
  std::ifstream in(file, std::ios::binary);
  std::vector<char> block(kScreenFeed / 2);
  std::string bytes;
  double cpu = 0;
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    bytes.clear();
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      if (block[i] == '\n') bytes += '\r';
      bytes += block[i];
    }
    double start = thread_cpu_seconds();
    screen.feed(bytes);
    cpu += thread_cpu_seconds() - start;
  }
  return cpu * 1000 / (fs::file_size(file) / 1e6);
}

}  // namespace

int main() {
  try {
    fs::path dir = fs::temp_directory_path() / ("varnolt-bench-pty-" + std::to_string(::getpid()));
    fs::create_directories(dir / "bin");
    fs::path file = dir / "output.txt";
    write_output_file(file);
    // The agent of the session: a program that writes the file to its terminal.
    {
      std::ofstream agent(dir / "bin" / "claude");
      agent << "#!/bin/sh\nexec cat \"" << file.string() << "\"\n";
    }
    fs::permissions(dir / "bin" / "claude", fs::perms::owner_all);
    std::string path = (dir / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    ::setenv("PATH", path.c_str(), 1);

    // Never destroyed: its drain thread runs to the end of the process.
    QueueHost& host = *new QueueHost;
    AppState state;
    std::printf("pushing %.0f MB through a terminal session and through a bare pty read loop\n", kTotal / 1e6);
    int run = 0;
    std::printf("best of %d runs, the bare loop and the session back to back in each\n", kRuns);
    for (PtySize size : {PtySize{24, 80}, PtySize{50, 200}}) {
      BareRate bare{{0, 1e9}, 0};
      Rate session{0, 1e9};
      double screen = 1e9;
      std::size_t events_before = host.events_seen(), wakes_before = host.wakes();
      for (int i = 0; i < kRuns; ++i) {
        BareRate b = bare_rate(host, file, size);
        bare.rate.mb_per_s = std::max(bare.rate.mb_per_s, b.rate.mb_per_s);
        if (b.rate.cpu_ms_per_mb < bare.rate.cpu_ms_per_mb) {
          bare.rate.cpu_ms_per_mb = b.rate.cpu_ms_per_mb;
          bare.bytes_per_read = b.bytes_per_read;
        }
        Rate r = session_rate(host, state, file, size, "bench-" + std::to_string(run++));
        session.mb_per_s = std::max(session.mb_per_s, r.mb_per_s);
        session.cpu_ms_per_mb = std::min(session.cpu_ms_per_mb, r.cpu_ms_per_mb);
        screen = std::min(screen, screen_cpu_ms_per_mb(file, size));
      }
      const double mb = kRuns * (fs::file_size(file) / 1e6);
      double events_per_mb = static_cast<double>(host.events_seen() - events_before) / mb;
      double wakes_per_mb = static_cast<double>(host.wakes() - wakes_before) / mb;
      std::printf("%3ux%-3u  session %7.1f MB/s   bare loop %7.1f MB/s   ratio %.2f (goal >= 0.80)\n", size.cols,
                  size.rows, session.mb_per_s, bare.rate.mb_per_s, session.mb_per_s / bare.rate.mb_per_s);
      std::printf("         reader CPU %5.1f ms/MB (goal <= 15)   bare loop %5.1f ms/MB (%.0f bytes a read)\n",
                  session.cpu_ms_per_mb, bare.rate.cpu_ms_per_mb, bare.bytes_per_read);
      std::printf("         of the reader: screen %5.1f ms/MB, the rest beyond the bare loop %5.1f ms/MB\n", screen,
                  session.cpu_ms_per_mb - bare.rate.cpu_ms_per_mb - screen);
      std::printf("         %.0f events/MB, %.0f wake-ups of the UI thread/MB\n", events_per_mb, wakes_per_mb);
      std::fflush(stdout);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory of the program: %.1f MB (resident)\n", usage.ru_maxrss / 1024.0);
    fs::remove_all(dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_pty: %s\n", e.what());
    return 1;
  }
  return 0;
}
