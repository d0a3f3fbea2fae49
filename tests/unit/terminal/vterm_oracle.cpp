/*
 * Runs terminal output through libvterm and reads its screen back as text, to compare with another
 * screen. The constructor sets up UTF-8, the alternate screen and a reset before any input; feed()
 * then changes the cells and the cursor. Row text is worked out from the cells at each call, so it
 * shows all that was fed so far. All of it compiles only with VARNOLT_HAVE_VTERM defined.
 */
#include "vterm_oracle.hpp"

#ifdef VARNOLT_HAVE_VTERM
#include <vterm.h>

#include <vector>

#include "support/screen_streams.hpp"

namespace varnolt::testing {
namespace {

void no_output(const char*, size_t, void*) {}  // answers to requests are dropped

// The value libvterm stores in the first character of a cell covered by the double-width character
// to its left.
constexpr std::uint32_t kContinuation = 0xFFFFFFFF;

}  // namespace

struct VtermOracle::Impl {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  int rows = 0;
  int cols = 0;
};

VtermOracle::VtermOracle(int rows, int cols) : impl_(std::make_unique<Impl>()) {
  impl_->rows = rows;
  impl_->cols = cols;
  impl_->vt = vterm_new(rows, cols);
  vterm_set_utf8(impl_->vt, 1);
  vterm_output_set_callback(impl_->vt, no_output, nullptr);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  vterm_screen_enable_altscreen(impl_->screen, 1);
  vterm_screen_reset(impl_->screen, 1);
}

// Frees the screen as well, which belongs to the terminal.
VtermOracle::~VtermOracle() { vterm_free(impl_->vt); }

void VtermOracle::feed(std::string_view bytes) { vterm_input_write(impl_->vt, bytes.data(), bytes.size()); }

std::string VtermOracle::row_text(int row) const {
  struct Slot {
    std::vector<std::uint32_t> chars;  // empty: an empty cell
    bool tail = false;
  };
  std::vector<Slot> slots(impl_->cols);
  std::vector<int> widths(impl_->cols, 1);
  for (int c = 0; c < impl_->cols; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(impl_->screen, VTermPos{row, c}, &cell);
    widths[c] = cell.width;
    if (cell.chars[0] == kContinuation) {
      slots[c].tail = true;
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      slots[c].chars.push_back(cell.chars[i]);
    }
  }
  // A double-width character whose other half was overwritten shows as empty, as in xterm.
  for (int c = 0; c < impl_->cols; ++c) {
    bool head = widths[c] == 2 && !slots[c].tail && !slots[c].chars.empty();
    if (head && !(c + 1 < impl_->cols && slots[c + 1].tail)) slots[c].chars.clear();
    // A tail without a wide character just before it, as in column 0, becomes an empty cell and
    // reads as a space. A valid tail adds nothing, because its head stands for both columns.
    if (slots[c].tail && !(c > 0 && widths[c - 1] == 2 && !slots[c - 1].chars.empty())) {
      slots[c].tail = false;
    }
  }
  // Only empty cells are trimmed from the end: a space that was written is a character and stays.
  int end = impl_->cols;
  while (end > 0 && slots[end - 1].chars.empty() && !slots[end - 1].tail) --end;
  std::string out;
  for (int c = 0; c < end; ++c) {
    if (slots[c].tail) continue;
    if (slots[c].chars.empty()) {
      out += ' ';
      continue;
    }
    for (std::uint32_t ch : slots[c].chars) append_utf8(out, ch);
  }
  return out;
}

std::string VtermOracle::visible_rows() const {
  std::string out;
  for (int r = 0; r < impl_->rows; ++r) out += row_text(r) + "\n";
  return out;
}

int VtermOracle::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
  return pos.row;
}

int VtermOracle::cursor_col() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
  return pos.col;
}

}  // namespace varnolt::testing
#endif
