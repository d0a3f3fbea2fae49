// A registered application state in a temporary folder with a clipboard double on the recording
// host: the base of the clipboard and screenshot tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/state.hpp"
#include "support/fake_clipboard.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"

namespace varnolt::testing {

class ClipboardStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<FakeClipboard>();
    clipboard = fake.get();
    app.clipboard_impl = std::move(fake);
    auto s = std::make_shared<AppState>();
    s->config_dir = dir.path() / "config";
    state = s.get();
    app.store.manage(s);
  }
  std::size_t events() const { return app.events_named("ide:shots-changed").size(); }

  TempDir dir;
  RecordingAppHandle app;
  FakeClipboard* clipboard = nullptr;
  AppState* state = nullptr;
};

}  // namespace varnolt::testing
