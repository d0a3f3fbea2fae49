// The command lines of terminal sessions: an agent program with its resume arguments and its
// stored option values turned into arguments and environment, locally or inside a WSL
// distribution, and the plain shell. Pure functions; nothing here starts a program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys/json.hpp"
#include "sys/result.hpp"
#include "workspace/settings.hpp"

namespace varnolt {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// What the pseudo-terminal layer starts: program (looked up on the PATH of the final
// environment unless it holds a "/"), its arguments after argv[0], an optional working folder,
// and environment pairs laid over the inherited environment (a later pair wins).
struct PtyCommand {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  EnvPairs env;
  bool operator==(const PtyCommand&) const = default;
};

inline constexpr const char* kInvalidEnvironmentName = "nom de variable d'environnement invalide : ";

// Whether name is an environment variable name: a letter or "_", then letters, digits and "_".
bool is_environment_name(std::string_view name);

// The agent's command. Locally the argument list is executed directly, never re-read by a
// shell; inside WSL the words go as one line of single-quoted words to the distribution's bash.
// Fails for a provider id that is none of the five, and for a stored environment option whose
// name is not an environment name (kInvalidEnvironmentName followed by the name).
Result<PtyCommand> build_agent_command(std::string_view provider, const std::optional<std::string>& distro,
                                       const std::string& cwd, const std::optional<std::string>& session_uuid,
                                       bool resume, const std::optional<ProviderSettings>& stored);

// The plain shell: login_shell locally (the caller reads $SHELL), bash inside WSL.
PtyCommand build_shell_command(const std::optional<std::string>& distro, const std::string& cwd,
                               const std::string& login_shell);

// 'word' with every ' written as '\'' : one literal word for a POSIX shell.
std::string shell_quote(std::string_view word);
std::vector<std::string> quote_words(const std::vector<std::string>& words);

// Appends the arguments and environment pairs that the provider's form makes of stored values,
// then applies the override of its row (terminal/provider.hpp) to the whole argument list.
void build_provider_args(std::string_view provider, const ProviderSettings& stored, std::vector<std::string>& args,
                         EnvPairs& env);

// Removes the first argument equal to flag and the argument after it, if any.
void remove_flag_with_value(std::vector<std::string>& args, std::string_view flag);

// Items of a list value: one per line (CR before LF dropped), trimmed, blank lines dropped.
std::vector<std::string> split_option_lines(std::string_view text);
// Items of an array value: string elements trimmed, empty ones and non-strings dropped.
std::vector<std::string> collect_option_strings(const Json& array);

}  // namespace varnolt
