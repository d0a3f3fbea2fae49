// The commands through which the mission-control page acts: the user's answer to a queued menu,
// raw keys for an agent, the kill switch and the levels, the queue snapshot and the policies.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mission/mission_scope.hpp"
#include "mission/policy.hpp"
#include "mission/queue.hpp"
#include "mission/resolve_action.hpp"
#include "sys/result.hpp"

namespace varnolt {

class AppHandle;

inline constexpr const char* kUnknownQueueItemText = "item de file inconnu";
inline constexpr const char* kManualInjectionSummary = "(injection manuelle)";
inline constexpr const char* kNoApprovingChoiceText = "aucun choix de ce menu n'approuve";
inline constexpr const char* kNoRejectingChoiceText = "aucun choix de ce menu ne refuse";
inline constexpr const char* kQuestionMenuText = "l'agent pose une question : répondez dans son terminal";
inline constexpr const char* kUnsureMenuText = "menu incertain : répondez dans le terminal de l'agent";
inline constexpr const char* kNothingToLearnText =
    "aucune règle ne peut être retenue : ce que ce menu approuverait n'est pas connu";

QueueSnapshot mc_list_queue(const ApprovalQueue& queue, const Locked<AppSettings>& settings);

// Answers a queued menu. The item's key is typed only while the same menu is still on screen; a
// different menu there gets nothing and is left for the detection pass to queue afresh. An answer
// that cannot be given as asked (no choice of its kind, a question to the user, a menu on screen
// not read whole, a rule that cannot be learned from this menu, a screen that does not show yet
// all the program wrote: kOutputWaitsText) fails before anything happens: the item stays queued.
// A typed key is audited at once and followed as an automatic one: a menu still shown after the
// wait is queued again.
Status mc_resolve(AppHandle& app, MissionScope state, const std::string& item_id, const ResolveAction& action);

Status mc_inject(AppHandle& app, MissionScope state, const std::string& agent_id, const std::string& keys);

// The kill switch, the levels and the policies change in memory only once their file holds the
// change; a failed save answers its error and leaves everything as it was.
//
// The kill switch is announced with "mc:queue" also when the save failed, with the value then
// still in force.
Status mc_set_kill_switch(AppHandle& app, MissionScope state, bool on);

Status mc_set_auto_level(const std::filesystem::path& config_dir, Locked<AppSettings>& stored, const std::string& level,
                         const std::optional<std::string>& project);

std::vector<Policy> mc_list_policies(const PolicyStore& policies);

// Refuses a policy whose pattern does not compile; otherwise replaces the first policy with the
// same id in place or appends it.
Status mc_upsert_policy(const std::filesystem::path& config_dir, PolicyStore& store, const Policy& policy);

// Removes every policy with that id.
Status mc_delete_policy(const std::filesystem::path& config_dir, PolicyStore& store, const std::string& id);

}  // namespace varnolt
