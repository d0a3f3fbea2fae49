// The lines of a screen as the detector reads them: cleaned of their frame, measured in columns,
// the window at the screen's end, and what a screen without a menu shows at its end.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mission/screens/reader.hpp"

namespace varnolt::screens {

bool contains_any(std::string_view lower, std::span<const std::string_view> phrases) {
  return std::ranges::any_of(phrases, [&](std::string_view phrase) { return contains(lower, phrase); });
}

bool starts_with_any(std::string_view lower, std::span<const std::string_view> phrases) {
  return std::ranges::any_of(phrases, [&](std::string_view phrase) { return lower.starts_with(phrase); });
}

// A line that asks: one the release's dialogs ask with, or any text of 5 bytes or more ending in "?".
bool is_question(const ClaudeWords& words, std::string_view cleaned) {
  std::string_view text = trim_white_space(cleaned);
  if (text.size() >= 5 && text.ends_with('?')) return true;
  if (text.size() < 5) return false;
  return with_ascii_lower(text, [&](std::string_view lower) {
    return contains_any(lower, words.permission_questions) || contains_any(lower, words.plan_phrases) ||
           contains_any(lower, words.trust_phrases);
  });
}

// Whether the text holds the needle, looked for at each place of its byte at `rare`: a byte

// seldom seen in what agents print, so that the search mostly runs in memchr.
static bool contains_by_rare_byte(std::string_view text, std::string_view needle, std::size_t rare) {
  for (std::size_t at = text.find(needle[rare], rare); at != std::string_view::npos;
       at = text.find(needle[rare], at + 1))
    if (text.substr(at - rare).starts_with(needle)) return true;
  return false;
}

// Every line of the window is searched, so each phrase is looked for by its rarest byte.
bool is_error_line(std::string_view cleaned) {
  return contains_by_rare_byte(cleaned, "panicked", 5) || cleaned.starts_with("Error:") ||
         contains_by_rare_byte(cleaned, "fatal:", 5);
}

// The byte length of the frame character that starts at p (a blank or one of the tables'
// box-drawing characters, all three bytes long in UTF-8), or 0. Frames are padded with long runs of blanks,
// so this is a byte test rather than a decode.
// The box-drawing frame characters of U+2500..U+257F, one bit each.
static const std::array<std::uint64_t, 2> kFrameBits = [] {
  std::array<std::uint64_t, 2> bits{};
  for (char32_t c = 0; c < 128; ++c)
    if (is_frame_char(0x2500 + c)) bits[c >> 6] |= std::uint64_t{1} << (c & 63);
  return bits;
}();

[[gnu::always_inline]] static inline std::size_t frame_char_at(std::string_view text, std::size_t pos) {
  if (text[pos] == ' ') return 1;
  if (pos + 3 > text.size() || static_cast<unsigned char>(text[pos]) != 0xE2) return 0;
  const auto b1 = static_cast<unsigned char>(text[pos + 1]);
  const auto b2 = static_cast<unsigned char>(text[pos + 2]);
  if (b1 != 0x94 && b1 != 0x95) return 0;
  return (kFrameBits[b1 & 1] >> (b2 & 0x3F)) & 1 ? 3 : 0;
}

// How many bytes of frame characters and blanks start (or, `from_back`, end) the text. A rule
// repeats one character across the screen: where the next 27 bytes repeat every 3, nine
// characters are the same frame character and eight of them are passed at once.
static std::size_t frame_run(std::string_view text, bool from_back) {
  constexpr std::size_t kChar = 3;
  constexpr std::size_t kEight = 8 * kChar;
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t n = 0;
  while (n < size) {
    if (text[from_back ? size - n - 1 : n] == ' ') {
      n += mission::count_blanks(from_back ? text.substr(0, size - n) : text.substr(n), from_back);
      continue;
    }
    if (from_back ? size - n < kChar || frame_char_at(text, size - n - kChar) != kChar : frame_char_at(text, n) == 0)
      break;
    if (from_back) {
      while (size - n >= kEight + kChar &&
             std::memcmp(data + size - n - kEight - kChar, data + size - n - kEight, kEight) == 0)
        n += kEight;
    } else {
      while (size - n >= kEight + kChar && std::memcmp(data + n, data + n + kChar, kEight) == 0) n += kEight;
    }
    n += kChar;
  }
  return n;
}

// Frame characters and blanks are stripped from the front, then from the back. Stripping the
// back leaves the front as it was (its first character stays no frame character and no blank),
// so one round of each is the whole of it.
std::string_view clean_screen_line(std::string_view line) {
  line = trim_white_space(line);
  line.remove_prefix(frame_run(line, false));
  line.remove_suffix(frame_run(line, true));
  return line;
}

bool is_hidden_lines_mark(std::string_view cleaned) {
  std::string_view t = trim_white_space(cleaned);
  if (!t.starts_with("↑")) return false;
  t = trim_white_space(t.substr(std::string_view("↑").size()));
  std::size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  return digits > 0 && contains(t.substr(digits), "more line");
}

// The phrasings of the newest release's dialogs that name nothing specific, each without its
// question mark and its trailing "to".
bool is_generic_question(std::string_view question) {
  std::string lower = lower_unicode(trim_white_space(question));
  std::string_view t = lower;
  while (!t.empty() && t.back() == '?') t.remove_suffix(1);
  t = trim_white_space(t);
  const ClaudeWords& words = newest_claude_words();
  for (auto phrases : {words.permission_questions, words.trust_phrases})
    for (std::string_view phrase : phrases) {
      while (!phrase.empty() && phrase.back() == '?') phrase.remove_suffix(1);
      if (phrase.ends_with(" to")) phrase.remove_suffix(3);
      if (t == phrase) return true;
    }
  return false;
}

bool is_hint_line(const ClaudeWords& words, std::string_view cleaned) {
  // A hint is a short line. The bottom line of every screen is tested, so the letters are folded
  // (the hints are ASCII) into a buffer on the stack: no copy on the heap, no Unicode folding.
  constexpr std::size_t kLongest = 160;
  std::string_view text = trim_white_space(cleaned);
  if (text.size() > kLongest) return false;
  std::array<char, kLongest> buffer;
  for (std::size_t i = 0; i < text.size(); ++i)
    buffer[i] = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
  std::string_view lower(buffer.data(), text.size());
  return starts_with_any(lower, words.hint_starts) || contains_any(lower, words.hint_parts);
}

std::size_t code_points(std::string_view text) {
  // Every byte but a continuation byte starts a code point.
  return static_cast<std::size_t>(std::ranges::count_if(text, [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

// The code point at which a line's text (after leading white space) begins, and its column.
std::pair<char32_t, std::size_t> first_visible(std::string_view raw) {
  return first_kept(raw, [](char32_t c) { return mission::is_white_space(c); });
}

// The columns a line takes up to its last character that is neither a blank nor a frame
// character: one per code point.
std::size_t end_column(std::string_view raw) {
  std::string_view t = trim_white_space(raw);
  const std::size_t lead = raw.size() - mission::trim_leading_white_space(raw).size();
  t = std::string_view(raw.data(), lead + t.size());
  while (!t.empty()) {  // the right edge of a box and the blanks before it
    const std::size_t start = mission::last_code_point_start(t);
    std::size_t pos = start;
    const char32_t c = next_code_point(t, pos);
    if (!is_frame_char(c)) break;
    t = t.substr(0, start);
  }
  return code_points(t);
}

std::string_view text_of(std::string_view raw) { return trim_white_space(clean_screen_line(raw)); }

// What a screen without a menu shows at its end: the program's input prompt (between two rules,
// or alone on the last line), or a dialog whose choices have no keys (one marked and indented,
// another beside it at the same column, and a key hint under them), which waits on the user.
Detection without_menu(const Reader& r, const std::vector<std::string>& lines, bool error, bool active) {
  Detection out{std::nullopt, error ? AgentState::error : AgentState::working, false, active};
  std::size_t end = lines.size();
  while (end > 0 && trim_white_space(lines[end - 1]).empty()) --end;
  if (end == 0) return out;
  const std::size_t last = end - 1;
  constexpr std::size_t kReach = 8;
  const std::size_t reach = last > kReach ? last - kReach : 0;
  if (r.is_input_line(lines[last])) {
    out.input_ready = true;
    return out;
  }
  for (std::size_t p = last; p > reach && p > 0; --p) {
    if (!r.is_input_line(lines[p]) || !r.is_input_edge(lines[p - 1], true)) continue;
    for (std::size_t below = p + 1; below <= last; ++below)
      if (r.is_input_edge(lines[below], false)) {
        out.input_ready = true;
        return out;
      }
  }
  if (!is_hint_line(r.w, text_of(lines[last]))) return out;
  for (std::size_t m = last; m-- > reach;) {
    const auto [c, column] = first_visible(lines[m]);
    if (!is_mark_char(r.w.selection_marks, c) || column == 0 || r.choice(clean_screen_line(lines[m]))) continue;
    const std::size_t label_column = r.text_column(lines[m]);
    auto beside = [&](std::size_t k) {
      return !text_of(lines[k]).empty() && r.text_column(lines[k]) == label_column &&
             !is_hint_line(r.w, text_of(lines[k]));
    };
    if ((m + 1 < last && beside(m + 1)) || (m > 0 && beside(m - 1))) out.state = AgentState::waiting_input;
    return out;
  }
  return out;
}

// The window ends at the screen's last line that is not blank: a dialog drawn at the top of a
// screen with nothing under it is read as one at its bottom.
void read_window(const Reader& r, const std::vector<std::string>& lines, Window& window) {
  std::size_t end = lines.size();
  while (end > 0 && mission::count_blanks(lines[end - 1], false) == lines[end - 1].size()) --end;
  window.start = end > kWindowLines ? end - kWindowLines : 0;
  window.size = end - window.start;
  for (std::size_t i = 0; i < window.size; ++i) {
    ScreenRow& row = window.rows[i];
    row.raw = lines[window.start + i];
    row.cleaned = clean_screen_line(row.raw);
    if (!window.error && is_error_line(row.cleaned)) window.error = true;
    if (!window.active && r.shows_activity(row.cleaned)) window.active = true;
    row.choice = r.choice(row.cleaned);
  }
}

}  // namespace varnolt::screens
