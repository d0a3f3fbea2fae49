// A row's text by the visible-text rule, written straight out of its cells: empty cells as
// spaces, the right half of a double-width character skipped, marks after their base. The
// screen reads every line through here, so the common cells go many at a time.
#pragma once

#include <cstddef>

#include "terminal/cell_grid.hpp"

namespace varnolt {

// The most bytes one cell shows: its character and all its marks, 4 bytes each at most.
constexpr std::size_t kMaxCellBytes = std::size_t{4} * (1 + CellGrid::kMaxMarks);

// Writes cells [cell, end) of a row of grid at w, which has room for kMaxCellBytes a cell; past
// what it wrote. Uses the processor's 256-bit vector operations where it has them.
char* write_row_cells(const CellGrid& grid, const Cell* cell, const Cell* end, char* w);

// The same on any processor: the fallback where those operations are missing.
char* write_row_cells_portable(const CellGrid& grid, const Cell* cell, const Cell* end, char* w);

}  // namespace varnolt
