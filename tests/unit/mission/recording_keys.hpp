// Doubles of what mission control reaches beside its own state: keys that keep what is typed into
// each session for the test to read back, and a scope made of mission control's state, a real
// screen registry, those keys, the settings and a configuration folder.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "mission/mission_scope.hpp"
#include "terminal/pty_commands.hpp"
#include "terminal/pty_writer.hpp"
#include "terminal/screen_registry.hpp"

namespace varnolt::testing {

// A session is known once attached; what is typed into it is kept until the test takes it. The
// write that checks the screen reads the registry's lines first, the test's thread being the
// only one that feeds them.
class RecordingKeys final : public SessionKeys {
 public:
  explicit RecordingKeys(const ScreenRegistry& screens) : screens_(screens) {}

  // The session's typed text, kept in a stable place.
  std::string& attach(const std::string& id) { return typed_[id]; }
  // Runs after each write, once the keys are kept.
  std::function<void(const std::string& id)> after_write;
  // Runs as a write that checks the screen starts, before it reads the lines: output that lands
  // between the pass's look and its write.
  std::function<void()> before_check;
  // The program wrote output its screen does not show yet: a write that checks the screen fails.
  bool output_waits = false;
  // The program takes no more input: every write fails as a full write queue does.
  bool input_full = false;

  Status write(const std::string& id, const std::string& keys) override {
    auto it = typed_.find(id);
    if (it == typed_.end()) return fail(kUnknownSessionText);
    if (input_full) return fail(kWriteQueueFullText);
    it->second += keys;
    if (after_write) after_write(id);
    return {};
  }
  Status write_if_shown(const std::string& id, const std::string& keys, const StillShown& still_shown) override {
    if (!typed_.contains(id)) return fail(kUnknownSessionText);
    if (before_check) before_check();
    if (output_waits) return fail(kOutputWaitsText);
    if (!still_shown(screens_.lines(id))) return fail(kScreenChangedText);
    return write(id, keys);
  }

 private:
  const ScreenRegistry& screens_;
  std::map<std::string, std::string> typed_;
};

// Versions set by the test; a session never set is settled with no version.
class FixedProgramVersions final : public ProgramVersions {
 public:
  void set(const std::string& id, Lookup lookup) { versions_[id] = std::move(lookup); }
  void note_session(const std::string&, const std::optional<std::string>&) override {}
  void forget(const std::string& id) override { versions_.erase(id); }
  void forget_all() override { versions_.clear(); }
  Lookup version_of(const std::string& id) const override {
    auto it = versions_.find(id);
    return it == versions_.end() ? Lookup{true, std::nullopt} : it->second;
  }

 private:
  std::map<std::string, Lookup> versions_;
};

// What the pass and the commands reach, with no terminal session behind the screens.
struct TestScope : MissionState {
  std::shared_ptr<ScreenRegistry> screens = std::make_shared<ScreenRegistry>();
  RecordingKeys keys{*screens};
  Locked<AppSettings> settings;
  std::filesystem::path config_dir;
  FixedProgramVersions versions;

  operator MissionScope() { return {*this, *screens, keys, settings, config_dir, versions}; }
};

}  // namespace varnolt::testing
