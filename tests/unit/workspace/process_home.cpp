// This test program runs with a temporary home from before main.
#include "support/process_home.hpp"

namespace varnolt::testing {

ProcessHome& process_home() {
  static ProcessHome home;
  return home;
}

// Built before main, before any library can read the real home.
[[maybe_unused]] static ProcessHome& early = process_home();

}  // namespace varnolt::testing
