// The cells of one screen buffer: rows of character cells kept as a ring, so that scrolling the
// whole screen moves no cell and scrolling a region moves row indices only, a flag per row telling
// that it continues the row above (it was reached by autowrap), a pool for the combining marks
// kept with their base character, and each row's text as last read, until the row is written.
// Memory is bounded by rows x cols.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt {

// The UTF-8 form of a valid code point, its bytes in memory order in one number (the first
// byte lowest), and its length. Without branches: terminal text mixes lengths at random, where a
// branch per length would be mispredicted half the time.
inline std::uint32_t utf8_form(char32_t cp, int& len) {
  len = 1 + static_cast<int>(cp >= 0x80) + static_cast<int>(cp >= 0x800) + static_cast<int>(cp >= 0x10000);
  const std::uint32_t c0 = cp & 0x3F, c1 = (cp >> 6) & 0x3F, c2 = (cp >> 12) & 0x3F;
  const std::uint32_t two = (0xC0 | (cp >> 6)) | (0x80 | c0) << 8;
  const std::uint32_t three = (0xE0 | (cp >> 12)) | (0x80 | c1) << 8 | (0x80 | c0) << 16;
  const std::uint32_t four = (0xF0 | (cp >> 18)) | (0x80 | c2) << 8 | (0x80 | c1) << 16 | (0x80 | c0) << 24;
  std::uint32_t form = len == 1 ? cp : two;
  form = len == 3 ? three : form;
  form = len == 4 ? four : form;
  return form;
}

// A cell keeps its character as the UTF-8 bytes it is shown with (read in memory order from
// `utf8`, little-endian, the first byte lowest), so that the screen's text is copied out of the
// cells rather than encoded again at every read. `meta` holds the byte count less one (so that
// an ASCII cell is its byte and nothing else), kTailLength on the right half of a double-width
// character (which shows nothing), the wide-head flag, and above kMarksShift the cell's marks.
struct Cell {
  static constexpr std::uint32_t kLengthMask = 7;
  static constexpr std::uint32_t kTailLength = 7;  // (kTailLength + 1) & kLengthMask == 0 bytes
  static constexpr std::uint32_t kWideHead = 8;    // left half of a double-width character
  static constexpr int kMarksShift = 8;            // 1 + index into the grid's mark pool; 0 when none

  std::uint32_t utf8 = 0;  // 0 is an empty cell
  std::uint32_t meta = 0;

  // A character given as its UTF-8 form of `length` bytes (1 to 4).
  static constexpr Cell character(std::uint32_t utf8, int length, bool wide) {
    return {utf8, static_cast<std::uint32_t>(length - 1) | (wide ? kWideHead : 0)};
  }
  static constexpr Cell wide_tail_cell() { return {0, kTailLength}; }

  bool empty() const { return utf8 == 0 && meta == 0; }
  bool wide_head() const { return (meta & kWideHead) != 0; }
  bool wide_tail() const { return (meta & kLengthMask) == kTailLength; }
  // How many bytes the cell shows: its character's, 1 for an empty cell (a space), 0 for the
  // right half of a double-width character.
  int shown_bytes() const { return static_cast<int>((meta + 1) & kLengthMask); }
  std::uint32_t marks() const { return meta >> kMarksShift; }
  void set_marks(std::uint32_t index) { meta = (meta & ((1u << kMarksShift) - 1)) | index << kMarksShift; }
};

class CellGrid {
 public:
  static constexpr int kMaxMarks = 5;  // combining marks kept per cell; more are dropped

  CellGrid(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // A row to write: its kept text (below) is dropped, whatever is then written.
  Cell* row(int r) {
    const int p = physical(r);
    kept_[p] = 0;
    return &cells_[static_cast<std::size_t>(p) * cols_];
  }
  const Cell* row(int r) const { return &cells_[static_cast<std::size_t>(physical(r)) * cols_]; }

  // The text of row r kept by keep_text, when no write reached the row since; null otherwise. A
  // read of the screen keeps each row's text for the next, which then encodes only the rows that
  // changed. Reads and writes of one grid never run at the same time (the screen's owner
  // serializes them), so a read may keep text.
  const std::string* kept_text(int r) const {
    const int p = physical(r);
    return kept_[p] ? &texts_[p] : nullptr;
  }
  const std::string& keep_text(int r, std::string_view text) const {
    const int p = physical(r);
    texts_[p].assign(text);
    kept_[p] = 1;
    return texts_[p];
  }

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
  mutable std::vector<std::string> texts_;  // per physical row, see kept_text
  mutable std::vector<std::uint8_t> kept_;  // per physical row: whether texts_ still holds its text
};

}  // namespace varnolt
