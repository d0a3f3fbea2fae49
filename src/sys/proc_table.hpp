// The system's table of processes as /proc shows it, behind a small interface so that the code
// that picks processes to signal can be tested with a table of its own. A process is opened once
// and every read and signal after that concerns that very process: once it has ended, each one
// fails (also when its pid already names a newer process), and every failure is a value.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/result.hpp"

namespace varnolt {

struct ProcStat {
  char state = '?';  // 'Z' and 'X': ended, not yet reaped
  pid_t session = -1;
};

struct ProcOwner {
  uid_t real = 0;
  uid_t effective = 0;
};

class ProcessView {
 public:
  virtual ~ProcessView() = default;
  virtual pid_t pid() const = 0;
  virtual Result<ProcStat> stat() = 0;
  virtual Result<ProcOwner> owner() = 0;
  // The value the process was started with for the variable name; none when it had no such one.
  virtual Result<std::optional<std::string>> start_environment(std::string_view name) = 0;
  // The character devices (terminals among them) that its descriptors are.
  virtual Result<std::vector<dev_t>> devices_held() = 0;
  // Sends sig, only if the process opened is still the one alive under its pid.
  virtual Status signal(int sig) = 0;
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // The pids in the table now, this process excluded.
  virtual Result<std::vector<pid_t>> pids() = 0;
  virtual Result<std::unique_ptr<ProcessView>> open(pid_t pid) = 0;
};

// The machine's table, through /proc.
ProcessTable& system_process_table();

}  // namespace varnolt
