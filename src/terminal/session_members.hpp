// Which processes belong to a terminal session, and the mark that tells them. Every program a
// session starts gets the session's mark in its environment, which whatever it starts inherits,
// also jobs that leave its session and its terminal (each job of some agents runs in a session of
// its own). A mark is the run's token, random per run of the program, and the session's number in
// the run: "<run>-<n>". A mark is only a claim: a process is taken by its mark only when it runs
// as our user, and a run's marks are only acted on while the run lives or after it has ended.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sys/proc_table.hpp"

namespace varnolt {

inline constexpr const char* kSessionMarkVariable = "VARNOLT_IDE_SESSION";

// This run's token: made once per process.
const std::string& run_token();
// A fresh mark for a session of this run.
std::string new_session_mark();
// What every mark of the run `token` begins with.
std::string run_mark_prefix(const std::string& token);

// What tells a process of one session (or of a whole run).
struct SessionMembers {
  pid_t leader = -1;
  bool by_session_id = false;   // the leader's pid still names the session (see PtyChild)
  dev_t tty_device = 0;         // the session's terminal; 0: none
  std::string mark;             // a session's mark; empty: none
  bool mark_is_prefix = false;  // mark is a run's prefix: every session of that run
  pid_t skip = -1;              // a pid never taken for it (the leader, signalled through its pidfd)
};

// One scan of table for the members of many sessions at once: every live process is read once
// (its stat, then only if needed its descriptors and its owner and mark) and handed to taken with
// the index of a session of groups it belongs to (the first rule that ties it to one decides:
// session id, terminal, mark). A process that ends or cannot be read during the scan is passed
// over; the scan goes on.
void scan_members(ProcessTable& table, std::span<const SessionMembers> groups,
                  const std::function<void(ProcessView& process, std::size_t group)>& taken);

// Sends sig to every live process of table that belongs to one of groups (nothing is sent
// without sig), with one scan, and answers how many it found for each group.
std::vector<std::size_t> signal_members(ProcessTable& table, std::span<const SessionMembers> groups,
                                        std::optional<int> sig);
// The same for one session or run.
std::size_t signal_members(ProcessTable& table, const SessionMembers& members, std::optional<int> sig);

}  // namespace varnolt
