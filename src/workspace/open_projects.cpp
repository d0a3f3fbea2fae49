/*
 * Turns the project tabs and the active index into JSON and back, and loads or saves them as one
 * record file. A save builds the JSON through the to_json overloads, the outer one calling the
 * inner one for each tab. The readers go the other way and stop at the first field that fails,
 * handing its error up.
 */
#include "workspace/open_projects.hpp"

#include "ipc/struct_reader.hpp"
#include "workspace/record_file.hpp"

namespace varnolt {

void to_json(Json& out, const OpenProject& project) {
  out = Json::object();
  out["path"] = project.path;
  out["target"] = project.target;
}

void to_json(Json& out, const OpenProjects& open) {
  out = Json::object();
  out["items"] = Json::array();
  for (const auto& item : open.items) out["items"].push_back(item);
  out["active"] = open.active;
}

Result<OpenProject> JsonReader<OpenProject>::read(const Json& value) {
  // The numbers passed to require and get are positions in this name list, so reordering the names
  // means renumbering the calls.
  auto f = read_struct(value, "OpenProject", {"path", "target"});
  if (!f) return fail(f.error());
  auto path = f->require<std::string>(0);
  if (!path) return fail(path.error());
  // Target::local() is the fallback here, whereas path has none.
  auto target = f->get<Target>(1, Target::local());
  if (!target) return fail(target.error());
  return OpenProject{std::move(*path), std::move(*target)};
}

Result<OpenProjects> JsonReader<OpenProjects>::read(const Json& value) {
  auto f = read_struct(value, "OpenProjects", {"items", "active"});
  if (!f) return fail(f.error());
  auto items = f->get<std::vector<OpenProject>>(0, {});
  if (!items) return fail(items.error());
  auto active = f->get<std::uint64_t>(1, 0);
  if (!active) return fail(active.error());
  return OpenProjects{std::move(*items), *active};
}

std::filesystem::path open_projects_file(const std::filesystem::path& config_dir) {
  return config_dir / "open_projects.json";
}

Status save_open_projects_file(const std::filesystem::path& config_dir, const OpenProjects& open) {
  return save_record_file<OpenProjects>(open_projects_file(config_dir), Json(open));
}

OpenProjects list_open_projects(const std::filesystem::path& config_dir) {
  // A failed load ends as no tabs and active 0, so the caller cannot tell a missing file from an
  // invalid one.
  return load_record_file<OpenProjects>(open_projects_file(config_dir)).value_or(OpenProjects{});
}

Status save_open_projects(const std::filesystem::path& config_dir, const OpenProjects& open) {
  return save_open_projects_file(config_dir, open);
}

}  // namespace varnolt
