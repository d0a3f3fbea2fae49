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
// The engine reads its options from the environment. The web process inherits this process's
// environment when it is launched, and so would every program this one starts (agents, shells,
// whatever they run): the option is put in the environment only while the web view is made and
// its page starts loading, which launches the web process.
#pragma once

namespace varnolt {

inline constexpr const char* kPageCollectorVariable = "JSC_useGenerationalGC";

// For its lifetime, the engine's option in this process's environment; a value the user gave
// the variable is left as it is. Made and ended on the UI thread before the sessions' threads
// start, as it changes the environment.
class PageCollectorChoice {
 public:
  PageCollectorChoice();
  ~PageCollectorChoice();
  PageCollectorChoice(const PageCollectorChoice&) = delete;
  PageCollectorChoice& operator=(const PageCollectorChoice&) = delete;

 private:
  bool chosen_ = false;  // false when the user gave the variable a value
};

}  // namespace varnolt
