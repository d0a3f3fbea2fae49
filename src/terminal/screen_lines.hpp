// The screen's visible text as mission control reads it: one text per line with its trailing
// white space removed, and the last lines that hold something.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt {

// Splits at each line break (no piece after a final one; an empty text gives none) and removes
// the trailing Unicode white space of each piece.
std::vector<std::string> split_screen_lines(std::string_view visible_text);

// Removes the trailing Unicode white space of each line, in place.
void trim_line_ends(std::vector<std::string>& lines);

// The last n of the lines that hold a character other than white space, in screen order.
std::vector<std::string> last_nonblank_lines(std::vector<std::string> lines, std::size_t n);
// The same, copied out of lines the caller keeps.
std::vector<std::string> last_nonblank_lines_of(const std::vector<std::string>& lines, std::size_t n);

}  // namespace varnolt
