// The variables the page's processes are launched with. The engine and the graphics library
// read their options from the environment, which the web process inherits from this process
// each time it is launched (the first time, and again after it ended): they are this process's
// own variables (sys/own_environment.hpp), kept for its whole life and out of the environment of
// every program it starts (agents, shells, whatever they run). A value the user gave a variable
// is left as it is.
//
// How the page's engine collects its garbage. By default it collects by generations: young
// objects often, the old generation only once the heap has grown by a good share of itself or
// under memory pressure (WebKit's threshold is 1 GB here). Output that waits a moment before a
// hidden terminal parses it outlives a few young collections; forty flooding terminals thus left
// the web process about 1 GB of old garbage, which a page gone idle never collected. Collecting
// the whole heap each time keeps the process near what the page holds (about 350 MB after the
// same floods, their scrollback included), and the engine's concurrent marking kept the page's
// timers and calls as prompt as before. Its price is about 1.5 % of a core while the page is at
// rest, each collection marking the whole heap.
//
// The graphics library's shader cache. Mesa keeps the index of its shader cache as a shared
// mapping of a file under XDG_CACHE_HOME; on a full disk, writing a page of that mapping ends the
// process with SIGBUS (the page, and the unsaved edits in it, gone). Without the cache the web
// process compiles the page's shaders again at each start, and a full disk leaves it alive.
#pragma once

#include <string_view>

namespace varnolt {

struct PageVariable {
  std::string_view name;
  std::string_view value;
};

inline constexpr PageVariable kPageVariables[] = {
    {"JSC_useGenerationalGC", "false"},
    {"MESA_SHADER_CACHE_DISABLE", "true"},
};

// Puts the page's variables in this process's environment, those the user set aside. Called on
// the UI thread before the web view is made and before any other thread starts.
void choose_page_environment();

}  // namespace varnolt
