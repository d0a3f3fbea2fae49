// Mission control's keys, written to the terminal sessions: each through its session's own
// serialised writer, the check of the screen made with no output landing in between.
#pragma once

#include "mission/session_keys.hpp"
#include "terminal/terminal_state.hpp"

namespace varnolt {

class PtyKeys final : public SessionKeys {
 public:
  explicit PtyKeys(TerminalState& terminal) : terminal_(terminal) {}
  Status write(const std::string& id, const std::string& keys) override;
  Status write_if_shown(const std::string& id, const std::string& keys, const StillShown& still_shown) override;

 private:
  TerminalState& terminal_;
};

}  // namespace varnolt
