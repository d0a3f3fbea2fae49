// The host double of the tests that wire the layers: a recording host that also serves the
// application state the test registers, as the window serves it to the command table.
#pragma once

#include "app/state_store.hpp"
#include "support/recording_host.hpp"

namespace varnolt::testing {

class RecordingAppHandle : public RecordingHost {
 public:
  StateStore store;
};

}  // namespace varnolt::testing
