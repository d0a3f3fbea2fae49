#include "terminal/char_width.hpp"

#include <algorithm>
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

using char_width_detail::kTableEnd;

// Sets the width of every code point below kTableEnd that the table's ranges cover.
template <std::size_t N>
constexpr void set_plane_widths(std::array<std::uint8_t, kTableEnd / 4>& bits, const CodeRange (&table)[N], int width) {
  for (const CodeRange& r : table) {
    for (char32_t cp = r.first; cp <= r.last && cp < kTableEnd; ++cp) {
      const int shift = static_cast<int>(cp & 3) * 2;
      bits[cp >> 2] = static_cast<std::uint8_t>((bits[cp >> 2] & ~(3 << shift)) | width << shift);
    }
  }
}

}  // namespace

namespace char_width_detail {
// Width 1 everywhere (0b01 in each pair), then the wide ranges, then the zero-width ones, which
// win where both list a code point.
constexpr std::array<std::uint8_t, kTableEnd / 4> kPlaneWidths = [] {
  std::array<std::uint8_t, kTableEnd / 4> bits{};
  bits.fill(0x55);
  set_plane_widths(bits, kDoubleWidth, 2);
  set_plane_widths(bits, kZeroWidth, 0);
  return bits;
}();
}  // namespace char_width_detail

int char_width_from_ranges(char32_t cp) {
  if (in_table(kZeroWidth, cp)) return 0;
  if (in_table(kDoubleWidth, cp)) return 2;
  return 1;
}

}  // namespace varnolt
