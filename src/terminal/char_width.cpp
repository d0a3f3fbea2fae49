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

}  // namespace

int char_width(char32_t cp) {
  if (cp < 0x300) return 1;  // Latin, the common case
  if (in_table(kZeroWidth, cp)) return 0;
  if (in_table(kDoubleWidth, cp)) return 2;
  return 1;
}

}  // namespace varnolt
