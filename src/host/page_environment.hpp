// The variables the page's processes are launched with. The engine and the graphics library
// read their options from the environment; the web process inherits this process's environment
// when it is launched, and so would every program this one starts (agents, shells, whatever they
// run): the variables are put in the environment only while the web view is made and its page
// starts loading, which launches the web process. A value the user gave a variable is left as it
// is.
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
// process compiles the page's shaders again at each start, a few milliseconds on the software
// rasteriser, and a full disk leaves it alive.
#pragma once

#include <string_view>
#include <vector>

namespace varnolt {

struct PageVariable {
  std::string_view name;
  std::string_view value;
};

inline constexpr PageVariable kPageVariables[] = {
    {"JSC_useGenerationalGC", "false"},
    {"MESA_SHADER_CACHE_DISABLE", "true"},
};

// For its lifetime, the page's variables in this process's environment, those the user set
// aside. Made and ended on the UI thread before the sessions' threads start, as it changes the
// environment.
class PageEnvironment {
 public:
  PageEnvironment();
  ~PageEnvironment();
  PageEnvironment(const PageEnvironment&) = delete;
  PageEnvironment& operator=(const PageEnvironment&) = delete;

 private:
  std::vector<std::string_view> chosen_;  // the names set here, to be unset again
};

}  // namespace varnolt
