// The open project tabs of the app shell and the index of the active one. Nothing is kept in
// memory: open_projects.json is read at every request and written whole by every save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ipc/json_reader.hpp"
#include "workspace/target.hpp"

namespace varnolt {

struct OpenProject {
  std::string path;
  Target target;
  bool operator==(const OpenProject&) const = default;
};

struct OpenProjects {
  std::vector<OpenProject> items;
  std::uint64_t active = 0;  // stored and returned unchanged, never compared with items
  bool operator==(const OpenProjects&) const = default;
};

void to_json(Json& out, const OpenProject& project);
void to_json(Json& out, const OpenProjects& open);

template <>
struct JsonReader<OpenProject> {
  static Result<OpenProject> read(const Json& value);
};
template <>
struct JsonReader<OpenProjects> {
  static Result<OpenProjects> read(const Json& value);
};

std::filesystem::path open_projects_file(const std::filesystem::path& config_dir);

// Writes open_projects.json (folders created; an invalid file found there is kept aside first).
Status save_open_projects_file(const std::filesystem::path& config_dir, const OpenProjects& open);

// Command bodies: the file's record (empty when absent or invalid), and its replacement.
OpenProjects list_open_projects(const std::filesystem::path& config_dir);
Status save_open_projects(const std::filesystem::path& config_dir, const OpenProjects& open);

}  // namespace varnolt
