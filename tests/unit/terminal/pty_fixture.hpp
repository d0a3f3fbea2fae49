// Shared pieces of the terminal tests: the fake agents first on PATH, a folder where they record
// how they were started, waiting with a deadline, and the state of a process as the tests judge
// it (alive, gone, or left as our zombie).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace varnolt::testing {

inline std::filesystem::path terminal_fakes_dir() {
  return std::filesystem::path(VARNOLT_SOURCE_DIR) / "tests/fakes/terminal";
}

// Polls pred until it holds or the deadline passes (never a fixed sleep). The default deadline
// only guards against a hang: a loaded machine with two cores may take seconds for what takes
// milliseconds here.
inline constexpr std::chrono::milliseconds kHangLimit = std::chrono::seconds(60);
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds deadline = kHangLimit) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file of /proc; empty when its process ended before it was read, which fails the read.
inline std::string read_proc_text(const std::filesystem::path& file) {
  std::string text;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return n < 0 ? std::string() : text;
}

inline std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\0') {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

enum class ProcState { alive, gone, our_zombie };

// Gone also when the process is a zombie that is not ours to reap (an orphan whose adopter
// does not reap: that is the machine's init, not a leak of ours).
inline ProcState process_state(pid_t pid) {
  std::string stat = read_proc_text("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return ProcState::gone;
  std::istringstream fields(stat.substr(close + 1));
  char state = '?';
  long ppid = 0;
  fields >> state >> ppid;
  if (state == 'Z' || state == 'X') return ppid == ::getpid() ? ProcState::our_zombie : ProcState::gone;
  return ProcState::alive;
}

// Our own children (alive or zombie), from /proc. Processes come and go while the folder is
// read, and a read can then fail with ESRCH: the scan is made again rather than failing the test.
inline std::vector<pid_t> our_children() {
  for (int attempt = 0;; ++attempt) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat = read_proc_text(it->path() / "stat");
      auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(stat.substr(close + 1));
      char state = '?';
      long ppid = 0;
      fields >> state >> ppid;
      if (ppid == ::getpid()) pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    if (!ec) return pids;
    if (attempt == 99) throw std::filesystem::filesystem_error("reading /proc", ec);
  }
}

// A fresh record folder for the fakes and the fakes first on PATH, for one test.
class FakeAgents {
 public:
  FakeAgents() {
    char pattern[] = "/tmp/varnolt-fakes-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    ::setenv("FAKE_AGENT_DIR", dir_.c_str(), 1);
    saved_path_ = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (terminal_fakes_dir().string() + ":" + saved_path_).c_str(), 1);
  }
  ~FakeAgents() {
    ::setenv("PATH", saved_path_.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path record(const std::string& name, long pid, const std::string& what) const {
    return dir_ / (name + "." + std::to_string(pid) + "." + what);
  }
  std::vector<std::string> argv(const std::string& name, long pid) const {
    return split_nul(read_text(record(name, pid, "argv")));
  }
  std::vector<std::string> env(const std::string& name, long pid) const {
    return split_nul(read_text(record(name, pid, "env")));
  }
  // How many times a fake of that name was started.
  std::size_t starts(const std::string& name) const {
    std::string text = read_text(dir_ / (name + ".started"));
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
  }

 private:
  std::filesystem::path dir_;
  std::string saved_path_;
};

}  // namespace varnolt::testing
