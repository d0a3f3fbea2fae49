// The agent tabs remembered per working folder: one record file in the sessions folder of the
// configuration folder, named after the folder's slug (its text with every character other than
// an ASCII letter or digit turned into "-") and a digest of its exact text, so that folders whose
// slugs are the same keep records of their own.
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

// sessions/<slug, cut to 100 characters>-<16 hexadecimal digits of the text's digest>.json
std::filesystem::path sessions_file(const std::filesystem::path& config_dir, std::string_view cwd);
// sessions/<slug>.json: the name the record had before, shared by every folder of that slug.
std::filesystem::path legacy_sessions_file(const std::filesystem::path& config_dir, std::string_view cwd);

// Command bodies: the folder's list in file order ([] when absent or invalid; writes nothing),
// and its replacement (folders created; the error is the system's text). Without a record of its
// own, a folder reads the record under the older name when it is that folder's: the working
// folder of a Claude tab's conversation says so, or else no other of the known folders (the ones
// the user opened) has the same slug.
std::vector<SessionInfo> list_sessions(const std::filesystem::path& config_dir, std::string_view cwd,
                                       const std::vector<std::string>& known_folders = {});
Status save_sessions(const std::filesystem::path& config_dir, std::string_view cwd,
                     const std::vector<SessionInfo>& sessions);

}  // namespace varnolt
