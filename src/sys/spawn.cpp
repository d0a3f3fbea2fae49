/*
 * Starts a child process from a filled-in description, using posix_spawn rather than fork and
 * exec. Signal settings go into the attributes and stream set-up into the file actions; argument
 * and environment arrays are built last, then a single call uses them all. The result is the pid
 * or an error number, and waiting for the child is left to the caller.
 */
#include "sys/spawn.hpp"

#include <fcntl.h>
#include <spawn.h>

#include <csignal>

namespace varnolt {
namespace {

// Spawn attributes and file actions, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The result points into the given strings, so they must outlive it and stay unmodified. The
// closing null is the end mark that argv and envp need.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::expected<pid_t, int> spawn_process(const SpawnSpec& spec) {
  SpawnSetup setup;
  // Without these flags the mask and default set below would be ignored. Ignored signals survive
  // an exec, hence the explicit reset.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (spec.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&setup.attr, flags);
  sigset_t none, defaults;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  if (spec.default_all_signals) {
    sigfillset(&defaults);
  } else {
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
  }
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);

  // Actions run in the order added. Descriptor 0 is opened first so that the next two can copy it,
  // a relative input path is resolved before the folder changes, and closing from 3 up waits until
  // the descriptors are duplicated.
  posix_spawn_file_actions_addopen(&setup.actions, 0, spec.input_path.c_str(), spec.input_flags, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, spec.output_fd >= 0 ? spec.output_fd : 0, 1);
  posix_spawn_file_actions_adddup2(&setup.actions, spec.error_fd >= 0 ? spec.error_fd : 0, 2);
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.cwd->c_str());
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  std::vector<std::string> argv_strings = spec.argv;
  std::vector<std::string> env_strings = spec.env;
  auto argv = pointers(argv_strings);
  auto envp = pointers(env_strings);

  pid_t pid = -1;
  int err = spec.search_path
                ? ::posix_spawnp(&pid, spec.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data())
                : ::posix_spawn(&pid, spec.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (err != 0) return std::unexpected(err);
  return pid;
}

}  // namespace varnolt
