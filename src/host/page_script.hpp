// The script put into every page load of the window before the page's own scripts: the
// page-side bridge `window.__host` (invoke, transformCallback, unregisterListener) and its
// listener table, over the "ipc" script message handler.
#pragma once

namespace varnolt {

extern const char* const kPageBridgeScript;

}  // namespace varnolt
