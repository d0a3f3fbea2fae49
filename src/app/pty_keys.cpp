/*
 * Forwards both kinds of key write to the terminal's session functions and hands their status back
 * unchanged.
 */
#include "app/pty_keys.hpp"

#include "terminal/pty_commands.hpp"

namespace varnolt {

Status PtyKeys::write(const std::string& id, const std::string& keys) { return pty_write(terminal_, id, keys); }

Status PtyKeys::write_if_shown(const std::string& id, const std::string& keys, const StillShown& still_shown) {
  return pty_write_if_shown(terminal_, id, keys, still_shown);
}

}  // namespace varnolt
