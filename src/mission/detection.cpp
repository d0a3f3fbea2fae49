#include "mission/detection.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "mission/audit.hpp"
#include "mission/decide.hpp"
#include "mission/detect.hpp"
#include "mission/input_prompt.hpp"
#include "mission/notice.hpp"
#include "mission/pass_events.hpp"
#include "mission/screen_readings.hpp"
#include "mission/session_keys.hpp"
#include "port/app_handle.hpp"
#include "sys/thread.hpp"

namespace varnolt {
namespace {

constexpr auto kPause = std::chrono::milliseconds(200);
constexpr std::size_t kRecordTailLines = 6;
constexpr std::size_t kPromptReadyLines = 2;

// What one pass works with: the host, its scope, the settings read at its start and the clock.
struct Pass {
  AppHandle& app;
  EventSink& events;  // the pass's events to the page (see PassEvents)
  MissionScope state;
  const McSettings& mc;
  const DetectionPorts& ports;
};

AgentState derive_state(const Pass& pass, const Detection& detection, const std::string& id) {
  // A question to the user waits on an answer, not on a confirmation.
  if (detection.prompt && detection.prompt->dialog == DialogKind::question) return AgentState::waiting_input;
  if (detection.prompt || detection.state == AgentState::waiting_input) return detection.state;
  if (detection.state == AgentState::error) return AgentState::error;
  // The program's own activity line: at work, though older releases leave the screen still for
  // over a second while they stream.
  if (detection.active) return AgentState::working;
  auto idle = pass.state.screens.idle_for(id, pass.ports.now());
  if (!idle) return AgentState::working;
  // Output that landed after the clock was read counts as no idle time at all.
  auto idle_ms = std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(*idle).count(), 0);
  return static_cast<std::uint64_t>(idle_ms) >= pass.mc.quiescence_ms ? AgentState::idle : AgentState::working;
}

// How long a typed answer's menu may stand before the key counts as not taken: the program redraws
// within milliseconds of a key it takes; this leaves room for a slow redraw.
constexpr auto kAnswerTakenWithin = std::chrono::seconds(2);
constexpr std::uint32_t kAnswerTakenPasses = 2;
// How many times a first prompt's Enter is typed before the prompt is left in the program's input.
constexpr std::uint32_t kPromptEnters = 3;

// Whether the screen, read while no output can change it, still shows the program's input
// prompt and no dialog: where a first prompt and its Enter may go. Whatever the provider, a
// screen with a choice, a line asking for Enter or a sign-in step gets neither: the Enter would
// answer the dialog.
StillShown at_input_prompt(const PromptDetector& detector) {
  return [&detector](const std::vector<std::string>& lines) {
    Detection now = detector.detect(lines);
    return !now.prompt && now.input_ready && !shows_start_up_dialog(lines);
  };
}

// A copy of the agent's waiting first prompt, if any.
std::optional<PendingPrompt> pending_prompt_of(const MissionScope& state, const std::string& id) {
  return state.mission.pending_prompts->with([&](const auto& prompts) -> std::optional<PendingPrompt> {
    auto it = prompts.find(id);
    if (it == prompts.end()) return std::nullopt;
    return it->second;
  });
}

// Delivers the agent's waiting first prompt, one step a pass, at the program's input prompt: the
// text, then its Enter on its own (a release that reads a write of text and Enter together as a
// paste keeps both in its input), and the prompt leaves the list only once the program has taken
// it: it shows activity, or drew since the Enter and its input no longer holds the text (a
// release that lets an Enter go by while it starts still draws its status line). An Enter not
// taken within the wait is typed again, a few times at most; then the prompt is left in the
// program's input for the user, and the agent's record says so. Only the prompt that was
// delivered is changed or removed: a newer one stored meanwhile stays for a later pass.
void deliver_pending_prompt(const Pass& pass, const std::string& id, const PromptDetector& detector,
                            AgentState agent_state, const Detection& detection) {
  const MissionScope& state = pass.state;
  const std::optional<PendingPrompt> pending = pending_prompt_of(state, id);
  if (!pending) return;
  auto settle = [&](const std::optional<PendingPrompt>& next) {
    state.mission.pending_prompts->with([&](auto& prompts) {
      auto it = prompts.find(id);
      if (it == prompts.end() || it->second != *pending) return;
      if (next)
        it->second = *next;
      else
        prompts.erase(it);
    });
  };
  if (pending->left) return;
  const auto now = pass.ports.now();
  PendingPrompt next = *pending;

  if (!pending->text_typed) {
    if (agent_state != AgentState::idle || !detection.input_ready) return;
    if (state.screens.tail(id, kPromptReadyLines).empty()) return;
    if (!state.keys.write_if_shown(id, pending->text, at_input_prompt(detector))) return;  // a later idle pass
    if (!pending->submit) return settle(std::nullopt);
    next.text_typed = true;
    next.typed_at = now;
    return settle(next);
  }
  if (pending->enters > 0) {
    auto idle = state.screens.idle_for(id, now);
    const bool drew_since = idle && *idle < now - pending->typed_at;
    if (detection.active || (drew_since && !input_holds(state.screens.lines(id), pending->text)))
      return settle(std::nullopt);
    if (now - pending->typed_at < kAnswerTakenWithin) return;
    if (pending->enters >= kPromptEnters) {
      next.left = true;
      return settle(next);
    }
  }
  if (!detection.input_ready) return;
  if (!state.keys.write_if_shown(id, "\r", at_input_prompt(detector))) return;
  next.enters += 1;
  next.typed_at = now;
  settle(next);
}

// What the agent's record says of its first prompt when it could not be sent: "left" in the
// program's input (its Enter not taken), "waiting" while the program is quiet and shows no input
// the prompt can go to; empty otherwise.
std::string first_prompt_note(const MissionScope& state, const std::string& id, AgentState agent_state,
                              const Detection& detection) {
  const std::optional<PendingPrompt> pending = pending_prompt_of(state, id);
  if (!pending) return "";
  if (pending->left) return "left";
  if (!pending->text_typed && agent_state == AgentState::idle && !detection.input_ready) return "waiting";
  return "";
}

// Queues a menu for the user; "mc:queue" and, on the first item, the notification.
void queue_for_user(const Pass& pass, const std::string& id, const std::string& project, const std::string& provider,
                    const DetectedPrompt& prompt, const std::string& key) {
  AppHandle& app = pass.app;
  const MissionScope& state = pass.state;
  bool deny_flagged = is_hard_deny_flagged(prompt);
  std::size_t queued_before = state.mission.queue->list_sorted().size();
  QueueItem item = new_queue_item(id, project, provider, prompt, deny_flagged, key);
  item.unresolved = command_unresolved(prompt);
  bool added = state.mission.queue->push_unique(std::move(item));
  state.mission.agents->set_handled_key(id, key);
  if (!added) return;
  pass.events.emit("mc:queue", queue_snapshot(*state.mission.queue, state.settings));
  if (queued_before == 0 && pass.mc.notify_os) {
    // Shown from the UI thread: a notification service that hangs must not hold up the pass.
    std::string body = confirmation_notice(state.screens.title(id), provider, project, prompt);
    app.on_main_thread([&app, body = std::move(body)] { app.notify(kNotificationTitle, body); });
  }
}

// A key typed into a menu at an earlier pass (automatic, or the user's from the queue), audited
// when it was typed: once its menu has gone the program took it; when the menu still stands two
// seconds and two passes later, the program did not: the menu goes to the user, and the audit
// says so. Whether the menu on screen is that key's and was dealt with here.
bool follow_typed_answer(const Pass& pass, const std::string& id, const std::string& project,
                         const std::string& provider, const std::optional<std::string>& key) {
  const MissionScope& state = pass.state;
  auto typed = state.mission.agents->typed_answer(id);
  if (!typed) return false;
  if (!key || *key != typed->menu_key) {
    state.mission.agents->clear_typed_answer(id);
    return false;
  }
  typed->passes_since += 1;
  if (typed->passes_since < kAnswerTakenPasses || pass.ports.now() - typed->typed_at < kAnswerTakenWithin) {
    state.mission.agents->set_typed_answer(id, *typed);
    return true;
  }
  state.mission.agents->clear_typed_answer(id);
  (void)audit_and_announce(pass.events, *state.mission.audit, state.config_dir,
                           auto_decision_entry(id, project, provider, typed->prompt, "ask",
                                               std::string(kNotTakenSource) + typed->reason, typed->keys));
  queue_for_user(pass, id, project, provider, typed->prompt, typed->menu_key);
  return true;
}

void answer_or_queue(const Pass& pass, const std::string& id, const std::string& project, const std::string& provider,
                     const PromptDetector& detector, const ProgramRelease& release, const DetectedPrompt& shown,
                     const std::string& key) {
  const MissionScope& state = pass.state;
  const McSettings& mc = pass.mc;
  if (state.mission.agents->handled_key(id) == key) return;
  // A menu is judged only once it has stood unchanged from one pass to the next: one that flashes
  // by, or gives way to another, is never answered on a single look.
  if (!state.mission.agents->seen_again(id, key)) return;
  DetectedPrompt prompt = shown;
  prompt.release = release.text;
  prompt.release_checked = release.checked;
  if (!release.text.empty()) prompt.release = release.text;  // the session's own release, not the table's

  AutoLevel level = parse_auto_level(mc.effective_level(project));
  std::vector<Policy> policies = state.mission.policies->copy();
  AutoDecision decision = decide_auto(prompt, provider, project, mc.kill_switch, mc.auto_deny_hard, level, policies);
  if (decision.kind == AutoDecision::Kind::Ask) {
    queue_for_user(pass, id, project, provider, prompt, key);
    return;
  }
  const char* verdict = decision.kind == AutoDecision::Kind::Allow ? "allow" : "deny";
  const AuditEntry entry = auto_decision_entry(id, project, provider, prompt, verdict, decision.reason, decision.keys);
  // The key goes only into the menu it was chosen for: read again, with no output landing in
  // between, the screen must still show it. Otherwise nothing is typed and the next pass looks.
  // The audit line goes first (the tab may close or the program end before any later pass): a
  // key whose line the audit did not take is not typed.
  std::optional<Status> audited;
  auto still_shown = [&](const std::vector<std::string>& lines) {
    Detection now = detector.detect(lines);
    if (!now.prompt || menu_key(*now.prompt) != key) return false;
    audited = append_audit(state.config_dir, entry);
    return static_cast<bool>(*audited);
  };
  // A screen behind the program (output waiting to be read or fed) gets nothing either.
  Status written = state.keys.write_if_shown(id, decision.keys, still_shown);
  if (audited) announce_audit(pass.events, *state.mission.audit, entry, *audited);
  if (audited && !*audited) {
    queue_for_user(pass, id, project, provider, prompt, key);  // left to the user
    return;
  }
  if (!written && audited) {
    // Its line is in the audit but the key did not go (the program takes no input): the audit
    // says so, and the menu is the user's, rather than a line more at every pass.
    AuditEntry not_typed = auto_decision_entry(id, project, provider, prompt, "ask",
                                               std::string(kNotTakenSource) + decision.reason, decision.keys);
    not_typed.keystroke_sent.reset();
    (void)audit_and_announce(pass.events, *state.mission.audit, state.config_dir, not_typed);
    queue_for_user(pass, id, project, provider, prompt, key);
    return;
  }
  if (!written) return;  // looked at again next pass
  state.mission.agents->set_handled_key(id, key);
  state.mission.agents->set_typed_answer(
      id, TypedAnswer{key, prompt, verdict, decision.reason, decision.keys, pass.ports.now(), 0});
}

// Visits one agent.
void visit_agent(const Pass& pass, const std::string& id) {
  const MissionScope& state = pass.state;
  auto meta = state.screens.meta(id);
  if (!meta) return;  // the session ended meanwhile
  const auto& [provider, project] = *meta;

  // The screens of a release are read with the words of the nearest recorded release; a dialog
  // those recordings do not hold gets no automatic answer, and until the program has told its
  // release no menu is judged.
  const ProgramVersions::Lookup version = state.versions.version_of(id);
  const SessionReader session = session_reader(version, provider);
  const PromptDetector& detector = session.detector;
  const ProgramRelease& release = session.release;
  // The screen is read and detected again only when it changed since the last pass.
  auto reading = state.mission.screen_readings->read(state.screens, id, detector, kRecordTailLines);
  const Detection& detection = reading->detection;
  AgentState agent_state = derive_state(pass, detection, id);
  std::optional<std::string> key;
  if (detection.prompt) {
    key = menu_key(*detection.prompt);
  } else {
    state.mission.agents->clear_handled_key(id);
    state.mission.agents->seen_again(id, std::nullopt);
  }
  if (state.mission.queue->note_shown(id, key))
    pass.events.emit("mc:queue", queue_snapshot(*state.mission.queue, state.settings));

  auto record = state.mission.agents->update_state(id, project, provider, agent_state, detection.prompt, reading->tail,
                                                   release, first_prompt_note(state, id, agent_state, detection));
  // A session that ended during this visit must not come back as a record nobody removes.
  if (!state.screens.meta(id)) {
    state.mission.agents->remove(id);
    return;
  }
  if (record) pass.events.emit("agent:state", *record);

  if (follow_typed_answer(pass, id, project, provider, key)) return;
  if (!detection.prompt) {
    // A first prompt goes only to the program's input prompt, never into a dialog.
    deliver_pending_prompt(pass, id, detector, agent_state, detection);
    return;
  }
  if (!version.settled) return;  // judged once the release is known
  answer_or_queue(pass, id, project, provider, detector, release, *detection.prompt, *key);
}

}  // namespace

