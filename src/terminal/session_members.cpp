#include "terminal/session_members.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace varnolt {
namespace {

std::string make_token() {
  std::uint8_t bytes[16] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof bytes) {
    // No random bytes: the pid and the clock still tell this run from every other of the boot.
    auto mix = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    mix ^= static_cast<std::uint64_t>(::getpid()) << 40;
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] ^= static_cast<std::uint8_t>(mix >> (8 * (i % 8)));
  }
  std::string token;
  char hex[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    token += hex;
  }
  return token;
}

bool mark_matches(const SessionMembers& members, const std::string& value) {
  if (members.mark_is_prefix) return value.starts_with(members.mark);
  return value == members.mark;
}

// Whether the process carries the mark and runs as our user: a mark can be copied by anyone.
bool carries_mark(ProcessView& process, const SessionMembers& members) {
  auto owner = process.owner();
  if (!owner || owner->real != ::getuid() || owner->effective != ::geteuid()) return false;
  auto value = process.start_environment(kSessionMarkVariable);
  return value && *value && mark_matches(members, **value);
}

bool belongs(ProcessView& process, const ProcStat& stat, const SessionMembers& members) {
  if (members.by_session_id && stat.session == members.leader) return true;
  if (members.tty_device != 0) {
    if (auto holds = process.holds_device(members.tty_device); holds && *holds) return true;
  }
  return !members.mark.empty() && carries_mark(process, members);
}

}  // namespace

const std::string& run_token() {
  static const std::string token = make_token();
  return token;
}

std::string run_mark_prefix(const std::string& token) { return token + "-"; }

std::string new_session_mark() {
  static std::atomic<std::uint64_t> next{1};
  return run_mark_prefix(run_token()) + std::to_string(next.fetch_add(1));
}

std::size_t signal_members(ProcessTable& table, const SessionMembers& members, std::optional<int> sig, pid_t skip) {
  auto pids = table.pids();
  if (!pids) return 0;
  std::size_t found = 0;
  for (pid_t pid : *pids) {
    if (pid == skip) continue;
    auto process = table.open(pid);
    if (!process) continue;  // ended since the table was read
    auto stat = (*process)->stat();
    if (!stat || stat->state == 'Z' || stat->state == 'X') continue;
    if (!belongs(**process, *stat, members)) continue;
    ++found;
    // A process that ended meanwhile fails the signal; nothing is left of it to end.
    if (sig) (void)(*process)->signal(*sig);
  }
  return found;
}

}  // namespace varnolt
