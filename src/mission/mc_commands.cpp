#include "mission/mc_commands.hpp"

#include <algorithm>

#include "mission/audit.hpp"
#include "mission/clock.hpp"
#include "mission/detect.hpp"
#include "mission/detection.hpp"
#include "mission/learn.hpp"
#include "port/app_handle.hpp"
#include "terminal/pty_commands.hpp"
#include "workspace/settings.hpp"

namespace varnolt {
namespace {

bool approves(ResolveAction::Kind kind) {
  return kind == ResolveAction::Kind::approve || kind == ResolveAction::Kind::approve_remember;
}

// Whether these lines show the menu the item was queued for: the same menu key, which holds the
// menu's lines (most menus ask the same question).
bool shows_item_menu(const PromptDetector& detector, const QueueItem& item, const std::vector<std::string>& lines) {
  Detection now = detector.detect(lines);
  return now.prompt && menu_key(*now.prompt) == item.prompt_key;
}

// The key of the answer: for an approval the first one-time yes, else (the user's own choice may
// grant more) the first yes that grants more; for a rejection one that rejects (or at least does
// not approve). A question to the user has neither: it is answered in the terminal.
Result<std::string> answer_keys(const DetectedPrompt& menu, bool allow) {
  if (menu.question || menu.dialog == DialogKind::question) return fail(kQuestionMenuText);
  if (allow) {
    for (ChoiceKind kind : {ChoiceKind::approve, ChoiceKind::approve_always})
      for (const auto& c : menu.choices)
        if (c.kind == kind) return c.key;
    return fail(kNoApprovingChoiceText);
  }
  const PromptChoice* c = menu.reject_choice();
  if (!c) return fail(kNoRejectingChoiceText);
  return c->key;
}

// Changes a copy of the settings and puts it in force only once the file holds it, the lock held
// throughout so that no other change comes in between: memory and file never disagree.
template <class Change>
Status change_settings(const std::filesystem::path& config_dir, Locked<AppSettings>& stored, Change&& change) {
  return stored.with([&](AppSettings& settings) -> Status {
    AppSettings changed = settings;
    change(changed.mc);
    if (auto written = save_settings_file(config_dir, changed); !written) return written;
    settings = std::move(changed);
    return {};
  });
}

// The same for the policy list.
template <class Change>
Status change_policies(const std::filesystem::path& config_dir, PolicyStore& store, Change&& change) {
  return store.with([&](std::vector<Policy>& policies) -> Status {
    std::vector<Policy> changed = policies;
    change(changed);
    if (auto written = save_policies(config_dir, changed); !written) return written;
    policies = std::move(changed);
    return {};
  });
}

}  // namespace

QueueSnapshot mc_list_queue(const ApprovalQueue& queue, const Locked<AppSettings>& settings) {
  return queue_snapshot(queue, settings);
}

Status mc_resolve(AppHandle& app, MissionScope state, const std::string& item_id, const ResolveAction& action) {
  std::optional<QueueItem> item = state.mission.queue->find(item_id);
  if (!item) return fail(kUnknownQueueItemText);

  const bool allow = approves(action.kind);
  Result<std::string> keys = answer_keys(item->confirmation, allow);
  if (!keys) return fail(keys.error());
  const bool remember =
      action.kind == ResolveAction::Kind::approve_remember || action.kind == ResolveAction::Kind::reject_remember;
  if (remember && !learned_matcher(item->confirmation, action.opts)) return fail(kNothingToLearnText);
  const PromptDetector& detector = session_reader(state.versions.version_of(item->agent_id), item->provider).detector;
  const bool on_screen = shows_item_menu(detector, *item, state.screens.lines(item->agent_id));
  if (on_screen && !item->confirmation.choices_sure) return fail(kUnsureMenuText);

  std::optional<std::string> sent;
  if (on_screen) {
    // Typed only while the screen holds all the program wrote and still shows the item's menu,
    // both checked as the key is written. Another menu (or none) gets nothing: typing the old
    // answer into it would answer what the user never saw; the pass judges the screen afresh.
    Status written = state.keys.write_if_shown(item->agent_id, *keys, [&](const std::vector<std::string>& lines) {
      return shows_item_menu(detector, *item, lines);
    });
    // The screen is behind the program: nothing typed, the item stays for the user to answer again.
    if (!written && written.error() == kOutputWaitsText) return written;
    if (written) {
      sent = *keys;
    } else if (written.error() != kScreenChangedText) {
      // The request must not vanish: the pass queues the menu again, the page sees the queue.
      (void)state.mission.queue->take(item_id);
      state.mission.agents->clear_handled_key(item->agent_id);
      app.emit("mc:queue", queue_snapshot(*state.mission.queue, state.settings));
      return written;
    }
  }
  // The pass may have dropped the item meanwhile (its menu gone): answered all the same.
  (void)state.mission.queue->take(item_id);

  AuditEntry entry{mission::now_epoch_ms(),
                   item->agent_id,
                   item->project,
                   item->provider,
                   audit_summary(item->confirmation.action_summary),
                   allow ? "allow" : "deny",
                   "human",
                   sent,
                   item->confirmation.signature_id};
  (void)audit_and_announce(app, *state.mission.audit, state.config_dir, entry);

  if (action.kind == ResolveAction::Kind::approve_remember)
    remember_from_triage(state.config_dir, *state.mission.policies, *item, Effect::allow, action.opts);
  else if (action.kind == ResolveAction::Kind::reject_remember)
    remember_from_triage(state.config_dir, *state.mission.policies, *item, Effect::deny, action.opts);

  // A typed answer leaves the menu on screen until the agent redraws: it stays handled, so a pass
  // in between does not queue it again, and it is followed as an automatic answer is: a menu
  // still shown after the wait goes back to the queue. A menu that was no longer shown gets
  // nothing, and the pass judges whatever stands there afresh.
  if (sent) {
    state.mission.agents->set_handled_key(item->agent_id, item->prompt_key);
    state.mission.agents->set_typed_answer(
        item->agent_id, TypedAnswer{item->prompt_key, item->confirmation, allow ? "allow" : "deny", "human", *sent,
                                    std::chrono::steady_clock::now(), 0});
  } else {
    state.mission.agents->clear_handled_key(item->agent_id);
  }
  app.emit("mc:queue", queue_snapshot(*state.mission.queue, state.settings));
  return {};
}

Status mc_inject(AppHandle& app, MissionScope state, const std::string& agent_id, const std::string& keys) {
  if (auto written = state.keys.write(agent_id, keys); !written) return written;
  auto meta = state.screens.meta(agent_id);
  AuditEntry entry{mission::now_epoch_ms(),
                   agent_id,
                   meta ? meta->second : "?",
                   meta ? meta->first : "?",
                   kManualInjectionSummary,
                   "ask",
                   "manual-inject",
                   keys,
                   ""};
  (void)audit_and_announce(app, *state.mission.audit, state.config_dir, entry);
  return {};
}

Status mc_set_kill_switch(AppHandle& app, MissionScope state, bool on) {
  Status saved = change_settings(state.config_dir, state.settings, [&](McSettings& mc) { mc.kill_switch = on; });
  // Stopping every automatic answer is the safe side: the switch turned on holds for this run even
  // when its file did not take it (the caller still hears the failure). Turned off, it stays on
  // until the file says off. The page hears the switch in force.
  if (!saved && on) state.settings.with([](AppSettings& settings) { settings.mc.kill_switch = true; });
  const bool in_force = state.settings.with([](const AppSettings& settings) { return settings.mc.kill_switch; });
  app.emit("mc:queue", QueueSnapshot{state.mission.queue->list_sorted(), in_force});
  return saved;
}

Status mc_set_auto_level(const std::filesystem::path& config_dir, Locked<AppSettings>& stored, const std::string& level,
                         const std::optional<std::string>& project) {
  return change_settings(config_dir, stored, [&](McSettings& mc) {
    if (!project)
      mc.auto_level = level;
    else if (!level.empty())
      mc.project_overrides[*project] = level;
    else
      mc.project_overrides.erase(*project);
  });
}

std::vector<Policy> mc_list_policies(const PolicyStore& policies) { return policies.copy(); }

Status mc_upsert_policy(const std::filesystem::path& config_dir, PolicyStore& store, const Policy& policy) {
  if (auto valid = validate_policy_pattern(policy); !valid) return valid;
  return change_policies(config_dir, store, [&](std::vector<Policy>& policies) {
    auto same = std::find_if(policies.begin(), policies.end(), [&](const Policy& p) { return p.id == policy.id; });
    if (same != policies.end())
      *same = policy;
    else
      policies.push_back(policy);
  });
}

Status mc_delete_policy(const std::filesystem::path& config_dir, PolicyStore& store, const std::string& id) {
  return change_policies(config_dir, store, [&](std::vector<Policy>& policies) {
    std::erase_if(policies, [&](const Policy& p) { return p.id == id; });
  });
}

}  // namespace varnolt
