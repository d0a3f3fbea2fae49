// The agent tabs remembered per working folder: one file sessions/<slug>.json in the
// configuration folder, the slug being the folder's text with every character other than an
// ASCII letter or digit turned into "-" (the Claude program names its conversation folders so).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json_reader.hpp"

namespace varnolt {

// One remembered agent tab, or one past Claude conversation.
struct SessionInfo {
  std::string uuid;
  std::string provider;
  std::string name;
  bool operator==(const SessionInfo&) const = default;
};

void to_json(Json& out, const SessionInfo& session);

template <>
struct JsonReader<SessionInfo> {
  static Result<SessionInfo> read(const Json& value);
};

// One character of the slug per character (code point) of the text.
std::string project_folder_slug(std::string_view text);

std::filesystem::path sessions_file(const std::filesystem::path& config_dir, std::string_view cwd);

// Command bodies: the folder's list in file order ([] when absent or invalid; writes nothing),
// and its replacement (folders created; the error is the system's text).
std::vector<SessionInfo> list_sessions(const std::filesystem::path& config_dir, std::string_view cwd);
Status save_sessions(const std::filesystem::path& config_dir, std::string_view cwd,
                     const std::vector<SessionInfo>& sessions);

}  // namespace varnolt