SessionReader session_reader(const ProgramVersions::Lookup& version, const std::string& provider) {
  if (provider != "claude") return {detector_for_provider(provider), {version.text.value_or(""), false}};
  SessionDetector chosen = claude_detector_for(version.text);
  // The user's own release, whichever table reads it; empty when the program did not tell one.
  std::optional<ClaudeVersion> told = version.text ? parse_claude_version(*version.text) : std::nullopt;
  std::string release =
      told ? std::to_string(told->major) + "." + std::to_string(told->minor) + "." + std::to_string(told->patch) : "";
  return {chosen.detector, {std::move(release), chosen.checked}};
}

void detection_tick(AppHandle& app, MissionScope state, const DetectionPorts& ports) {
  McSettings mc = state.settings.with([](const AppSettings& s) { return s.mc; });
  PassEvents events(app);
  const Pass pass{app, events, state, mc, ports};
  recheck_audit(events, *state.mission.audit, state.config_dir);  // the page hears once it can be written again
  const std::vector<std::string> ids = state.screens.ids();
  state.mission.screen_readings->keep_only(ids);
  for (const std::string& id : ids) {
    try {
      visit_agent(pass, id);
    } catch (const std::exception& ex) {
      std::cerr << "détection : agent " << id << " ignoré pour ce passage : " << ex.what() << std::endl;
    } catch (...) {
      std::cerr << "détection : agent " << id << " ignoré pour ce passage" << std::endl;
    }
  }
  events.flush();
}

void detection_loop(AppHandle& app, MissionScope state) {
  for (;;) {
    std::this_thread::sleep_for(kPause);
    try {
      detection_tick(app, state);
    } catch (const std::exception& ex) {
      std::cerr << "détection : passage interrompu : " << ex.what() << std::endl;
    } catch (...) {
      std::cerr << "détection : passage interrompu" << std::endl;
    }
  }
}

void spawn_detection_thread(AppHandle& app, MissionScope state) {
  start_thread_or_exit("mc-detection", [&app, state] { detection_loop(app, state); });
}

}  // namespace varnolt
