// What a real bash runs for a command line: the line is run by /bin/bash in a folder of its own,
// with logging stand-ins of the programs first (and alone) on PATH, each recording the words it
// was started with. Programs that run others (env, nice, timeout, xargs, find, a shell) are
// stand-ins that record and then run the real one, so that what they start is recorded too.
// Lines given to it must name no program by a path, and no builtin that acts outside the folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varnolt::testing {

using Run = std::vector<std::string>;  // a program's base name, then its arguments

class BashTracer {
 public:
  BashTracer();
  ~BashTracer();
  BashTracer(const BashTracer&) = delete;
  BashTracer& operator=(const BashTracer&) = delete;

  // Whether a bash to trace with is installed.
  static bool available();
  // The programs bash started for the line, sorted (the stages of a pipeline start in any order),
  // the folder's path written $ROOT; the folder is set afresh for each line.
  std::vector<Run> trace(const std::string& line);
  // The names that have a stand-in.
  static const std::vector<std::string>& programs();

 private:
  std::filesystem::path root_;
  void reset_work() const;
};

}  // namespace varnolt::testing
