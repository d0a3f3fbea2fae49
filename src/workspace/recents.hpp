// The recent workspaces: the folders opened lately, most recent first, at most 50, each with its
// execution target; held in AppState::recents, loaded once from recents.json and written back
// whole after every change while the list's lock is held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ipc/json_reader.hpp"
#include "sys/locked.hpp"
#include "workspace/target.hpp"

namespace varnolt {

struct RecentWorkspace {
  std::string path;
  std::string name;
  std::int64_t last_opened = 0;  // milliseconds since the Unix epoch
  Target target;
  bool operator==(const RecentWorkspace&) const = default;
};

using RecentList = std::vector<RecentWorkspace>;

inline constexpr std::size_t kMaxRecentWorkspaces = 50;

void to_json(Json& out, const RecentWorkspace& recent);

template <>
struct JsonReader<RecentWorkspace> {
  static Result<RecentWorkspace> read(const Json& value);
};

std::filesystem::path recents_file(const std::filesystem::path& config_dir);

// The list in file order; empty when the file is absent, unreadable or invalid in any way.
RecentList load_recents(const std::filesystem::path& config_dir);

// Writes the whole list (folders created; an invalid file found there is kept aside first).
Status save_recents(const std::filesystem::path& config_dir, const RecentList& list);

// The display name of a folder path: its last component, trailing separators ignored.
std::string recent_display_name(const std::string& path);

// Milliseconds since the Unix epoch; 0 for a clock set before it.
std::int64_t now_millis();

// Puts the folder first (replacing the entry with the same path and target) and keeps 50.
void add_recent(RecentList& list, const std::string& path, const Target& target, std::int64_t now_ms);

// Command bodies.
RecentList list_recent_workspaces(const Locked<RecentList>& recents);
Result<RecentList> add_recent_workspace(const std::filesystem::path& config_dir, Locked<RecentList>& recents,
                                        const std::string& path, const Target& target);
Result<RecentList> remove_recent_workspace(const std::filesystem::path& config_dir, Locked<RecentList>& recents,
                                           const std::string& path, const Target& target);

}  // namespace varnolt
