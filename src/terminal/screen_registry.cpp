/*
 * Keeps one terminal screen per id, fed by one side and read by the other. Every operation on a
 * screen first takes a shared reference to its entry through find, releases the map's lock, and
 * only then works on the entry, so an entry replaced or removed meanwhile stays valid until its
 * last holder lets go. Registration, feeds and resizes stamp a new version, which lets a polling
 * reader skip encoding a screen that has not changed.
 */
#include "terminal/screen_registry.hpp"

#include <algorithm>
#include <atomic>

#include "terminal/screen.hpp"
#include "terminal/screen_lines.hpp"

namespace varnolt {

namespace {

// Process-wide, so that a version never names two screens, even of two registries.
std::uint64_t next_version() {
  static std::atomic<std::uint64_t> counter{0};
  // The first version given is 1, which leaves 0 free to mean "no screen". Relaxed order is
  // enough, as only uniqueness is needed here: the locks order the content.
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

ScreenRegistry::ScreenRegistry() = default;
ScreenRegistry::~ScreenRegistry() = default;

std::shared_ptr<ScreenEntry> ScreenRegistry::find(const std::string& id) const {
  std::shared_lock lock(mutex_);
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second;
}

void ScreenRegistry::register_screen(const std::string& id, const std::string& provider, const std::string& cwd,
                                     std::uint16_t rows, std::uint16_t cols, std::uint64_t owner) {
  auto entry = std::make_shared<ScreenEntry>();
  entry->owner = owner;
  entry->parser = std::make_unique<Screen>(std::max<int>(rows, 1), std::max<int>(cols, 1));
  entry->provider = provider;
  entry->cwd = cwd;
  entry->last_output = std::chrono::steady_clock::now();
  entry->version = next_version();
  // Taken only once the entry is complete, so building the screen holds up no find.
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(id, std::move(entry));
}

void ScreenRegistry::feed(const std::string& id, std::string_view bytes, std::uint64_t owner) {
  auto entry = find(id);
  // The owner is written before the entry enters the map and not after, so it is read here without
  // the lock. If the id is registered anew after the find, the bytes go to the old entry.
  if (!entry || entry->owner != owner) return;
  std::lock_guard lock(entry->mutex);
  entry->parser->feed(bytes);
  entry->last_output = std::chrono::steady_clock::now();
  entry->version = next_version();
}

void ScreenRegistry::resize(const std::string& id, std::uint16_t rows, std::uint16_t cols) {
  auto entry = find(id);
  if (!entry) return;
  std::lock_guard lock(entry->mutex);
  entry->parser->resize(std::max<int>(rows, 1), std::max<int>(cols, 1));
  entry->version = next_version();
}

void ScreenRegistry::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

void ScreenRegistry::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::vector<std::string> ScreenRegistry::lines(const std::string& id) const {
  auto entry = find(id);
  if (!entry) return {};
  std::lock_guard lock(entry->mutex);
  return entry->parser->lines();
}

void ScreenRegistry::with_lines(const std::string& id,
                                const std::function<void(const std::vector<std::string>&)>& fn) const {
  auto entry = find(id);
  // Without a screen, fn still runs, with no lock held.
  if (!entry) return fn({});
  std::lock_guard lock(entry->mutex);
  // The mutex is not recursive: fn must not call back into an operation that locks this same
  // screen.
  fn(entry->parser->lines());
}

std::optional<VersionedLines> ScreenRegistry::lines_if_changed(const std::string& id, std::uint64_t seen) const {
  VersionedLines read;
  if (!read_lines_if_changed(id, seen, read)) return std::nullopt;
  return read;
}

bool ScreenRegistry::read_lines_if_changed(const std::string& id, std::uint64_t seen, VersionedLines& read) const {
  auto entry = find(id);
  if (!entry) {
    // A reader with seen 7 whose screen was removed gets true once, with version 0 and no lines;
    // asking again with 0 gives false.
    if (seen == 0) return false;
    read.version = 0;
    read.lines.clear();
    return true;
  }
  std::lock_guard lock(entry->mutex);
  if (entry->version == seen) return false;
  read.version = entry->version;
  entry->parser->lines_into(read.lines);
  return true;
}

std::vector<std::string> ScreenRegistry::tail(const std::string& id, std::size_t n) const {
  // The lines are already a copy, so the blank ones are dropped after the screen's lock is
  // released.
  return last_nonblank_lines(lines(id), n);
}

void ScreenRegistry::set_title(const std::string& id, const std::string& title) {
  auto entry = find(id);
  if (!entry) return;
  std::lock_guard lock(entry->mutex);
  entry->title = title;
}

std::string ScreenRegistry::title(const std::string& id) const {
  auto entry = find(id);
  if (!entry) return {};
  std::lock_guard lock(entry->mutex);
  return entry->title;
}

// Provider and folder never change after registration: read without the screen's lock.
std::optional<std::pair<std::string, std::string>> ScreenRegistry::meta(const std::string& id) const {
  auto entry = find(id);
  if (!entry) return std::nullopt;
  return std::pair{entry->provider, entry->cwd};
}

std::optional<std::chrono::steady_clock::duration> ScreenRegistry::idle_for(const std::string& id) const {
  return idle_for(id, std::chrono::steady_clock::now());
}

std::optional<std::chrono::steady_clock::duration> ScreenRegistry::idle_for(
    const std::string& id, std::chrono::steady_clock::time_point now) const {
  auto entry = find(id);
  if (!entry) return std::nullopt;
  std::lock_guard lock(entry->mutex);
  // Counted from registration until the first feed; negative when `now` precedes the last output.
  return now - entry->last_output;
}

std::vector<std::string> ScreenRegistry::ids() const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) out.push_back(id);
  return out;
}

}  // namespace varnolt
