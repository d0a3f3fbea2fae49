// Learning from the user's answers: an approve-and-remember or reject-and-remember of a queued
// menu becomes an allow or deny policy, unless an equal one is stored. No learned rule answers
// more than the user saw: not unrelated menus (a generic question), not the other commands of a
// compound command, not the neighbours of a command the hard-deny list flagged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "mission/policy.hpp"
#include "mission/queue.hpp"
#include "mission/resolve_action.hpp"

namespace varnolt {

// Up to and including the first "(", then its first word, then one blank; without "(" the first
// word and a blank; a summary with no word unchanged.
std::string learned_prefix(std::string_view summary);

// The matcher the options ask for, never wider than the menu allows; none when nothing may be
// learned from it (a generic question, a command not told apart or not readable). A Bash
// command's prefix is its program word as written ("Bash(npm "), from a command of one simple
// command whose first word is a plain program (no comment, assignment, redirection, quoted word,
// wrapper or shell): otherwise, for a command of several, and for a menu the hard-deny list
// flags (`flagged`; by default asked of the list), the exact summary at most.
std::optional<Matcher> learned_matcher(const DetectedPrompt& prompt, const RememberOpts& opts);
std::optional<Matcher> learned_matcher(const DetectedPrompt& prompt, const RememberOpts& opts, bool flagged);

// Appends the learned policy and saves the file, under the store's lock. Returns the policy
// added, or none (an equal policy exists, or nothing may be learned).
std::optional<Policy> remember_from_triage(const std::filesystem::path& config_dir, PolicyStore& policies,
                                           const QueueItem& item, Effect effect, const RememberOpts& opts,
                                           const std::function<std::int64_t()>& clock = {});

}  // namespace varnolt
