/*
 * Keeps the recent folders in a locked list and mirrors it to a JSON file. Adding and removing
 * each edit the list, save it and copy it for the caller inside one call under the lock, so
 * concurrent changes cannot interleave and files are written in the order of the edits. An entry
 * is identified by its path and target together.
 */
#include "workspace/recents.hpp"

#include <algorithm>
#include <chrono>

#include "ipc/struct_reader.hpp"
#include "sys/share_path.hpp"
#include "workspace/record_file.hpp"

namespace varnolt {

void to_json(Json& out, const RecentWorkspace& recent) {
  out = Json::object();
  out["path"] = recent.path;
  out["name"] = recent.name;
  out["last_opened"] = recent.last_opened;
  out["target"] = recent.target;
}

Result<RecentWorkspace> JsonReader<RecentWorkspace>::read(const Json& value) {
  // Field positions in this list are the indexes used below; path and name are required, the other
  // two have fallbacks.
  auto f = read_struct(value, "RecentWorkspace", {"path", "name", "last_opened", "target"});
  if (!f) return fail(f.error());
  RecentWorkspace recent;
  auto path = f->require<std::string>(0);
  if (!path) return fail(path.error());
  auto name = f->require<std::string>(1);
  if (!name) return fail(name.error());
  auto last_opened = f->get<std::int64_t>(2, 0);
  if (!last_opened) return fail(last_opened.error());
  auto target = f->get<Target>(3, Target::local());
  if (!target) return fail(target.error());
  return RecentWorkspace{std::move(*path), std::move(*name), *last_opened, std::move(*target)};
}

std::filesystem::path recents_file(const std::filesystem::path& config_dir) { return config_dir / "recents.json"; }

RecentList load_recents(const std::filesystem::path& config_dir) {
  return load_record_file<RecentList>(recents_file(config_dir)).value_or(RecentList{});
}

Status save_recents(const std::filesystem::path& config_dir, const RecentList& list) {
  return save_record_file<RecentList>(recents_file(config_dir), Json(list));
}

std::string recent_display_name(const std::string& path) {
  // For "/home/me/app/", end is 11, trimmed is "/home/me/app", cut is 8 and the result is "app".
  // Both separators count on either platform, so "C:\work\" gives "work".
  const auto end = path.find_last_not_of("/\\");
  if (end == std::string::npos) return path;  // empty, or separators only
  const std::string trimmed = path.substr(0, end + 1);
  const auto cut = trimmed.find_last_of("/\\");
  return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

std::int64_t now_millis() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

void add_recent(RecentList& list, const std::string& path, const Target& target, std::int64_t now_ms) {
  // Erasing first makes a reopened folder move to the front with a new time instead of appearing
  // twice. Paths are compared as plain text, so "/a" and "/a/" stay two entries.
  std::erase_if(list, [&](const RecentWorkspace& r) { return r.path == path && r.target == target; });
  list.insert(list.begin(), RecentWorkspace{path, recent_display_name(path), now_ms, target});
  // With 50 entries and a new folder, the insert makes 51 and the last one, the least recently
  // added, is dropped.
  if (list.size() > kMaxRecentWorkspaces) list.resize(kMaxRecentWorkspaces);
}

RecentList list_recent_workspaces(const Locked<RecentList>& recents) { return recents.copy(); }

Result<RecentList> add_recent_workspace(const std::filesystem::path& config_dir, Locked<RecentList>& recents,
                                        const std::string& path, const Target& target) {
  // Only local folders are checked, and before the lock is taken, so a slow disk does not hold up
  // other users of the list. With ec, a file system error counts as not a folder instead of
  // throwing.
  if (!target.is_wsl()) {
    auto where = file_system_path(path);
    std::error_code ec;
    if (!where || !std::filesystem::is_directory(*where, ec)) return fail("Dossier introuvable : " + path);
  }
  return recents.with([&](RecentList& list) -> Result<RecentList> {
    add_recent(list, path, target, now_millis());
    // The change stays in memory when the save fails; the next successful save writes it.
    if (auto saved = save_recents(config_dir, list); !saved) return fail(saved.error());
    return list;
  });
}

Result<RecentList> remove_recent_workspace(const std::filesystem::path& config_dir, Locked<RecentList>& recents,
                                           const std::string& path, const Target& target) {
  return recents.with([&](RecentList& list) -> Result<RecentList> {
    // Removing an entry that is not there is no error: the unchanged list is still saved and
    // returned. If the save fails, the entry stays removed in memory.
    std::erase_if(list, [&](const RecentWorkspace& r) { return r.path == path && r.target == target; });
    if (auto saved = save_recents(config_dir, list); !saved) return fail(saved.error());
    return list;
  });
}

}  // namespace varnolt
