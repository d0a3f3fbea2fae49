// The permissions of the window "main": the facility commands ("plugin:<facility>|<command>")
// that its page may call, fixed when the program is built. The program's own commands from its
// own page are not subject to them.
#pragma once

#include <span>
#include <string_view>

namespace varnolt {

// Every allowed facility key, sorted by key text.
std::span<const std::string_view> allowed_facility_keys();

// Whether a facility call is allowed: the exact key is in the table, the calling window is
// "main" and the page is of the program's own origin.
bool facility_call_allowed(std::string_view key, std::string_view window_label, bool origin_local);

}  // namespace varnolt
