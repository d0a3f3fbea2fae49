// What each agent session's program says of its own version (`<program> --version`), asked once
// per program path, off the UI thread, and kept for the process's life: mission control reads
// the screens of a release with that release's words, and answers nothing in a release it was
// never checked against.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "terminal/command_line.hpp"

namespace varnolt {

class ProgramVersions {
 public:
  virtual ~ProgramVersions() = default;

  struct Lookup {
    // Whether asking is over for this session (answered, failed, or not askable, as for a program
    // reached inside WSL); false while the program is being asked.
    bool settled = false;
    // The first line the program printed, when it answered.
    std::optional<std::string> text;
  };

  // The session started the program at this path (none when its path is not known here).
  virtual void note_session(const std::string& id, const std::optional<std::string>& program_path) = 0;
  virtual void forget(const std::string& id) = 0;
  virtual void forget_all() = 0;
  // Never waits; a session never noted is settled with no version.
  virtual Lookup version_of(const std::string& id) const = 0;
};

inline constexpr std::chrono::milliseconds kVersionAskLimit = std::chrono::seconds(10);

// The versions asked of the programs themselves: `<path> --version` with standard input from
// /dev/null, the first non-empty line of its standard output kept when it exits with status 0;
// once per path, each on a thread of its own; a program still running after `give_up_after` is
// killed (with its process group) and reaped, and has no version.
std::shared_ptr<ProgramVersions> make_asked_program_versions(
    std::chrono::milliseconds give_up_after = kVersionAskLimit);

// The file a local command runs, found as its spawn finds it (on the PATH of the child's
// environment); none when it is not found, and the spawn then fails anyway.
std::optional<std::string> local_program_path(const PtyCommand& command);

}  // namespace varnolt
