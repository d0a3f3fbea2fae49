// The automatic decision on a new menu: kill switch, the menu's extent, the built-in hard-deny
// list, the level of the project, then the policies; a menu whose command is not known is
// answered by neither the policies nor the broad level. Pure (no lock, no file). It only ever types
// the single-digit key of a choice whose kind fits the decision, into a menu read whole; anything
// else is left to the user.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mission/policy.hpp"
#include "mission/prompt.hpp"
#include "mission/shell/command.hpp"

namespace varnolt {

enum class AutoLevel { Human, Allowlist, Broad };

// Exactly "human" and "broad" name those levels; every other text is the allow-list level.
AutoLevel parse_auto_level(std::string_view level_text);

struct AutoDecision {
  enum class Kind { Allow, Deny, Ask };
  Kind kind = Kind::Ask;
  std::string keys;  // Allow and Deny: the key of one choice, typed as it is
  // "kill-switch", "not-permission", "release-unchecked", "unsure-menu", "dialogue jamais vu pour
  // claude <release>", "hard-deny", "level:human", "command-unknown", "unresolved", "rule:<id>",
  // "level:broad", "ask"
  std::string reason;

  bool operator==(const AutoDecision&) const = default;
};

AutoDecision decide_auto(const DetectedPrompt& prompt, const std::string& provider, const std::string& project,
                         bool kill_switch, bool auto_deny_hard, AutoLevel level, const std::vector<Policy>& policies);

// The twelve built-in patterns as written; compiled with `\s` spelled as every Unicode white space.
extern const std::vector<std::string> HARD_DENY_PATTERNS;

// The same dangers in their other spellings: options in any order, among others or in their long
// form, options between git and its verb, sudo or env before the program, other shells and
// devices. Read together with the twelve.
extern const std::vector<std::string> HARD_DENY_SPELLINGS;

// Compiles each text case-insensitively, leaving out those that do not compile.
std::vector<std::shared_ptr<const RE2>> compile_patterns(const std::vector<std::string>& patterns);

// Whether a pattern of the hard-deny list (the twelve or their other spellings) matches the text,
// letter case aside.
bool matches_hard_deny(std::string_view text);

// Whether the hard-deny list flags a command line: its patterns on the text (also with its
// backslash-newline continuations joined and $IFS read as a blank), and what the line runs as
// bash reads it (see mission/shell/dangers.hpp). A line that is not resolved is flagged only when
// a danger is found in it.
bool command_matches_hard_deny(std::string_view command);

// Whether the hard-deny list flags the menu. It reads what the menu acts on, not its title or
// choices: a Bash command as command_matches_hard_deny does, another tool's file or address by
// the patterns. Where the command cannot be told apart, every line from below the frame's top to
// the last choice is read instead, each as shown and with the program's own line breaks joined
// (at a blank, or inside a word it broke), so that a wrapped command is seen whole, and each
// line that reads as a command line as the shell would run it.
bool menu_matches_hard_deny(const DetectedPrompt& prompt);
// The same with the Bash command already read (null: read here when it is one).
bool menu_matches_hard_deny(const DetectedPrompt& prompt, const mission::ShellCommand* parsed);

// A menu the user must judge with care: the hard-deny list matches it, or its extent is unsure.
// Every caller that marks or answers a menu asks this one function.
inline bool is_hard_deny_flagged(const DetectedPrompt& prompt) {
  return !prompt.extent_sure || menu_matches_hard_deny(prompt);
}

}  // namespace varnolt
