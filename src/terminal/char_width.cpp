#include "terminal/char_width.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace varnolt {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "terminal/char_width_table.inc"

template <std::size_t N>
bool in_table(const CodeRange (&table)[N], char32_t cp) {
  if (cp < table[0].first || cp > table[N - 1].last) return false;
  auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                             [](char32_t v, const CodeRange& r) { return v < r.first; });
  return it != std::begin(table) && cp <= std::prev(it)->last;
}

int width_from_tables(char32_t cp) {
  if (in_table(kZeroWidth, cp)) return 0;
  if (in_table(kDoubleWidth, cp)) return 2;
  return 1;
}

// The widths of the Basic Multilingual Plane, two bits each, built once from the range tables:
// one look-up per character of the scripts and symbols terminal programs print, instead of two
// binary searches.
class PlaneWidths {
 public:
  PlaneWidths() {
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
      bits_[cp >> 2] = static_cast<std::uint8_t>(bits_[cp >> 2] | width_from_tables(cp) << ((cp & 3) * 2));
    }
  }
  int operator()(char32_t cp) const { return (bits_[cp >> 2] >> ((cp & 3) * 2)) & 3; }

 private:
  std::array<std::uint8_t, 0x10000 / 4> bits_{};
};

}  // namespace

int char_width_beyond_latin(char32_t cp) {
  if (cp < 0x10000) {
    static const PlaneWidths plane;
    return plane(cp);
  }
  return width_from_tables(cp);
}

}  // namespace varnolt
