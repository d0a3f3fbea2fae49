// Mission control's memory of every agent it has looked at: the last published state of each
// agent (published only once stable, menus and errors at once) and the key of the menu already
// answered or queued, so that one menu is dealt with once. Owns its lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mission/agent_state.hpp"
#include "mission/prompt.hpp"

namespace varnolt {

// The release of an agent's program as mission control reads it: its version ("2.1.348"), empty
// while unknown, and whether the detector was checked against it (no automatic answer otherwise).
struct ProgramRelease {
  std::string text;
  bool checked = false;
  bool operator==(const ProgramRelease&) const = default;
};

struct AgentRecord {
  std::string id;
  std::string project;
  std::string provider;
  AgentState state = AgentState::working;
  std::optional<DetectedPrompt> confirmation;
  std::vector<std::string> tail;
  std::int64_t updated_at = 0;
  ProgramRelease release;  // JSON "release" (text) and "release_checked" (boolean)
  // Why the session's first prompt could not be sent: "left" in the program's input, "waiting"
  // for an input to go to; empty (JSON null) otherwise.
  std::string first_prompt;
};

void to_json(Json& out, const AgentRecord& record);

// A key typed into a menu (an automatic answer or the user's from the queue), audited when typed
// and not yet seen taken: handed to the user if the menu still stands a while after the key.
struct TypedAnswer {
  std::string menu_key;
  DetectedPrompt prompt;
  std::string decision;  // "allow", "deny"
  std::string reason;    // the automatic decision's reason, or "human"
  std::string keys;
  std::chrono::steady_clock::time_point typed_at;
  std::uint32_t passes_since = 0;
};

struct AgentEntry {
  std::optional<AgentRecord> record;
  std::optional<std::string> handled_prompt_key;
  // The menu key of the menu seen at the last pass: a menu is decided only when a pass sees again
  // what the one before saw.
  std::optional<std::string> seen_menu_key;
  std::optional<TypedAnswer> typed_answer;
  std::uint32_t stable_count = 0;
  std::optional<AgentState> candidate_state;
};

class AgentRegistry {
 public:
  using Clock = std::function<std::int64_t()>;  // epoch milliseconds
  AgentRegistry();
  explicit AgentRegistry(Clock clock) : clock_(std::move(clock)) {}

  // The new record when a state was applied and it is a change (first record, another state, a
  // menu that appeared or went, or the program's release told); nothing otherwise. Creates the
  // id's entry. The menu's release_checked is the release's.
  std::optional<AgentRecord> update_state(const std::string& id, const std::string& project,
                                          const std::string& provider, AgentState state,
                                          const std::optional<DetectedPrompt>& confirmation,
                                          const std::vector<std::string>& tail, const ProgramRelease& release = {},
                                          const std::string& first_prompt = "");
  std::optional<std::string> handled_key(const std::string& id) const;
  void set_handled_key(const std::string& id, const std::string& key);  // never creates an entry
  void clear_handled_key(const std::string& id);
  // Notes the menu key this pass sees (none: no menu); whether the last pass saw the same one.
  bool seen_again(const std::string& id, const std::optional<std::string>& menu_key);
  void set_typed_answer(const std::string& id, TypedAnswer answer);  // never creates an entry
  std::optional<TypedAnswer> typed_answer(const std::string& id) const;
  void clear_typed_answer(const std::string& id);
  std::vector<AgentRecord> list() const;  // agents with a published record, in no fixed order
  void remove(const std::string& id);
  void clear();

 private:
  Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, AgentEntry> entries_;
};

// The body of mc_list_agents.
std::vector<AgentRecord> mc_list_agents(const AgentRegistry& agents);

}  // namespace varnolt
