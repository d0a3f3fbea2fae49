// The headless screens of the agent sessions by session id: fed by the terminal readers with the
// same bytes the page shows, read by mission control. Each screen has a lock of its own, so that
// a reader feeding one screen never waits for another screen's feed or reading; the map of
// screens has its own, held only to find an entry (shared: finds never wait for each other) or to
// add or remove one. An operation holds its screen's lock for its whole run and calls nothing else
// meanwhile (with_lines' fn aside).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace varnolt {

class Screen;  // terminal/screen.hpp: the emulator

struct ScreenEntry {
  std::mutex mutex;  // held for every read and change of what follows
  std::unique_ptr<Screen> parser;
  std::string provider;
  std::string cwd;
  std::chrono::steady_clock::time_point last_output;
  std::uint64_t version = 0;  // see ScreenRegistry::version
  std::string title;          // the agent's tab title, as the page names it; empty until told
  std::uint64_t owner = 0;    // the session that registered it (see ScreenRegistry::feed)
};

// A screen's lines and the version of the screen they were read from.
struct VersionedLines {
  std::uint64_t version = 0;
  std::vector<std::string> lines;
};

class ScreenRegistry {
 public:
  ScreenRegistry();
  ~ScreenRegistry();

  // Creates or replaces the id's screen (0 rows or cols read as 1), for the session `owner`.
  void register_screen(const std::string& id, const std::string& provider, const std::string& cwd, std::uint16_t rows,
                       std::uint16_t cols, std::uint64_t owner = 0);
  // Feeds the id's screen only while it is the one `owner` registered: the program of a session
  // killed and replaced under its id never draws on the new session's screen.
  void feed(const std::string& id, std::string_view bytes, std::uint64_t owner = 0);
  void resize(const std::string& id, std::uint16_t rows, std::uint16_t cols);
  void remove(const std::string& id);
  void clear();

  // One text per screen line, trailing white space removed, empty rows below the last one with
  // content left out.
  std::vector<std::string> lines(const std::string& id) const;
  // Calls fn with the id's lines (empty without a screen) while no feed can change them: what fn
  // does (hand keys to the program, say) happens while the screen is still the one it was given.
  void with_lines(const std::string& id, const std::function<void(const std::vector<std::string>&)>& fn) const;
  // The last n lines that hold something other than white space.
  std::vector<std::string> tail(const std::string& id, std::size_t n) const;
  std::optional<std::pair<std::string, std::string>> meta(const std::string& id) const;  // provider, cwd
  // The title the page shows for the session (its agent tab's); it goes with the screen.
  void set_title(const std::string& id, const std::string& title);
  std::string title(const std::string& id) const;  // empty without a screen or a title
  std::optional<std::chrono::steady_clock::duration> idle_for(const std::string& id) const;
  // The same, measured against a given moment of the monotonic clock.
  std::optional<std::chrono::steady_clock::duration> idle_for(const std::string& id,
                                                              std::chrono::steady_clock::time_point now) const;
  std::vector<std::string> ids() const;

  // The lines with the screen's version, when that version is no longer `seen`; none while it
  // still is. A version changes at every registration, feed and resize, and no value is given
  // twice in the process, so one version names one content of one screen; without a screen the
  // version is 0 and the lines are empty.
  std::optional<VersionedLines> lines_if_changed(const std::string& id, std::uint64_t seen) const;
  // The same into `read`, the storage of its lines reused: whether the version is no longer
  // `seen` (`read` then holds that version and its lines; it is left as it was otherwise).
  bool read_lines_if_changed(const std::string& id, std::uint64_t seen, VersionedLines& read) const;

 private:
  // The id's entry, or none; an entry replaced or removed meanwhile lives on for whoever holds it.
  std::shared_ptr<ScreenEntry> find(const std::string& id) const;

  mutable std::shared_mutex mutex_;  // of the map alone: shared to find, whole to change it
  std::unordered_map<std::string, std::shared_ptr<ScreenEntry>> entries_;
};

}  // namespace varnolt
