// Both ways of writing a row's text, the vector one this processor takes and the portable
// fallback, against the rule written out cell by cell, on random rows that mix long plain ASCII
// runs (taken many cells at once), other scripts, double-width characters, marks and empty cells.
#include "terminal/row_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace varnolt {
namespace {

std::string utf8_of(char32_t cp) {
  int len = 0;
  const std::uint32_t form = utf8_form(cp, len);
  return std::string(reinterpret_cast<const char*>(&form), static_cast<std::size_t>(len));
}

// The rule, one cell at a time: an empty cell is a space, the right half of a double-width
// character shows nothing, marks follow their base.
std::string reference_text(const CellGrid& grid, const Cell* cell, const Cell* end) {
  std::string out;
  for (; cell < end; ++cell) {
    if (cell->wide_tail()) continue;
    if (cell->empty()) {
      out += ' ';
      continue;
    }
    out.append(reinterpret_cast<const char*>(&cell->utf8), static_cast<std::size_t>(cell->shown_bytes()));
    if (cell->marks() == 0) continue;
    const char32_t* marks = grid.marks(*cell);
    for (int i = 0; i < CellGrid::kMaxMarks && marks[i] != 0; ++i) out += utf8_of(marks[i]);
  }
  return out;
}

// Fills row r with runs of one kind of cell each, of random lengths.
void fill_row(CellGrid& grid, int r, std::mt19937& random) {
  const char32_t narrow[] = {U'é', U'─', U'│', U'❯', U'✓', 0x1D11E};
  const char32_t wide[] = {U'中', U'文', 0x1F600};
  const char32_t marks[] = {0x0301, 0x0308, 0x20D7};
  Cell* cells = grid.row(r);
  const int cols = grid.cols();
  for (int c = 0; c < cols;) {
    const int kind = static_cast<int>(random() % 6);
    const int run = 1 + static_cast<int>(random() % (kind == 0 ? 70 : 9));
    for (int k = 0; k < run && c < cols; ++k) {
      int len = 0;
      switch (kind) {
        case 0:
          cells[c++] = Cell::character(static_cast<std::uint32_t>(' ' + random() % 95), 1, false);
          break;
        case 1:
          cells[c++] = Cell{};
          break;
        case 2: {
          const std::uint32_t form = utf8_form(narrow[random() % std::size(narrow)], len);
          cells[c++] = Cell::character(form, len, false);
          break;
        }
        case 3:
          if (c + 1 < cols) {
            const std::uint32_t form = utf8_form(wide[random() % std::size(wide)], len);
            cells[c++] = Cell::character(form, len, true);
            cells[c++] = Cell::wide_tail_cell();
          } else {
            cells[c++] = Cell{};
          }
          break;
        case 4: {
          cells[c] = Cell::character(static_cast<std::uint32_t>('a' + random() % 26), 1, false);
          const int count = 1 + static_cast<int>(random() % 6);  // past the kept number of marks too
          for (int m = 0; m < count; ++m) grid.add_mark(cells[c], marks[random() % std::size(marks)]);
          ++c;
          break;
        }
        default:
          cells[c++] = Cell::character(static_cast<std::uint32_t>('0' + random() % 10), 1, false);
          break;
      }
    }
  }
}

TEST(RowText, BothWaysWriteWhatTheRuleSaysOnRandomRows) {
  std::mt19937 random(20261216);
  for (const int cols : {1, 3, 4, 31, 32, 33, 80, 200, 257}) {
    CellGrid grid(8, cols);
    for (int round = 0; round < 40; ++round) {
      for (int r = 0; r < grid.rows(); ++r) fill_row(grid, r, random);
      for (int r = 0; r < grid.rows(); ++r) {
        const Cell* cells = grid.row(r);
        // Every start and end, so that each group boundary of either way is crossed.
        for (const int from : {0, 1, cols / 2}) {
          const Cell* begin = cells + std::min(from, cols);
          const Cell* end = cells + cols;
          std::string fast(static_cast<std::size_t>(end - begin) * kMaxCellBytes + 32, '\0');
          std::string portable = fast;
          fast.resize(static_cast<std::size_t>(write_row_cells(grid, begin, end, fast.data()) - fast.data()));
          portable.resize(
              static_cast<std::size_t>(write_row_cells_portable(grid, begin, end, portable.data()) - portable.data()));
          const std::string expected = reference_text(grid, begin, end);
          ASSERT_EQ(fast, expected) << cols << " columns, row " << r << " from " << from;
          ASSERT_EQ(portable, expected) << cols << " columns, row " << r << " from " << from;
        }
      }
    }
  }
}

}  // namespace
}  // namespace varnolt
