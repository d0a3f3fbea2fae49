/*
 * Keeps a screen as rows of cells and edits, scrolls, clears and copies them. Rows are named from
 * the top of the screen; physical() turns each into a storage row, the index shared by the cells,
 * continuation flags and kept texts. Scrolling changes only this mapping, then empties the rows
 * that came in. Marks sit in a pool that cells refer to by number, so they are renumbered when the
 * pool is compacted or the grid resized.
 */
#include "terminal/cell_grid.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace varnolt {

CellGrid::CellGrid(int rows, int cols)
    : rows_(rows),
      cols_(cols),
      cells_(static_cast<std::size_t>(rows) * cols),
      continued_(rows, 0),
      ring_(rows),
      texts_(rows),
      kept_(rows, 0) {
  for (int i = 0; i < rows; ++i) ring_[i] = static_cast<std::uint16_t>(i);
}

void CellGrid::erase(int r, int from, int to) {
  from = std::max(from, 0);
  to = std::min(to, cols_);
  if (from >= to) return;
  Cell* cells = row(r);
  // Both edges are looked at before the fill, which would wipe the flags they are read from.
  // Erasing [3, 5) with a right half in column 3 also empties column 2.
  if (cells[from].wide_tail() && from > 0) cells[from - 1] = Cell{};
  if (cells[to - 1].wide_head() && to < cols_) cells[to] = Cell{};
  std::fill(cells + from, cells + to, Cell{});
}

void CellGrid::erase_physical(int p) {
  // An empty cell is all zero bits: the row is cleared as bytes, the fastest way there is.
  static_assert(std::is_trivially_copyable_v<Cell>);
  std::memset(static_cast<void*>(&cells_[static_cast<std::size_t>(p) * cols_]), 0, sizeof(Cell) * cols_);
  continued_[p] = 0;
  // The cells were cleared without going through row(), which would have dropped the kept text.
  kept_[p] = 0;
}

void CellGrid::erase_row(int r) { erase_physical(physical(r)); }

void CellGrid::erase_all() {
  std::fill(cells_.begin(), cells_.end(), Cell{});
  std::fill(continued_.begin(), continued_.end(), 0);
  std::fill(kept_.begin(), kept_.end(), 0);
  // No cell refers to the pool any more, so it can go; the ring order stays as it is.
  pool_.clear();
}

void CellGrid::scroll_up(int top, int bottom, int n) {
  int height = bottom - top + 1;
  if (n <= 0 || height <= 0) return;
  if (n >= height) {
    for (int r = top; r <= bottom; ++r) erase_row(r);
    return;
  }
  if (top == 0 && bottom == rows_ - 1) {
    // The whole screen: turn the ring; the rows that left the top come back empty at the bottom.
    top_ = (top_ + n) % rows_;
  } else {
    scratch_.resize(height);
    for (int i = 0; i < height; ++i) scratch_[i] = static_cast<std::uint16_t>(physical(top + i));
    // With rows 5 to 9 and n = 2, storage rows a b c d e become c d e a b: a and b land on rows 8
    // and 9, which are emptied below.
    std::rotate(scratch_.begin(), scratch_.begin() + n, scratch_.end());
    for (int i = 0; i < height; ++i) {
      int pos = top_ + top + i;
      ring_[pos >= rows_ ? pos - rows_ : pos] = scratch_[i];
    }
  }
  for (int r = bottom - n + 1; r <= bottom; ++r) erase_row(r);
}

void CellGrid::scroll_down(int top, int bottom, int n) {
  int height = bottom - top + 1;
  if (n <= 0 || height <= 0) return;
  if (n >= height) {
    for (int r = top; r <= bottom; ++r) erase_row(r);
    return;
  }
  if (top == 0 && bottom == rows_ - 1) {
    // Adding rows_ keeps the remainder from going negative: 24 rows, top_ 1 and n 3 give 22.
    top_ = (top_ + rows_ - n) % rows_;
  } else {
    scratch_.resize(height);
    for (int i = 0; i < height; ++i) scratch_[i] = static_cast<std::uint16_t>(physical(top + i));
    std::rotate(scratch_.begin(), scratch_.end() - n, scratch_.end());
    for (int i = 0; i < height; ++i) {
      int pos = top_ + top + i;
      ring_[pos >= rows_ ? pos - rows_ : pos] = scratch_[i];
    }
  }
  for (int r = top; r < top + n; ++r) erase_row(r);
}

void CellGrid::repair_wide(int r) {
  Cell* cells = row(r);
  for (int c = 0; c < cols_; ++c) {
    if (cells[c].wide_head()) {
      if (c + 1 < cols_ && cells[c + 1].wide_tail()) {
        ++c;
      } else {
        cells[c] = Cell{};
      }
    } else if (cells[c].wide_tail()) {
      cells[c] = Cell{};  // its head is gone
    }
  }
}

void CellGrid::add_mark(Cell& cell, char32_t mark) {
  if (cell.marks() == 0) {
    // Compaction leaves at most one entry per cell, so more than cells_.size() new entries fit
    // before the next one. This cell has no marks yet, so the renumbering passes it by.
    if (pool_.size() >= 2 * cells_.size() + 64) compact_marks();
    Marks m{};
    m[0] = mark;
    pool_.push_back(m);
    cell.set_marks(static_cast<std::uint32_t>(pool_.size()));
    return;
  }
  Marks& m = pool_[cell.marks() - 1];
  for (char32_t& slot : m) {
    if (slot == 0) {
      slot = mark;
      return;
    }
  }
}

const char32_t* CellGrid::marks(const Cell& cell) const {
  static constexpr Marks kNone{};
  return cell.marks() == 0 ? kNone.data() : pool_[cell.marks() - 1].data();
}

void CellGrid::compact_marks() {
  // Overwritten cells leave their marks behind in the pool; keep only those still referenced.
  std::vector<Marks> live;
  for (Cell& cell : cells_) {
    if (cell.marks() == 0) continue;
    live.push_back(pool_[cell.marks() - 1]);
    cell.set_marks(static_cast<std::uint32_t>(live.size()));
  }
  pool_ = std::move(live);
}

CellGrid CellGrid::resized(int rows, int cols, int first_row) const {
  CellGrid out(rows, cols);
  int keep_cols = std::min(cols, cols_);
  for (int r = 0; r < rows && first_row + r < rows_; ++r) {
    const Cell* src = row(first_row + r);
    Cell* dst = out.row(r);
    for (int c = 0; c < keep_cols; ++c) {
      dst[c] = src[c];
      // The copied number points into this grid's pool; it is cleared so that add_mark makes a new
      // entry in the pool of out.
      dst[c].set_marks(0);
      const char32_t* m = marks(src[c]);
      for (int i = 0; i < kMaxMarks && m[i] != 0; ++i) out.add_mark(dst[c], m[i]);
    }
    // Row 0 has no row above it in the new grid, so its flag is dropped.
    out.set_continued(r, r > 0 && continued(first_row + r));
    out.repair_wide(r);
  }
  return out;
}

std::size_t CellGrid::memory_bytes() const {
  std::size_t texts = texts_.capacity() * sizeof(std::string) + kept_.capacity();
  for (const std::string& t : texts_) texts += t.capacity();
  return cells_.capacity() * sizeof(Cell) + continued_.capacity() + ring_.capacity() * 2 + scratch_.capacity() * 2 +
         pool_.capacity() * sizeof(Marks) + texts;
}

}  // namespace varnolt
