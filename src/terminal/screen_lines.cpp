#include "terminal/screen_lines.hpp"

#include <algorithm>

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

std::vector<std::string> last_nonblank_lines(std::vector<std::string> lines, std::size_t n) {
  std::erase_if(lines, [](const std::string& line) { return is_blank(line); });
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  return lines;
}

}  // namespace varnolt
