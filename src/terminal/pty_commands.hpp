// The terminal commands: start agents and shells in pseudo-terminals, write to them, resize and
// end them. Bodies run on the UI thread and never wait on a
// program; the reader threads stream the output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port/app_handle.hpp"
#include "sys/result.hpp"
#include "workspace/target.hpp"

namespace varnolt {

struct TerminalState;

inline constexpr const char* kUnknownSessionText = "session PTY inconnue";
inline constexpr const char* kScreenChangedText = "l'écran a changé : rien n'est tapé";
inline constexpr const char* kOutputWaitsText =
    "l'écran n'a pas encore montré toute la sortie de l'agent : rien n'est tapé, réessayez";

Status pty_start(AppHandle& app, TerminalState& state, const std::string& id, const std::string& cwd,
                 const std::string& provider, const std::optional<std::string>& session_uuid, bool resume,
                 const Target& target, std::uint16_t cols, std::uint16_t rows);

Status shell_start(AppHandle& app, TerminalState& state, const std::string& id, const std::string& cwd,
                   const Target& target, std::uint16_t cols, std::uint16_t rows);

// Also called by mission control, from the detection thread and the UI thread.
Status pty_write(TerminalState& state, const std::string& id, const std::string& data);
// Writes data only if the session's screen holds everything its program wrote and still_shown,
// called with those lines while no output can change them, says yes; otherwise nothing is
// written and the error is kOutputWaitsText or kScreenChangedText.
Status pty_write_if_shown(TerminalState& state, const std::string& id, const std::string& data,
                          const std::function<bool(const std::vector<std::string>&)>& still_shown);

Status pty_resize(TerminalState& state, const std::string& id, std::uint16_t cols, std::uint16_t rows);

// Whether a terminal of the page shows the session: output that none shows is handed to the page
// in batches, with a delay.
Status pty_show(TerminalState& state, const std::string& id, bool shown);

// The page terminal of the session has processed its next `events` output events.
Status pty_ack(TerminalState& state, const std::string& id, std::uint32_t events);

void pty_kill(TerminalState& state, const std::string& id);

// Ends every session; the count line goes to err when there was at least one.
void pty_kill_all(TerminalState& state, std::ostream& err);

// Failure seam for tests: called at each start step after the spawn ("reader", "writer",
// "thread") with the started program's pid; an error text makes that step fail.
using PtyStartFault = std::function<std::optional<std::string>(std::string_view step, pid_t child)>;
void set_pty_start_fault_for_tests(PtyStartFault fault);

// The shell of shell_start on this machine: $SHELL, else /bin/bash.
std::string login_shell();

}  // namespace varnolt
