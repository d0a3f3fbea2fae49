// What the end of a terminal session removes beside the session itself: the agent's screen and
// what the session-end hook forgets above (mission control's record, queue items and pending
// prompt). A reader thread holds its own copy of these handles, so it never needs the state.
// Each agent session holds its id under a generation of its own, so that a session that ends
// late, after its id was killed and given to a new session, forgets nothing of the new one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "sys/locked.hpp"

namespace varnolt {

struct TerminalState;
struct SessionEndHook;
class ScreenRegistry;

// Which session holds each agent id. The forgetting a change of holder calls for runs under the
// lock, so that no session can take the id between the check and the forgetting; it takes the
// screens' and mission control's locks inside this one, and nothing takes this lock while
// holding any other.
class SessionOwners {
 public:
  // A new session takes the id: its generation, never handed out before.
  std::uint64_t claim(const std::string& id);
  enum class Ending { forgotten, free, taken };
  // The end of the session of generation: forgets the id only while that session holds it
  // (forgotten); free when nobody holds it any more (it was killed), taken when a newer session
  // holds it. Only a forgotten end calls forget.
  Ending end(const std::string& id, std::uint64_t generation, const std::function<void()>& forget);
  // The id is killed: whoever held it, it is free, and forget runs.
  void release(const std::string& id, const std::function<void()>& forget);
  void release_all(const std::function<void()>& forget);

 private:
  struct Held {
    std::uint64_t next = 1;
    std::map<std::string, std::uint64_t> by_id;
  };
  Locked<Held> held_;
};

struct SessionStateHandles {
  std::shared_ptr<ScreenRegistry> screens;
  std::shared_ptr<SessionEndHook> on_end;
  std::shared_ptr<SessionOwners> owners;
  std::uint64_t generation = 0;  // the session these handles were claimed for; 0: none

  static SessionStateHandles of(const TerminalState& state);
  // The handles of a new agent session that takes the id.
  static SessionStateHandles claim(const TerminalState& state, const std::string& id);

  // Everything held about the id, whichever session holds it; each member's lock is taken alone,
  // one after the other.
  void forget(const std::string& id) const;
  void forget_all() const;
  // The end of the session claimed: forgets what it registered while it still holds the id.
  // Whether its end may be told: false when a newer session holds the id.
  bool end(const std::string& id) const;

 private:
  void drop(const std::string& id) const;
};

}  // namespace varnolt
