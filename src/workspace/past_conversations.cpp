#include "workspace/past_conversations.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "sys/json.hpp"
#include "sys/process.hpp"
#include "sys/share_path.hpp"
#include "sys/utf8.hpp"
#include "workspace/claude_config.hpp"
#include "workspace/wsl.hpp"

namespace varnolt {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kTitleLines = 80;
constexpr std::size_t kTitleChars = 80;

// The first count characters of a valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

// The title candidate of one line of a conversation file, or none to pass the line over.
std::optional<std::string> user_text(const std::string& line) {
  Json record = Json::parse(line, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  auto type = record.find("type");
  if (type == record.end() || !type->is_string() || type->get_ref<const std::string&>() != "user") return std::nullopt;
  auto message = record.find("message");
  if (message == record.end() || !message->is_object()) return std::nullopt;
  auto content = message->find("content");
  if (content == message->end()) return std::nullopt;
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return std::nullopt;
  for (const auto& part : *content) {
    if (!part.is_object()) continue;
    auto part_type = part.find("type");
    auto text = part.find("text");
    if (part_type == part.end() || text == part.end() || !text->is_string()) continue;
    if (!part_type->is_string() || part_type->get_ref<const std::string&>() != "text") continue;
    return text->get<std::string>();
  }
  return std::nullopt;
}

std::string title_of(const fs::path& file) {
  std::string title(kConversationFallbackTitle);
  std::ifstream in(file, std::ios::binary);
  if (!in) return title;
  std::string line;
  for (std::size_t n = 0; n < kTitleLines; ++n) {
    if (!std::getline(in, line)) break;  // the end, or a read failure
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!is_valid_utf8(line)) return std::string(kConversationFallbackTitle);
    auto candidate = user_text(line);
    if (!candidate) continue;
    const std::string trimmed = trim_whitespace(*candidate);
    if (trimmed.empty()) continue;
    std::string_view text = trimmed;
    std::string_view first_line = text.substr(0, text.find('\n'));
    if (first_line.ends_with('\r')) first_line.remove_suffix(1);
    return std::string(first_chars(first_line, kTitleChars));
  }
  return title;
}

// The folder inside a distribution, reached through its share: the distribution user's home
// asked of a login shell there, in its share form, then mapped to where the file system has it.
std::optional<fs::path> wsl_claude_projects_dir(const std::string& distro, std::string_view cwd) {
  auto run = run_process(wsl_command({"-d", distro, "--", "bash", "-lc", "printf %s \"$HOME\""}));
  if (!run || !run->succeeded()) return std::nullopt;
  const std::string home = trim_whitespace(make_valid_utf8(run->out));
  if (home.empty()) return std::nullopt;
  auto share = wsl_to_unc(distro, home);
  if (!share) return std::nullopt;
  auto folder = file_system_path(*share + "\\.claude\\projects\\" + project_folder_slug(cwd));
  if (!folder) return std::nullopt;
  return *folder;
}

}  // namespace

std::optional<fs::path> claude_projects_dir(const Target& target, std::string_view cwd) {
  if (target.is_wsl()) return wsl_claude_projects_dir(target.distro, cwd);
  auto home = claude_home_folder();
  if (!home) return std::nullopt;
  return *home / ".claude" / "projects" / project_folder_slug(cwd);
}

std::optional<SessionInfo> conversation_title(const fs::path& file) {
  const std::string stem = file.stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) return std::nullopt;
  return SessionInfo{stem, "claude", title_of(file)};
}

std::vector<SessionInfo> list_past_conversations(std::string_view cwd, const Target& target) {
  auto folder = claude_projects_dir(target, cwd);
  if (!folder) return {};
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  if (ec) return {};
  struct Found {
    fs::path path;
    struct timespec modified;
  };
  std::vector<Found> found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension() != ".jsonl") continue;
    struct stat st {};
    // The entry's own time, as the listing reports it (a link is not followed).
    if (::lstat(path.c_str(), &st) != 0) continue;
    found.push_back({path, st.st_mtim});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
    return a.modified.tv_nsec > b.modified.tv_nsec;
  });
  std::vector<SessionInfo> out;
  for (const auto& f : found)
    if (auto info = conversation_title(f.path)) out.push_back(std::move(*info));
  return out;
}

bool claude_session_exists(std::string_view cwd, std::string_view uuid, const Target& target) {
  // A conversation id is one file name of the project folder, never a path out of it.
  if (uuid.find('/') != std::string_view::npos || uuid.find('\0') != std::string_view::npos) return false;
  auto folder = claude_projects_dir(target, cwd);
  if (!folder) return true;  // cannot tell: let the caller resume
  struct stat st {};
  return ::stat((*folder / (std::string(uuid) + ".jsonl")).c_str(), &st) == 0;
}

}  // namespace varnolt
