#include "workspace/sessions.hpp"

#include "ipc/struct_reader.hpp"
#include "workspace/record_file.hpp"

namespace varnolt {

void to_json(Json& out, const SessionInfo& session) {
  out = Json::object();
  out["uuid"] = session.uuid;
  out["provider"] = session.provider;
  out["name"] = session.name;
}

Result<SessionInfo> JsonReader<SessionInfo>::read(const Json& value) {
  auto f = read_struct(value, "SessionInfo", {"uuid", "provider", "name"});
  if (!f) return fail(f.error());
  SessionInfo out;
  for (auto [index, field] :
       {std::pair{0u, &SessionInfo::uuid}, std::pair{1u, &SessionInfo::provider}, std::pair{2u, &SessionInfo::name}}) {
    auto text = f->require<std::string>(index);
    if (!text) return fail(text.error());
    out.*field = std::move(*text);
  }
  return out;
}

std::string project_folder_slug(std::string_view text) {
  std::string slug;
  slug.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its character is counted already
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    slug += keep ? c : '-';
  }
  return slug;
}

std::filesystem::path sessions_file(const std::filesystem::path& config_dir, std::string_view cwd) {
  return config_dir / "sessions" / (project_folder_slug(cwd) + ".json");
}

std::vector<SessionInfo> list_sessions(const std::filesystem::path& config_dir, std::string_view cwd) {
  return load_record_file<std::vector<SessionInfo>>(sessions_file(config_dir, cwd))
      .value_or(std::vector<SessionInfo>{});
}

Status save_sessions(const std::filesystem::path& config_dir, std::string_view cwd,
                     const std::vector<SessionInfo>& sessions) {
  return save_record_file<std::vector<SessionInfo>>(sessions_file(config_dir, cwd), Json(sessions));
}

}  // namespace varnolt
