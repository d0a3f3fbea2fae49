// How many cells a character takes on the terminal screen: 0 for marks that join the character
// before them, 2 for East Asian wide and emoji characters, 1 for the rest.
#pragma once

namespace varnolt {

int char_width(char32_t cp);

}  // namespace varnolt
