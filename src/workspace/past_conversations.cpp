#include "workspace/past_conversations.hpp"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

#include "sys/json.hpp"
#include "sys/json_grammar.hpp"
#include "workspace/claude_config.hpp"

namespace varnolt {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kTitleLines = 80;
constexpr std::size_t kTitleChars = 80;

// The code point at text[i] and its length in bytes (the text is valid UTF-8).
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return {c, 1};
  const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  char32_t cp = c & (0x7F >> len);
  for (std::size_t k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
  return {cp, len};
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// White space (the Unicode property) removed at both ends.
std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [cp, len] = decode_at(text, begin);
    if (!is_unicode_space(cp)) break;
    begin += len;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    auto [cp, len] = decode_at(text, i);
    i += len;
    if (!is_unicode_space(cp)) end = i;
  }
  return text.substr(begin, end - begin);
}

// The first kTitleChars characters of text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) i += decode_at(text, i).second;
  return text.substr(0, i);
}

// The title candidate of one line of a conversation file, or none to pass the line over.
std::optional<std::string> user_text(const std::string& line) {
  Json record = Json::parse(line, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  auto type = record.find("type");
  if (type == record.end() || !type->is_string() || type->get_ref<const std::string&>() != "user")
    return std::nullopt;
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
    if (!is_utf8(line)) return std::string(kConversationFallbackTitle);
    auto candidate = user_text(line);
    if (!candidate) continue;
    std::string_view text = trim(*candidate);
    if (text.empty()) continue;
    std::string_view first_line = text.substr(0, text.find('\n'));
    if (first_line.ends_with('\r')) first_line.remove_suffix(1);
    return std::string(first_chars(first_line, kTitleChars));
  }
  return title;
}

}  // namespace

std::optional<fs::path> claude_projects_dir(const Target& target, std::string_view cwd) {
  if (target.is_wsl()) return std::nullopt;
  auto home = claude_home_folder();
  if (!home) return std::nullopt;
  return *home / ".claude" / "projects" / project_folder_slug(cwd);
}

std::optional<SessionInfo> conversation_title(const fs::path& file) {
  const std::string stem = file.stem().string();
  if (stem.empty() || !is_utf8(stem)) return std::nullopt;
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
  auto folder = claude_projects_dir(target, cwd);
  if (!folder) return true;  // cannot tell: let the caller resume
  struct stat st {};
  return ::stat((*folder / (std::string(uuid) + ".jsonl")).c_str(), &st) == 0;
}

}  // namespace varnolt
