// The state store: one AppState per process, registered once by the setup step and handed to the
// command table, whose wrappers read it for each call.
#pragma once

#include <memory>
#include <mutex>

namespace varnolt {

struct AppState;

class StateStore {
 public:
  // Registers state unless one is registered already (then the new one is dropped). Returns
  // whether it was registered.
  bool manage(std::shared_ptr<AppState> state) {
    std::lock_guard lock(mutex_);
    if (state_) return false;
    state_ = std::move(state);
    return true;
  }
  // The registered state, or null before the setup step registered it.
  std::shared_ptr<AppState> get() const {
    std::lock_guard lock(mutex_);
    return state_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
};

}  // namespace varnolt
