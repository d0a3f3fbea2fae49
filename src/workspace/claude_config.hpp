// The Claude program's configuration file ~/.claude.json: checked at every start, copied to
// its backup when sound, cut back to its first value when junk follows it, restored from the
// backup when beyond that. Whatever a repair replaces is first kept aside, readable by the user
// only, and the file is rewritten atomically.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>

namespace varnolt {

// The user's home folder for the Claude program's files: USERPROFILE, else HOME (an empty value
// counts as unset); none when neither is set.
std::optional<std::filesystem::path> claude_home_folder();

// Runs the check on home's .claude.json; writes at most one line to err. Never fails.
void repair_claude_config_in(const std::filesystem::path& home, std::ostream& err);

// The start-up step: the check on claude_home_folder(), reporting on standard error; nothing
// when there is no home folder.
void repair_claude_config();

}  // namespace varnolt
