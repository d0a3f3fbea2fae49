#include "bash_trace.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace varnolt::testing {
namespace fs = std::filesystem;
namespace {

// Stand-ins that only record; the programs the lines of the tests run.
const std::vector<std::string> kRecorders = {
    "rm",       "git",    "npm",    "ls",      "cat",       "head",   "tail",   "grep",  "wc",       "sed",
    "sort",     "curl",   "wget",   "python3", "node",      "perl",   "chmod",  "chown", "make",     "cargo",
    "pytest",   "mkdir",  "touch",  "cp",      "mv",        "diff",   "jq",     "awk",   "dd",       "mkfs",
    "shutdown", "reboot", "nc",     "sudo",    "tee",       "date",   "id",     "uname", "which",    "npx",
    "tsc",      "go",     "docker", "kubectl", "ssh-agent", "setsid", "stdbuf", "flock", "watch",    "git-push",
    "busybox",  "chrt",   "ionice", "taskset", "yarn",      "pnpm",   "tr",     "cut",   "basename", "dirname",
    "realpath", "xxd",    "base64", "whoami",  "hostname",  "ps",     "du",     "df",    "file",     "less"};
// Stand-ins that record and then run the real program, which runs what it is given.
const std::vector<std::string> kRunners = {"env", "nice", "timeout", "nohup", "xargs", "find", "bash", "sh"};

std::string real_program(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

void write_stand_in(const fs::path& bin, const std::string& name, const std::string& then) {
  const fs::path file = bin / name;
  std::ofstream out(file);
  // One record, one write: stand-ins of a pipeline record at the same time.
  out << "#!/bin/bash\n"
         "r=\"${0##*/}\"; for a in \"$@\"; do r+=$'\\037'\"$a\"; done\n"
         "printf '%s\\036' \"$r\" >> \"$STANDIN_LOG\"\n"
      << then;
  out.close();
  fs::permissions(file, fs::perms::owner_all);
}

std::vector<Run> read_log(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::vector<Run> runs;
  std::size_t start = 0;
  for (std::size_t end = text.find('\036'); end != std::string::npos; end = text.find('\036', start)) {
    Run run;
    const std::string record = text.substr(start, end - start);
    std::size_t from = 0;
    for (std::size_t cut = record.find('\037');; cut = record.find('\037', from)) {
      run.push_back(record.substr(from, cut == std::string::npos ? std::string::npos : cut - from));
      if (cut == std::string::npos) break;
      from = cut + 1;
    }
    runs.push_back(std::move(run));
    start = end + 1;
  }
  return runs;
}

}  // namespace

const std::vector<std::string>& BashTracer::programs() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v = kRecorders;
    v.insert(v.end(), kRunners.begin(), kRunners.end());
    return v;
  }();
  return all;
}

bool BashTracer::available() { return ::access("/bin/bash", X_OK) == 0; }

BashTracer::BashTracer() {
  std::string tmpl = (fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") / "bash-trace-XXXXXX").string();
  root_ = ::mkdtemp(tmpl.data());
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  for (const auto& name : kRecorders) write_stand_in(bin, name, "exit 0\n");
  for (const auto& name : kRunners) {
    const std::string real = name == "bash" ? "/bin/bash" : name == "sh" ? "/bin/sh" : real_program(name);
    write_stand_in(bin, name, real.empty() ? "exit 0\n" : "exec " + real + " \"$@\"\n");
  }
  fs::create_directories(root_ / "home");
  fs::create_directories(root_ / "tmp");
}

BashTracer::~BashTracer() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void BashTracer::reset_work() const {
  std::error_code ec;
  fs::remove_all(root_ / "work", ec);
  fs::create_directories(root_ / "work" / "build");
  fs::create_directories(root_ / "work" / "src");
  for (const char* f : {"build/out.o", "src/a.js", "src/b.js", "notes.txt", "package.json"})
    std::ofstream(root_ / "work" / f) << "x\n";
  fs::remove(root_ / "log", ec);
}

std::vector<Run> BashTracer::trace(const std::string& line) {
  reset_work();
  const fs::path log = root_ / "log";
  std::ofstream(log).close();
  const std::vector<std::string> env = {
      "PATH=" + (root_ / "bin").string(),           "HOME=" + (root_ / "home").string(),
      "TMPDIR=" + (root_ / "tmp").string(),         "STANDIN_LOG=" + log.string(),
      "SHELL=" + (root_ / "bin" / "bash").string(), "LC_ALL=C"};
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::string bash = "/bin/bash", dash_c = "-c", script = line;
  std::vector<char*> argv = {bash.data(), dash_c.data(), script.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string work = (root_ / "work").string();
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, bash.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return {};
  // A guard against a line that never ends, not a measure: stand-ins end at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // What the line left running in the background records before it is read.
  while (::kill(-pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(-pid, SIGKILL);
  // The folder's own path, which differs from run to run, and the order in which the stages of a
  // pipeline happened to start, are not what the line runs.
  std::vector<Run> runs = read_log(log);
  const std::string root = root_.string();
  for (auto& run : runs)
    for (auto& word : run)
      for (std::size_t at = word.find(root); at != std::string::npos; at = word.find(root, at))
        word.replace(at, root.size(), "$ROOT");
  std::sort(runs.begin(), runs.end());
  return runs;
}

}  // namespace varnolt::testing
