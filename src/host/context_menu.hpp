// The web view's own context menu: only its editing entries (cut, copy, paste, select all,
// spelling, input methods) are kept. Its navigation entries (back, forward, stop, reload) and
// those that open or download elsewhere would drop the page's unsaved edits and sessions.
#pragma once

#include <webkit2/webkit2.h>

namespace varnolt {

// Removes every entry but the editing ones, and the separators left at an edge or doubled.
// Returns whether anything is left to show.
bool keep_editing_entries(WebKitContextMenu* menu);

}  // namespace varnolt
