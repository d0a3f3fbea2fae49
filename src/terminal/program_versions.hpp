// What each agent session's program says of its own version (`<program> --version`), asked off
// the UI thread once per program file: the file the session's path leads to (its links followed),
// told by its device, inode, size and modification time, so that a program updated in place or a
// link repointed to another release is asked again, and each session is read as the release it
// runs. Mission control reads the screens of a release with that release's words.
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

  // The session started the program at this path (none when its path is not known here); its
  // file is looked at now.
  virtual void note_session(const std::string& id, const std::optional<std::string>& program_path) = 0;
  // A question still asked for no other session is given up: the program asked and whatever it
  // started are ended.
  virtual void forget(const std::string& id) = 0;
  virtual void forget_all() = 0;
  // Never waits; a session never noted is settled with no version.
  virtual Lookup version_of(const std::string& id) const = 0;
};

inline constexpr std::chrono::milliseconds kVersionAskLimit = std::chrono::seconds(10);

// The versions asked of the programs themselves: `<path> --version` with standard input from
// /dev/null, the first non-empty line of its standard output kept when it exits with status 0;
// once per program file, each on a thread of its own. The program runs under a session mark of
// its own, as a session's program does: once it has answered, been given up or stopped, what it
// started (in its process group or in sessions of its own) is ended as a session's jobs are, and
// the end of the run ends it too. A program still running after `give_up_after`, or that prints
// far more than a version, is stopped, and has no version.
std::shared_ptr<ProgramVersions> make_asked_program_versions(
    std::chrono::milliseconds give_up_after = kVersionAskLimit);

// The file a local command runs, found as its spawn finds it (on the PATH of the child's
// environment); none when it is not found, and the spawn then fails anyway.
std::optional<std::string> local_program_path(const PtyCommand& command);

}  // namespace varnolt
