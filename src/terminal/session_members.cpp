#include "terminal/session_members.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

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

// Whether the process runs as our user: a mark can be copied by anyone.
bool runs_as_us(ProcessView& process) {
  auto owner = process.owner();
  return owner && owner->real == ::getuid() && owner->effective == ::geteuid();
}

// The sessions of one scan, found by what ties a process to them: its session id, a terminal it
// holds, its mark (whole, or a run's prefix of it). Several sessions may share a key; a process is
// taken for the first of them that does not pass over its pid.
class MemberIndex {
 public:
  explicit MemberIndex(std::span<const SessionMembers> groups) : groups_(groups) {
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const SessionMembers& g = groups[i];
      if (g.by_session_id) by_session_[g.leader].push_back(i);
      if (g.tty_device != 0) by_device_[g.tty_device].push_back(i);
      if (g.mark.empty()) continue;
      if (g.mark_is_prefix)
        by_prefix_.push_back(i);
      else
        by_mark_[g.mark].push_back(i);
    }
  }

  std::optional<std::size_t> group_of(ProcessView& process, const ProcStat& stat) const {
    const pid_t pid = process.pid();
    if (auto it = by_session_.find(stat.session); it != by_session_.end()) {
      if (auto group = first_taking(it->second, pid)) return group;
    }
    if (!by_device_.empty()) {
      if (auto held = process.devices_held()) {
        for (dev_t device : *held) {
          auto it = by_device_.find(device);
          if (it == by_device_.end()) continue;
          if (auto group = first_taking(it->second, pid)) return group;
        }
      }
    }
    if ((by_mark_.empty() && by_prefix_.empty()) || !runs_as_us(process)) return std::nullopt;
    auto value = process.start_environment(kSessionMarkVariable);
    if (!value || !*value) return std::nullopt;
    const std::string& mark = **value;
    if (auto it = by_mark_.find(mark); it != by_mark_.end()) {
      if (auto group = first_taking(it->second, pid)) return group;
    }
    for (std::size_t i : by_prefix_)
      if (mark.starts_with(groups_[i].mark) && groups_[i].skip != pid) return i;
    return std::nullopt;
  }

  // Whether every session passes over pid: it need not even be opened.
  bool passed_over(pid_t pid) const {
    return std::all_of(groups_.begin(), groups_.end(), [pid](const SessionMembers& g) { return g.skip == pid; });
  }

 private:
  std::optional<std::size_t> first_taking(const std::vector<std::size_t>& candidates, pid_t pid) const {
    for (std::size_t i : candidates)
      if (groups_[i].skip != pid) return i;
    return std::nullopt;
  }

  std::span<const SessionMembers> groups_;
  std::unordered_map<pid_t, std::vector<std::size_t>> by_session_;
  std::unordered_map<dev_t, std::vector<std::size_t>> by_device_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_mark_;
  std::vector<std::size_t> by_prefix_;
};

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

void scan_members(ProcessTable& table, std::span<const SessionMembers> groups,
                  const std::function<void(ProcessView& process, std::size_t group)>& taken) {
  if (groups.empty()) return;
  auto pids = table.pids();
  if (!pids) return;
  const MemberIndex index(groups);
  for (pid_t pid : *pids) {
    if (index.passed_over(pid)) continue;
    auto process = table.open(pid);
    if (!process) continue;  // ended since the table was read
    auto stat = (*process)->stat();
    if (!stat || stat->state == 'Z' || stat->state == 'X') continue;
    if (auto group = index.group_of(**process, *stat)) taken(**process, *group);
  }
}

std::vector<std::size_t> signal_members(ProcessTable& table, std::span<const SessionMembers> groups,
                                        std::optional<int> sig) {
  std::vector<std::size_t> found(groups.size(), 0);
  scan_members(table, groups, [&](ProcessView& process, std::size_t group) {
    ++found[group];
    // A process that ended meanwhile fails the signal; nothing is left of it to end.
    if (sig) (void)process.signal(*sig);
  });
  return found;
}

std::size_t signal_members(ProcessTable& table, const SessionMembers& members, std::optional<int> sig) {
  return signal_members(table, std::span(&members, 1), sig).front();
}

}  // namespace varnolt
