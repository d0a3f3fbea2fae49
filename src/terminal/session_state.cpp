/*
 * Ties the cleanup of an agent's screen and end hook to whoever holds its id. A claim records a
 * number, an end must present that same number, and a kill skips the comparison. The owners change
 * the map, then call back into the handles to do the removal while still locked.
 */
#include "terminal/session_state.hpp"

#include "terminal/screen_registry.hpp"
#include "terminal/terminal_state.hpp"

namespace varnolt {

std::uint64_t SessionOwners::claim(const std::string& id) {
  // Overwrites any earlier holder: if one session got 1 and the next gets 2, the first one's
  // end(1) finds 2 and answers taken.
  return held_.with([&](Held& held) { return held.by_id[id] = held.next++; });
}

SessionOwners::Ending SessionOwners::end(const std::string& id, std::uint64_t generation,
                                         const std::function<void()>& forget) {
  return held_.with([&](Held& held) {
    auto it = held.by_id.find(id);
    if (it == held.by_id.end()) return Ending::free;
    if (it->second != generation) return Ending::taken;
    held.by_id.erase(it);
    forget();
    return Ending::forgotten;
  });
}

void SessionOwners::release(const std::string& id, const std::function<void()>& forget) {
  held_.with([&](Held& held) {
    held.by_id.erase(id);
    forget();
  });
}

void SessionOwners::release_all(const std::function<void()>& forget) {
  held_.with([&](Held& held) {
    held.by_id.clear();
    forget();
  });
}

SessionStateHandles SessionStateHandles::of(const TerminalState& state) {
  // generation stays 0, which claim never hands out, so end through these handles never forgets
  // anything.
  return {state.screens, state.on_session_end, state.owners};
}

SessionStateHandles SessionStateHandles::claim(const TerminalState& state, const std::string& id) {
  SessionStateHandles handles = of(state);
  handles.generation = state.owners->claim(id);
  return handles;
}

// The hook runs right after the screen (mission control sends no "mc:queue" for it).
void SessionStateHandles::drop(const std::string& id) const {
  screens->remove(id);
  // Calling an empty std::function would throw, hence the test.
  if (on_end->ended) on_end->ended(id);
}

void SessionStateHandles::forget(const std::string& id) const {
  owners->release(id, [&] { drop(id); });
}

void SessionStateHandles::forget_all() const {
  owners->release_all([&] {
    screens->clear();
    if (on_end->all_ended) on_end->all_ended();
  });
}

bool SessionStateHandles::end(const std::string& id) const {
  // A killed id answers free, so that session's end may still be told.
  return owners->end(id, generation, [&] { drop(id); }) != SessionOwners::Ending::taken;
}

}  // namespace varnolt
