/*
 * Keeps one entry per agent in a map behind a single mutex and decides which screen readings
 * become that agent's record. Only update_state creates an entry; the setters for menu keys and
 * typed answers do nothing for an unknown id, so an agent's first update_state must come before
 * them. Removing an agent drops its record, keys and pending answer together, and its next reading
 * starts from nothing. Getters return copies made under the lock.
 */
#include "mission/registry.hpp"

#include "mission/clock.hpp"

namespace varnolt {

AgentRegistry::AgentRegistry() : clock_(mission::now_epoch_ms) {}

void to_json(Json& out, const AgentRecord& record) {
  out = Json::object();
  out["id"] = record.id;
  out["project"] = record.project;
  out["provider"] = record.provider;
  out["state"] = record.state;
  out["confirmation"] = record.confirmation ? Json(*record.confirmation) : Json(nullptr);
  out["tail"] = record.tail;
  out["updated_at"] = record.updated_at;
  out["release"] = record.release.text;
  out["release_checked"] = record.release.checked;
  out["first_prompt"] = record.first_prompt.empty() ? Json(nullptr) : Json(record.first_prompt);
}

std::optional<AgentRecord> AgentRegistry::update_state(const std::string& id, const std::string& project,
                                                       const std::string& provider, AgentState state,
                                                       const std::optional<DetectedPrompt>& confirmation,
                                                       const std::vector<std::string>& tail,
                                                       const ProgramRelease& release, const std::string& first_prompt) {
  // Called before the lock is taken, so a clock supplied by the caller never runs under the mutex.
  const std::int64_t now = clock_();
  std::lock_guard lock(mutex_);
  AgentEntry& entry = entries_[id];
  const bool at_once = state == AgentState::waiting_confirmation || state == AgentState::error || confirmation;
  if (!at_once) {
    // A calm state is applied from its second pass in a row: the first sets the count to 1 and
    // returns nothing, the second makes it 2 and goes on. States that alternate restart at 1 each
    // time and are never applied. A new entry has no candidate, so its first calm pass is held
    // back too.
    if (entry.candidate_state == state) {
      entry.stable_count += 1;  // unsigned: wraps
      if (entry.stable_count <= 1) return std::nullopt;
    } else {
      entry.candidate_state = state;
      entry.stable_count = 1;
      return std::nullopt;
    }
  }
  // Set on the immediate path as well: after waiting_confirmation, a calm state differs from the
  // candidate and must be seen twice before the menu leaves the record.
  entry.candidate_state = state;
  // Worked out before the record is overwritten below, as it compares with the old values. For the
  // menu only its presence counts: one menu replaced by another in the same state is stored, and
  // list() shows it, but it is not returned as a change.
  const bool change = !entry.record || entry.record->state != state ||
                      entry.record->confirmation.has_value() != confirmation.has_value() ||
                      entry.record->release != release || entry.record->first_prompt != first_prompt;
  // Assigned member by member: a screen that changed but shows the same menu and tail (every pass
  // of a waiting agent) reuses the record's storage instead of building it again.
  AgentRecord& record = entry.record ? *entry.record : entry.record.emplace();
  record.id = id;
  record.project = project;
  record.provider = provider;
  record.state = state;
  record.confirmation = confirmation;
  if (record.confirmation) {
    record.confirmation->release = release.text;
    record.confirmation->release_checked = release.checked;
  }
  record.tail = tail;
  // Moves at every applied pass, even one that returns nothing, so it does not tell when the state
  // last changed.
  record.updated_at = now;
  record.release = release;
  record.first_prompt = first_prompt;
  if (!change) return std::nullopt;
  return entry.record;
}

std::optional<std::string> AgentRegistry::handled_key(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second.handled_prompt_key;
}

void AgentRegistry::set_handled_key(const std::string& id, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it != entries_.end()) it->second.handled_prompt_key = key;
}

void AgentRegistry::clear_handled_key(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it != entries_.end()) it->second.handled_prompt_key.reset();
}

bool AgentRegistry::seen_again(const std::string& id, const std::optional<std::string>& menu_key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  // Without the menu_key test, two passes without a menu would compare equal and count as the same
  // menu. Menu A seen twice gives false, then true; A, none, A gives false each time.
  const bool again = menu_key && it->second.seen_menu_key == menu_key;
  it->second.seen_menu_key = menu_key;
  return again;
}

void AgentRegistry::set_typed_answer(const std::string& id, TypedAnswer answer) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it != entries_.end()) it->second.typed_answer = std::move(answer);
}

// The caller gets a copy: a changed passes_since has to be stored again with set_typed_answer.
std::optional<TypedAnswer> AgentRegistry::typed_answer(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second.typed_answer;
}

void AgentRegistry::clear_typed_answer(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it != entries_.end()) it->second.typed_answer.reset();
}

std::vector<AgentRecord> AgentRegistry::list() const {
  std::lock_guard lock(mutex_);
  std::vector<AgentRecord> out;
  out.reserve(entries_.size());
  // An entry has no record while its first calm state is still held back.
  for (const auto& [id, entry] : entries_)
    if (entry.record) out.push_back(*entry.record);
  return out;
}

void AgentRegistry::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

void AgentRegistry::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::vector<AgentRecord> mc_list_agents(const AgentRegistry& agents) { return agents.list(); }

}  // namespace varnolt
