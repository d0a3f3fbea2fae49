// The automatic decision on a new menu: kill switch, the built-in hard-deny list, the level of
// the project, then the policies. Pure (no lock, no file). It only ever types the single-digit
// key of a choice whose kind fits the decision; anything else is left to the user.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "mission/detect.hpp"
#include "mission/policy.hpp"

namespace varnolt {

enum class AutoLevel { Human, Allowlist, Broad };

// Exactly "human" and "broad" name those levels; every other text is the allow-list level.
AutoLevel parse_auto_level(std::string_view level_text);

struct AutoDecision {
  enum class Kind { Allow, Deny, Ask };
  Kind kind = Kind::Ask;
  std::string keys;    // Allow and Deny: the key of one choice, typed as it is
  std::string reason;  // "kill-switch", "hard-deny", "level:human", "rule:<id>", "level:broad", "ask"

  bool operator==(const AutoDecision&) const = default;
};

AutoDecision decide_auto(const DetectedPrompt& prompt, const std::string& provider, const std::string& project,
                         bool kill_switch, bool auto_deny_hard, AutoLevel level, const std::vector<Policy>& policies);

// The twelve built-in patterns as written; compiled with `\s` spelled as every Unicode white space.
extern const std::vector<std::string> HARD_DENY_PATTERNS;

// Compiles each text case-insensitively, leaving out those that do not compile.
std::vector<std::shared_ptr<const RE2>> compile_patterns(const std::vector<std::string>& patterns);

// Whether a pattern of the hard-deny list matches the text, letter case aside.
bool matches_hard_deny(std::string_view text);

// Where the hard-deny list matches a menu: in its action summary, or only in the block above its
// question (where the real program shows the tool and its command). Every caller that marks or
// answers a menu asks this one function.
enum class HardDenyHit { none, in_summary, above_question };
HardDenyHit hard_deny_hit(const DetectedPrompt& prompt);
inline bool is_hard_deny_flagged(const DetectedPrompt& prompt) { return hard_deny_hit(prompt) != HardDenyHit::none; }

}  // namespace varnolt
