// Learning from the user's answers: an approve-and-remember or reject-and-remember of a queued
// menu becomes an allow or deny policy, unless an equal one is stored. A menu whose summary is
// only its question never yields a rule that would answer unrelated menus.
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

// The matcher the options ask for; none when nothing may be learned from this menu (its summary
// is one of the generic questions).
std::optional<Matcher> learned_matcher(const DetectedPrompt& prompt, const RememberOpts& opts);

// Appends the learned policy and saves the file, under the store's lock. Returns the policy
// added, or none (an equal policy exists, or nothing may be learned).
std::optional<Policy> remember_from_triage(const std::filesystem::path& config_dir, PolicyStore& policies,
                                           const QueueItem& item, Effect effect, const RememberOpts& opts,
                                           const std::function<std::int64_t()>& clock = {});

}  // namespace varnolt
