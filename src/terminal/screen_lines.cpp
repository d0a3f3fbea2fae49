#include "terminal/screen_lines.hpp"

#include <utility>

#include "sys/white_space.hpp"

namespace varnolt {

std::vector<std::string> split_screen_lines(std::string_view visible_text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < visible_text.size()) {
    std::size_t end = visible_text.find('\n', start);
    if (end == std::string_view::npos) end = visible_text.size();
    lines.emplace_back(trim_end_white_space(visible_text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

void trim_line_ends(std::vector<std::string>& lines) {
  for (std::string& line : lines) line.resize(trim_end_white_space(line).size());
}

namespace {

// The index of the first of the last n non-blank lines and their count: picked from the bottom
// up, where they are, so that no line above them is tested.
std::pair<std::size_t, std::size_t> last_nonblank_span(const std::vector<std::string>& lines, std::size_t n) {
  std::size_t first = lines.size();
  std::size_t kept = 0;
  while (first > 0 && kept < n) {
    if (!is_blank(lines[--first])) ++kept;
  }
  return {first, kept};
}

}  // namespace

std::vector<std::string> last_nonblank_lines(std::vector<std::string> lines, std::size_t n) {
  const auto [first, kept] = last_nonblank_span(lines, n);
  std::vector<std::string> out;
  out.reserve(kept);
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (!is_blank(lines[i])) out.push_back(std::move(lines[i]));
  }
  return out;
}

std::vector<std::string> last_nonblank_lines_of(const std::vector<std::string>& lines, std::size_t n) {
  const auto [first, kept] = last_nonblank_span(lines, n);
  std::vector<std::string> out;
  out.reserve(kept);
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (!is_blank(lines[i])) out.push_back(lines[i]);
  }
  return out;
}

}  // namespace varnolt
