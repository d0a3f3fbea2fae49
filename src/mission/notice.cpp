#include "mission/notice.hpp"

#include <algorithm>
#include <cstdio>

#include "mission/text.hpp"
#include "sys/utf8.hpp"

namespace varnolt {
namespace {

constexpr std::size_t kMaxCommandChars = 160;
constexpr std::size_t kMaxNameChars = 60;

// The last named segment of a folder path ("/a/b/" gives "b"; "/" stays "/").
std::string base_name(const std::string& path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  const std::size_t slash = path.find_last_of('/', end);
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end + 1 - start);
}

// The characters that draw nothing or turn the text's direction, shown as "⟨U+202E⟩" tokens so
// that the notification never reads as a benign command with something hidden or reversed after
// it: controls but tab and line feed, bidi embeddings, overrides, isolates and marks, zero-width
// and other format characters, variation selectors, tags. The page marks the same set.
bool is_invisible(char32_t cp) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range kInvisible[] = {
      {0x0000, 0x0008}, {0x000B, 0x001F}, {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},
      {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},
      {0x2028, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  for (const Range& r : kInvisible) {
    if (cp < r.first) return false;
    if (cp <= r.last) return true;
  }
  return false;
}

// Characters that draw as a blank (the braille blank, the Hangul fillers, the typographic
// spaces): a run of them would push what follows out of the notification, so a run is shown as
// one token with its length, "⟨U+2800 ×40⟩".
bool is_blank_looking(char32_t cp) {
  return cp == 0x2800 || cp == 0x3164 || cp == 0x115F || cp == 0x1160 || cp == 0xFFA0 || cp == 0x00A0 || cp == 0x1680 ||
         cp == 0x180E || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string code_point_token(char32_t cp) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(cp));
  return std::string("⟨U+") + hex + "⟩";
}

// One line of plain text with nothing hidden: each line break shown as " ⏎ ", each invisible
// character as its token, runs of other white space as one blank; the characters of markup
// escaped. Past `max` shown characters (a token never split) the text is cut with "…" and the
// number of lines cut off.
std::string one_line(const std::string& text, std::size_t max) {
  const std::string valid = make_valid_utf8(text);
  const std::string_view view = mission::trim_white_space(valid);
  std::string out;
  std::size_t shown = 0;
  bool blank = false;  // white space met: one blank goes before the next piece
  auto put = [&](std::string_view piece, std::size_t width) {
    const std::size_t lead = blank && !out.empty() ? 1 : 0;
    if (shown + lead + width > max) return false;
    if (lead != 0) out += ' ';
    out += piece;
    shown += lead + width;
    blank = false;
    return true;
  };
  for (std::size_t pos = 0; pos < view.size();) {
    const std::size_t at = pos;
    char32_t cp = mission::next_code_point(view, pos);
    bool fits = true;
    if (cp == '\r' && pos < view.size() && view[pos] == '\n') continue;  // one break, at its line feed
    // A run of one invisible character, or of blank-looking ones, goes as one token.
    std::size_t run = 1;
    if (is_blank_looking(cp) || is_invisible(cp))
      while (pos < view.size()) {
        std::size_t after = pos;
        const char32_t next = mission::next_code_point(view, after);
        if (next != cp && !(is_blank_looking(cp) && is_blank_looking(next))) break;
        pos = after;
        ++run;
      }
    if (run > 1) {
      std::string token = code_point_token(cp);
      token.insert(token.size() - std::string_view("⟩").size(), " ×" + std::to_string(run));
      const auto width = static_cast<std::size_t>(std::count_if(
          token.begin(), token.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
      fits = put(token, width);
    } else if (cp == '\n') {
      blank = true;
      fits = put("⏎", 1);
      blank = true;
    } else if (is_invisible(cp)) {
      const std::string token = code_point_token(cp);
      fits = put(token, 8 + (cp > 0xFFFF ? 1 : 0));
    } else if (mission::is_white_space(cp)) {
      blank = true;
    } else if (cp == '&') {
      fits = put("&amp;", 1);
    } else if (cp == '<') {
      fits = put("&lt;", 1);
    } else if (cp == '>') {
      fits = put("&gt;", 1);
    } else {
      std::string piece;
      append_utf8(piece, cp);
      fits = put(piece, 1);
    }
    if (!fits) {
      out += "…";
      const auto lines =
          static_cast<std::size_t>(std::count(view.begin() + static_cast<std::ptrdiff_t>(at), view.end(), '\n'));
      if (lines > 0) out += " (+" + std::to_string(lines) + (lines > 1 ? " lignes)" : " ligne)");
      break;
    }
  }
  return out;
}

}  // namespace

std::string confirmation_notice(const std::string& agent, const std::string& provider, const std::string& project,
                                const DetectedPrompt& prompt) {
  const std::string who = one_line(agent.empty() ? provider : agent, kMaxNameChars);
  // The summary names the tool and its command; when it is only the question, the block above says more.
  const bool summary_names_it = prompt.action_summary != prompt.prompt_excerpt || prompt.context_above.empty();
  const std::string& command = summary_names_it ? prompt.action_summary : prompt.context_above;
  std::string body = who + " (" + one_line(base_name(project), kMaxNameChars) + ") attend une confirmation";
  const std::string what = one_line(command, kMaxCommandChars);
  if (!what.empty()) body += " : " + what;
  return body;
}

}  // namespace varnolt
