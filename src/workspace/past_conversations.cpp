#include "workspace/past_conversations.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// The Claude program counts a name in UTF-16 units and cuts a long one, telling the cut names
// apart by a hash of the whole path (the 32-bit string hash h = 31h + unit, its absolute value in
// base 36).
constexpr std::size_t kFolderNameMax = 200;

std::u16string utf16_units(std::string_view text) {
  std::u16string units;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return units;
}

std::string path_hash(const std::u16string& units) {
  std::int32_t h = 0;
  for (char16_t u : units) h = static_cast<std::int32_t>(static_cast<std::uint32_t>(h) * 31u + u);
  std::uint64_t value = h < 0 ? -static_cast<std::int64_t>(h) : static_cast<std::uint64_t>(h);
  std::string out;
  do {
    out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
    value /= 36;
  } while (value != 0);
  return out;
}

// Whether a folder's conversations were held in the working folder cwd.
bool folder_holds_conversations_of(const fs::path& folder, std::string_view cwd) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".jsonl") continue;
    if (auto held = conversation_working_folder(it->path())) return *held == cwd;
  }
  return false;
}

// The working folder's conversation folder under projects: the name derived from the path; when
// no folder has that name and the name was cut, a folder of the same cut name whose
// conversations say they were held in that very working folder.
fs::path project_folder_in(const fs::path& projects, std::string_view cwd) {
  const std::string name = claude_project_folder_name(cwd);
  fs::path derived = projects / name;
  std::error_code ec;
  if (fs::exists(derived, ec) || name.size() <= kFolderNameMax) return derived;
  const std::string cut = name.substr(0, kFolderNameMax + 1);
  for (fs::directory_iterator it(projects, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.starts_with(cut) && folder_holds_conversations_of(it->path(), cwd)) return it->path();
  }
  return derived;
}

// The folder inside a distribution, reached through its share: the Claude configuration folder
// the form names, else the distribution user's home asked of a login shell there, in its share
// form, then mapped to where the file system has it.
std::optional<fs::path> wsl_claude_projects_dir(const std::string& distro, std::string_view cwd,
                                                const std::optional<std::string>& config_dir) {
  std::optional<std::string> share;
  if (config_dir && !config_dir->empty()) {
    if (auto config_share = wsl_to_unc(distro, *config_dir)) share = *config_share;
  } else {
    auto run = run_process(wsl_command({"-d", distro, "--", "bash", "-lc", "printf %s \"$HOME\""}));
    if (!run || !run->succeeded()) return std::nullopt;
    const std::string home = trim_whitespace(make_valid_utf8(run->out));
    if (home.empty()) return std::nullopt;
    if (auto home_share = wsl_to_unc(distro, home)) share = *home_share + "\\.claude";
  }
  if (!share) return std::nullopt;
  auto projects = file_system_path(*share + "\\projects");
  if (!projects) return std::nullopt;
  return project_folder_in(*projects, cwd);
}

}  // namespace

std::string claude_project_folder_name(std::string_view cwd) {
  const std::u16string units = utf16_units(cwd);
  std::string name;
  name.reserve(units.size());
  for (char16_t u : units) {
    const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
    name += keep ? static_cast<char>(u) : '-';
  }
  if (name.size() <= kFolderNameMax) return name;
  return name.substr(0, kFolderNameMax) + "-" + path_hash(units);
}

std::optional<fs::path> claude_projects_dir(const Target& target, std::string_view cwd,
                                            const std::optional<std::string>& config_dir) {
  if (target.is_wsl()) return wsl_claude_projects_dir(target.distro, cwd, config_dir);
  if (config_dir && !config_dir->empty()) return project_folder_in(fs::path(*config_dir) / "projects", cwd);
  if (const char* own = std::getenv("CLAUDE_CONFIG_DIR"); own && *own)
    return project_folder_in(fs::path(own) / "projects", cwd);
  auto home = claude_home_folder();
  if (!home) return std::nullopt;
  return project_folder_in(*home / ".claude" / "projects", cwd);
}

std::optional<std::string> conversation_working_folder(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  for (std::size_t n = 0; n < kTitleLines && std::getline(in, line); ++n) {
    Json record = Json::parse(line, nullptr, false);
    if (!record.is_object()) continue;
    auto found = record.find("cwd");
    if (found != record.end() && found->is_string()) return found->get<std::string>();
  }
  return std::nullopt;
}

std::optional<SessionInfo> conversation_title(const fs::path& file) {
  const std::string stem = file.stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) return std::nullopt;
  return SessionInfo{stem, "claude", title_of(file)};
}

std::vector<SessionInfo> list_past_conversations(std::string_view cwd, const Target& target,
                                                 const std::optional<std::string>& config_dir) {
  auto folder = claude_projects_dir(target, cwd, config_dir);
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

bool claude_session_exists(std::string_view cwd, std::string_view uuid, const Target& target,
                           const std::optional<std::string>& config_dir) {
  // A conversation id is one file name of the project folder, never a path out of it.
  if (uuid.find('/') != std::string_view::npos || uuid.find('\0') != std::string_view::npos) return false;
  auto folder = claude_projects_dir(target, cwd, config_dir);
  if (!folder) return true;  // cannot tell: let the caller resume
  struct stat st {};
  return ::stat((*folder / (std::string(uuid) + ".jsonl")).c_str(), &st) == 0;
}

}  // namespace varnolt
