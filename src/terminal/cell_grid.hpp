// The cells of one screen buffer: rows of character cells kept as a ring, so that scrolling the
// whole screen moves no cell and scrolling a region moves row indices only, a flag per row telling
// that it continues the row above (it was reached by autowrap), and a pool for the combining marks
// kept with their base character. Memory is bounded by rows x cols.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace varnolt {

struct Cell {
  static constexpr char32_t kCodeMask = 0x1FFFFF;
  static constexpr char32_t kWideHead = 1u << 29;  // left half of a double-width character
  static constexpr char32_t kWideTail = 1u << 30;  // right half, written with its left half

  char32_t ch = 0;          // code point and flags; 0 is an empty cell
  std::uint32_t marks = 0;  // 1 + index into the grid's mark pool; 0 when none

  bool empty() const { return ch == 0; }
  bool wide_head() const { return (ch & kWideHead) != 0; }
  bool wide_tail() const { return (ch & kWideTail) != 0; }
  char32_t code() const { return ch & kCodeMask; }
};

class CellGrid {
 public:
  static constexpr int kMaxMarks = 5;  // combining marks kept per cell; more are dropped

  CellGrid(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }

  Cell* row(int r) { return &cells_[static_cast<std::size_t>(physical(r)) * cols_]; }
  const Cell* row(int r) const { return &cells_[static_cast<std::size_t>(physical(r)) * cols_]; }

  // Whether row r was entered by autowrap from the row above.
  bool continued(int r) const { return continued_[physical(r)] != 0; }
  void set_continued(int r, bool on) { continued_[physical(r)] = on ? 1 : 0; }

  // Empties cells [from, to) of a row; a double-width character cut by the range is emptied whole.
  void erase(int r, int from, int to);
  void erase_row(int r);  // all cells and the continuation flag
  void erase_all();

  // Moves rows [top, bottom] up (or down) by n, the rows that come in empty.
  void scroll_up(int top, int bottom, int n);
  void scroll_down(int top, int bottom, int n);

  // Empties the halves of double-width characters that lost their other half (after cells moved).
  void repair_wide(int r);

  void add_mark(Cell& cell, char32_t mark);
  // The marks of a cell, 0-terminated when fewer than kMaxMarks.
  const char32_t* marks(const Cell& cell) const;

  // A grid of the new size holding this grid's rows from `first_row` on, cut or padded on the right.
  CellGrid resized(int rows, int cols, int first_row) const;

  std::size_t memory_bytes() const;

 private:
  using Marks = std::array<char32_t, kMaxMarks>;

  int physical(int r) const {
    int i = top_ + r;
    return ring_[i >= rows_ ? i - rows_ : i];
  }
  void erase_physical(int p);
  void compact_marks();

  int rows_;
  int cols_;
  int top_ = 0;  // ring position of row 0
  std::vector<Cell> cells_;
  std::vector<std::uint8_t> continued_;  // per physical row
  std::vector<std::uint16_t> ring_;      // ring position to physical row
  std::vector<std::uint16_t> scratch_;   // region scrolls
  std::vector<Marks> pool_;
};

}  // namespace varnolt
