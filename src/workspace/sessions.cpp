/*
 * Keeps the list of tabs of each working folder in a JSON record whose file name is computed from
 * the folder's path. Reading tries the record under the current name, and only when that does not
 * exist falls back to the older, shared name, whose content must first pass an ownership check.
 * Saving writes the current name alone, so after a folder's first save its older record is no
 * longer consulted.
 */
#include "workspace/sessions.hpp"

#include <algorithm>
#include <cstdint>

#include "ipc/struct_reader.hpp"
#include "workspace/past_conversations.hpp"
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
  // The number paired with each member is its position in the name list passed to read_struct, so
  // the two lists must change together.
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
    // In "/é" the bytes are 2F C3 A9: 2F and C3 each give "-", A9 is skipped, and the slug is
    // "--".
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its character is counted already
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    slug += keep ? c : '-';
  }
  return slug;
}

namespace {

constexpr std::size_t kRecordSlugMax = 100;

// 64-bit FNV-1a of the path's bytes, in 16 hexadecimal digits.
std::string path_digest(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  std::string out(16, '0');
  // Filled from the right, lowest four bits first, so the digits read in the usual order and
  // leading zeros are kept.
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = "0123456789abcdef"[h & 0xF];
  return out;
}

// Whether the record under the older name, which every folder of that slug shares, is this
// folder's: a Claude tab of it whose conversation says where it was held decides; without one,
// it is this folder's unless another folder the user opened has the same slug.
bool legacy_record_is_of(std::string_view cwd, const std::vector<SessionInfo>& tabs,
                         const std::vector<std::string>& known_folders) {
  if (auto conversations = claude_projects_dir(Target::local(), cwd)) {
    for (const auto& tab : tabs) {
      // A slash in the identifier would make the path below more than a plain file name in the
      // conversations folder, so such a tab gives no evidence.
      if (tab.provider != "claude" || tab.uuid.find('/') != std::string::npos) continue;
      // The first conversation that names a folder settles the question either way; later tabs are
      // not asked.
      if (auto held = conversation_working_folder(*conversations / (tab.uuid + ".jsonl"))) return *held == cwd;
    }
  }
  const std::string slug = project_folder_slug(cwd);
  // With "/a/b" and "/a-b" both known, each has the slug "-a-b", so this test gives the shared
  // record to neither.
  return std::none_of(known_folders.begin(), known_folders.end(),
                      [&](const std::string& other) { return other != cwd && project_folder_slug(other) == slug; });
}

}  // namespace

std::filesystem::path sessions_file(const std::filesystem::path& config_dir, std::string_view cwd) {
  std::string slug = project_folder_slug(cwd);
  // The slug is pure ASCII, so the cut cannot split a character. Long paths that agree in the kept
  // part are told apart by the digest, which covers the whole path.
  if (slug.size() > kRecordSlugMax) slug.resize(kRecordSlugMax);
  return config_dir / "sessions" / (slug + "-" + path_digest(cwd) + ".json");
}

std::filesystem::path legacy_sessions_file(const std::filesystem::path& config_dir, std::string_view cwd) {
  return config_dir / "sessions" / (project_folder_slug(cwd) + ".json");
}

std::vector<SessionInfo> list_sessions(const std::filesystem::path& config_dir, std::string_view cwd,
                                       const std::vector<std::string>& known_folders) {
  const auto own = sessions_file(config_dir, cwd);
  std::error_code ec;
  // A record that exists but does not load gives an empty list, not the older record. With the
  // error code form, a failed check counts as absent instead of throwing.
  if (std::filesystem::exists(own, ec))
    return load_record_file<std::vector<SessionInfo>>(own).value_or(std::vector<SessionInfo>{});
  auto legacy = load_record_file<std::vector<SessionInfo>>(legacy_sessions_file(config_dir, cwd));
  if (!legacy || !legacy_record_is_of(cwd, *legacy, known_folders)) return {};
  return *legacy;
}

Status save_sessions(const std::filesystem::path& config_dir, std::string_view cwd,
                     const std::vector<SessionInfo>& sessions) {
  return save_record_file<std::vector<SessionInfo>>(sessions_file(config_dir, cwd), Json(sessions));
}

}  // namespace varnolt
