#include "terminal/screen.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "sys/utf8_step.hpp"
#include "sys/white_space.hpp"
#include "terminal/cell_grid.hpp"
#include "terminal/char_width.hpp"
#include "terminal/row_text.hpp"
#include "terminal/vt_parser.hpp"

namespace varnolt {
namespace {

int clamp_dimension(int v) { return std::clamp(v, 1, Screen::kMaxDimension); }

// The DEC special graphics set (ESC ( 0) for 0x60..0x7E: the line-drawing characters.
constexpr char32_t kDecGraphics[31] = {
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
    0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
    0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

static_assert(2 * Screen::kMaxDimension * Screen::kMaxDimension + 65 < (1u << (32 - Cell::kMarksShift)),
              "every index of the mark pool fits a cell");

// One row by the visible-text rule: up to the last cell with content, empty cells as spaces,
// the right half of a double-width character skipped, marks after their base.
void append_row(std::string& out, const CellGrid& grid, int r) {
  const Cell* cells = grid.row(r);
  int end = grid.cols();
  while (end > 0 && cells[end - 1].empty()) --end;
  const std::size_t base = out.size();
  out.resize(base + static_cast<std::size_t>(end) * kMaxCellBytes);
  char* w = out.data() + base;
  w = write_row_cells(grid, cells, cells + end, w);
  out.resize(static_cast<std::size_t>(w - out.data()));
}

// Row r's text by the visible-text rule, from the grid's kept text when the row did not change
// since the last read; otherwise encoded in one pass over its cells into a buffer of the thread
// sized for the worst case (grown, never cleared) and kept.
std::string_view shown_row(const CellGrid& grid, int r) {
  if (const std::string* kept = grid.kept_text(r)) return *kept;
  thread_local std::string buffer;
  const std::size_t room = static_cast<std::size_t>(grid.cols()) * kMaxCellBytes;
  if (buffer.size() < room) buffer.resize(room);
  const Cell* cell = grid.row(r);
  const Cell* end = cell + grid.cols();
  while (end > cell && end[-1].empty()) --end;
  char* w = buffer.data();
  w = write_row_cells(grid, cell, end, w);
  return grid.keep_text(r, std::string_view(buffer.data(), static_cast<std::size_t>(w - buffer.data())));
}

// Whether row r holds a cell that is not empty: whether its text is not empty (every such cell
// shows at least one byte, or follows one that does), read from the row's kept text when it did
// not change, so that the empty rows below a screen's content are not scanned at every read.
bool row_has_content(const CellGrid& grid, int r) { return !shown_row(grid, r).empty(); }

// The visible lines by the rule of visible_text, split at its line breaks, from the rows' texts:
// a row that wrapped joined to the next; with `trim`, without their trailing white space. Written
// over the strings already in `lines`, whose storage is reused.
void encode_lines(const CellGrid& grid, bool trim, std::vector<std::string>& lines) {
  static_assert(sizeof(Cell) == 8);
  int last = grid.rows() - 1;
  while (last >= 0 && !row_has_content(grid, last)) --last;
  std::size_t count = 0;
  lines.reserve(static_cast<std::size_t>(last) + 1);
  thread_local std::string joined;  // the rows of a line that wrapped, the rare case
  joined.clear();
  bool joining = false;
  for (int r = 0; r <= last; ++r) {
    std::string_view text = shown_row(grid, r);
    const bool wraps = r < last && grid.continued(r + 1);
    if (wraps || joining) {
      joined += text;
      joining = wraps;
      if (wraps) continue;
      text = joined;
    }
    if (trim) text = trim_end_white_space(text);
    if (count == lines.size()) {
      lines.emplace_back(text);  // made at its size at once
    } else {
      lines[count].assign(text);
    }
    ++count;
    joined.clear();
  }
  lines.resize(count);
}

// Writes a character of `width` columns (its UTF-8 form and length) at col of a row of `cols`
// cells, first clearing the other half of any wide character it overwrites in part.
inline void write_character(Cell* cells, int col, int cols, std::uint32_t form, int len, int width) {
  const int end = col + width;
  if (cells[col].wide_tail() && col > 0) cells[col - 1] = Cell{};
  if (cells[end - 1].wide_head() && end < cols) cells[end] = Cell{};
  cells[col] = Cell::character(form, len, width == 2);
  if (width == 2) cells[col + 1] = Cell::wide_tail_cell();
}

}  // namespace

class Screen::Emulator final : public VtHandler {
 public:
  Emulator(int rows, int cols) : rows_(rows), cols_(cols), main_(rows, cols), active_(&main_), parser_(*this) {
    bottom_margin_ = rows_ - 1;
    reset_tabs(0);
  }

  void feed(std::string_view bytes) { parser_.feed(bytes); }
  void resize(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }
  bool alternate_active() const { return active_ != &main_; }
  const CellGrid& active() const { return *active_; }
  std::size_t memory_bytes() const {
    return sizeof(*this) + main_.memory_bytes() + (alt_ ? alt_->memory_bytes() : 0) + tabs_.capacity();
  }

  void print_ascii(std::string_view run) override;
  void print(char32_t cp) override { put(cp); }
  std::size_t print_utf8(std::string_view bytes) override;
  void execute(unsigned char control) override;
  void esc_dispatch(const VtSequence& seq) override;
  void csi_dispatch(const VtSequence& seq) override;

 private:
  enum class Charset : std::uint8_t { ascii, dec_graphics };
  struct SavedCursor {
    bool saved = false;
    int row = 0;
    int col = 0;
    bool pending_wrap = false;
    bool origin = false;
    Charset g[2] = {Charset::ascii, Charset::ascii};
    int gl = 0;
  };

  CellGrid& grid() { return *active_; }
  void put(char32_t cp);
  void attach_mark(char32_t mark);
  void write_run(const char* p, int n);
  void wrap();
  void line_feed();
  void reverse_index();
  void move_to(int row, int col);  // absolute, screen coordinates, clamped
  void move_rows(int delta);       // CUU/CUD, stopped by the margins
  void insert_cells(int n);
  void delete_cells(int n);
  void erase_display(int mode);
  void erase_line(int mode);
  void insert_lines(int n, bool insert);
  void set_mode(int mode, bool on);
  void set_dec_mode(int mode, bool on);
  void enter_alternate();
  void leave_alternate();
  void save_cursor();
  void restore_cursor();
  void set_margins(int top, int bottom);
  void soft_reset();
  void full_reset();
  void reset_tabs(int from);
  int next_tab(int col) const;
  int previous_tab(int col) const;
  SavedCursor& saved() { return alternate_active() ? saved_alt_ : saved_main_; }
  static int shrink_offset(const CellGrid& grid, int new_rows, int keep_row);

  int rows_;
  int cols_;
  CellGrid main_;
  std::unique_ptr<CellGrid> alt_;  // made on first use
  CellGrid* active_;
  VtParser parser_;

  int row_ = 0;
  int col_ = 0;
  bool pending_wrap_ = false;  // the last column was written; the next character wraps first
  bool autowrap_ = true;
  bool origin_ = false;
  bool insert_ = false;
  int top_margin_ = 0;
  int bottom_margin_ = 0;
  std::vector<std::uint8_t> tabs_;
  Charset g_[2] = {Charset::ascii, Charset::ascii};
  int gl_ = 0;
  char32_t last_char_ = 0;  // for REP
  SavedCursor saved_main_;
  SavedCursor saved_alt_;
};

// ---- printing

void Screen::Emulator::write_run(const char* p, int n) {
  if (n <= 0) return;
  Cell* cells = grid().row(row_);
  const int col = col_;
  if (cells[col].wide_tail() && col > 0) cells[col - 1] = Cell{};
  const int end = col + n;
  if (cells[end - 1].wide_head() && end < cols_) cells[end] = Cell{};
  Cell* out = cells + col;
  int i = 0;
#if defined(__x86_64__)
  // Sixteen characters at a time, each byte widened to the cell it makes (its byte, all else 0).
  const __m128i zero = _mm_setzero_si128();
  for (; n - i >= 16; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    auto* dst = reinterpret_cast<__m128i*>(out + i);
    for (const __m128i half : {_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero)}) {
      const __m128i lo = _mm_unpacklo_epi16(half, zero), hi = _mm_unpackhi_epi16(half, zero);
      _mm_storeu_si128(dst, _mm_unpacklo_epi32(lo, zero));
      _mm_storeu_si128(dst + 1, _mm_unpackhi_epi32(lo, zero));
      _mm_storeu_si128(dst + 2, _mm_unpacklo_epi32(hi, zero));
      _mm_storeu_si128(dst + 3, _mm_unpackhi_epi32(hi, zero));
      dst += 4;
    }
  }
#endif
  for (; i < n; ++i) out[i] = Cell{static_cast<unsigned char>(p[i]), 0};  // ASCII
}

void Screen::Emulator::print_ascii(std::string_view run) {
  if (g_[gl_] != Charset::ascii || insert_) {
    for (char c : run) put(static_cast<unsigned char>(c));
    return;
  }
  const char* p = run.data();
  int n = static_cast<int>(run.size());
  last_char_ = static_cast<unsigned char>(run.back());
  if (!pending_wrap_ && col_ + n < cols_) {  // the common case: the run fits before the last column
    write_run(p, n);
    col_ += n;
    return;
  }
  while (n > 0) {
    if (pending_wrap_) wrap();
    int room = cols_ - col_;
    if (!autowrap_ && n > room) {
      // Without autowrap everything past the right margin lands in the last column.
      write_run(p, room - 1);
      col_ = cols_ - 1;
      write_run(p + n - 1, 1);
      break;
    }
    int k = std::min(n, room);
    write_run(p, k);
    p += k;
    n -= k;
    if (col_ + k >= cols_) {
      col_ = cols_ - 1;
      pending_wrap_ = autowrap_;
    } else {
      col_ += k;
    }
  }
}

// The well-formed character at p (of 0x80 or more) when all of it lies before end: its code
// point, length, UTF-8 form (its bytes in memory order in one number) and width, each length
// asking only what its range needs; false when it is ill-formed or cut short.
// With four bytes at hand they are read as one number and checked at once (continuation bytes,
// then the range of the code point, which rules out overlong forms and surrogates): the same
// characters utf8_whole accepts.
[[gnu::always_inline]] inline bool utf8_char_at(const unsigned char* p, const unsigned char* end, char32_t& cp,
                                                int& len, std::uint32_t& form, int& width) {
  if (end - p < 4) [[unlikely]] {
    len = utf8_whole(p, static_cast<std::size_t>(end - p), cp);
    form = 0;
    for (int i = 0; i < len; ++i) form |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    width = char_width(cp);
    return len != 0;
  }
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  const std::uint32_t b0 = w & 0xFF;
  if (b0 >= 0xE0 && b0 < 0xF0) {
    cp = (b0 & 0x0F) << 12 | (w >> 2 & 0xFC0) | (w >> 16 & 0x3F);
    if ((w & 0xC0C000) != 0x808000 || cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    len = 3;
    form = w & 0xFFFFFF;
    width = char_width_in_table(cp);
    return true;
  }
  if (b0 >= 0xC2 && b0 < 0xE0) {
    if ((w & 0xC000) != 0x8000) return false;
    cp = (b0 & 0x1F) << 6 | (w >> 8 & 0x3F);
    len = 2;
    form = w & 0xFFFF;
    width = cp < 0x300 ? 1 : char_width_in_table(cp);
    return true;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    cp = (b0 & 0x07) << 18 | (w << 4 & 0x3F000) | (w >> 10 & 0xFC0) | (w >> 24 & 0x3F);
    if ((w & 0xC0C0C000) != 0x80808000 || cp < 0x10000 || cp > 0x10FFFF) return false;
    len = 4;
    form = w;
    width = char_width(cp);
    return true;
  }
  return false;
}

// Decodes and writes in one loop: each character goes to its cell with the UTF-8 bytes it came
// in, at once when it fits before the right margin and no wrap is pending (the common case),
// through put() otherwise. The charset and insert mode cannot change inside the text (a control
// or sequence ends it), so they are read once. A long run of ASCII is left to print_ascii.
//
// Characters written one after another on a row overwrite each other's neighbours, so of the
// halves of double-width characters they cut only those at the two ends of the cells written
// can outlive them: the head left of the first cell (checked before) and the tail right of the
// last (checked after, when the loop stops or hands a character to put()).
std::size_t Screen::Emulator::print_utf8(std::string_view bytes) {
  if (g_[gl_] != Charset::ascii || insert_) return VtHandler::print_utf8(bytes);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto start = p, end = p + bytes.size();
  // The cursor in locals: a store to a cell could otherwise be the member's, read back each time.
  Cell* cells = grid().row(row_);
  int col = col_;
  const int cols = cols_;
  char32_t last = last_char_;
  std::size_t ascii_run = 0;
  // How far a character may reach and still be written here: nowhere while a wrap is pending.
  int limit = pending_wrap_ ? 0 : cols;
  // The cells written on this row since the last check: [first, written).
  int first = col, written = col;
  bool cuts_head = col > 0 && cells[col].wide_tail();
  const auto check_ends = [&] {
    if (written == first) return;
    if (cuts_head) cells[first - 1] = Cell{};
    if (written < cols && cells[written].wide_tail()) cells[written] = Cell{};
  };
  while (p < end) {
    char32_t cp = *p;
    int len = 1;
    std::uint32_t form = *p;
    int width = 1;
    if (cp >= 0x80) {
      if (!utf8_char_at(p, end, cp, len, form, width)) break;  // ill-formed or cut short: the byte machine's
      ascii_run = 0;
      if (cp < 0xA0) {  // C1 controls in their UTF-8 form are not acted on
        p += len;
        continue;
      }
    } else if (cp - 0x20 >= 0x7F - 0x20 || ++ascii_run == kLongAsciiRun) {
      break;  // a control (below 0x20, ESC among them) or DEL (0x7F) is the parser's
    }
    p += len;
    const int next = col + width;
    if (width == 0 || next > limit) [[unlikely]] {
      check_ends();
      col_ = col;
      last_char_ = last;
      put(cp);
      cells = grid().row(row_);
      col = col_;
      last = last_char_;
      limit = pending_wrap_ ? 0 : cols;
      first = written = col;
      cuts_head = col > 0 && cells[col].wide_tail();
      continue;
    }
    cells[col] = Cell::character(form, len, width == 2);
    if (width == 2) cells[col + 1] = Cell::wide_tail_cell();
    written = next;
    last = cp;
    if (next == cols) {
      // The last column: a wrap is pending, or without autowrap the next character overwrites
      // it, a cell this loop wrote. Either is for a fresh call.
      col = cols - 1;
      pending_wrap_ = autowrap_;
      break;
    }
    col = next;
  }
  check_ends();
  col_ = col;
  last_char_ = last;
  return static_cast<std::size_t>(p - start);
}

void Screen::Emulator::put(char32_t cp) {
  if (g_[gl_] == Charset::dec_graphics && cp >= 0x60 && cp <= 0x7E) cp = kDecGraphics[cp - 0x60];
  int width = char_width(cp);
  if (width == 0) {
    attach_mark(cp);
    return;
  }
  if (width > cols_) return;  // a double-width character has no place on a one-column screen
  if (pending_wrap_) wrap();
  if (col_ + width > cols_) {
    if (autowrap_) {
      grid().erase(row_, col_, cols_);  // the row ends before the character that did not fit
      wrap();
    } else {
      col_ = cols_ - width;
    }
  }
  if (insert_) insert_cells(width);
  int len = 0;
  const std::uint32_t form = utf8_form(cp, len);
  write_character(grid().row(row_), col_, cols_, form, len, width);
  const int end = col_ + width;
  last_char_ = cp;
  if (end >= cols_) {
    col_ = cols_ - 1;
    pending_wrap_ = autowrap_;
  } else {
    col_ = end;
  }
}

void Screen::Emulator::attach_mark(char32_t mark) {
  int c = pending_wrap_ ? col_ : col_ - 1;
  if (c < 0) return;  // nothing before it on this row
  Cell* cells = grid().row(row_);
  if (cells[c].wide_tail() && c > 0) --c;
  if (cells[c].empty()) return;
  grid().add_mark(cells[c], mark);
}

void Screen::Emulator::wrap() {
  pending_wrap_ = false;
  col_ = 0;
  line_feed();
  grid().set_continued(row_, true);
}

void Screen::Emulator::line_feed() {
  pending_wrap_ = false;
  if (row_ == bottom_margin_) {
    grid().scroll_up(top_margin_, bottom_margin_, 1);
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

void Screen::Emulator::reverse_index() {
  pending_wrap_ = false;
  if (row_ == top_margin_) {
    grid().scroll_down(top_margin_, bottom_margin_, 1);
  } else if (row_ > 0) {
    --row_;
  }
}

// ---- controls and sequences

void Screen::Emulator::execute(unsigned char control) {
  switch (control) {
    case 0x08:  // BS
      pending_wrap_ = false;
      if (col_ > 0) --col_;
      break;
    case 0x09:  // HT
      pending_wrap_ = false;
      col_ = next_tab(col_);
      break;
    case 0x0A:  // LF
    case 0x0B:  // VT
    case 0x0C:  // FF
      line_feed();
      break;
    case 0x0D:  // CR
      pending_wrap_ = false;
      col_ = 0;
      break;
    case 0x0E:  // SO
      gl_ = 1;
      break;
    case 0x0F:  // SI
      gl_ = 0;
      break;
    default:  // BEL, ENQ (no answerback is sent), NUL and the rest
      break;
  }
}

void Screen::Emulator::esc_dispatch(const VtSequence& seq) {
  char inter = seq.intermediate();
  if (seq.intermediate_count == 0) {
    switch (seq.final) {
      case '7':
        save_cursor();
        break;
      case '8':
        restore_cursor();
        break;
      case 'D':
        line_feed();
        break;   // IND
      case 'E':  // NEL
        col_ = 0;
        line_feed();
        break;
      case 'M':
        reverse_index();
        break;  // RI
      case 'H':
        tabs_[col_] = 1;
        break;  // HTS
      case 'c':
        full_reset();
        break;  // RIS
      default:
        break;  // keypad modes, ST and the rest
    }
    return;
  }
  if (inter == '#' && seq.final == '8') {  // DECALN: the screen filled with E
    set_margins(0, rows_ - 1);
    for (int r = 0; r < rows_; ++r) {
      grid().erase_row(r);
      Cell* cells = grid().row(r);
      for (int c = 0; c < cols_; ++c) cells[c] = Cell{'E', 0};
    }
    move_to(0, 0);
    return;
  }
  if (inter == '(' || inter == ')') {
    g_[inter == '(' ? 0 : 1] = seq.final == '0' ? Charset::dec_graphics : Charset::ascii;
  }
}

void Screen::Emulator::csi_dispatch(const VtSequence& seq) {
  // Colours and attributes (SGR, the most frequent sequence by far) and every other sequence
  // ending in 'm' change nothing this screen keeps.
  if (seq.final == 'm') return;
  if (seq.prefix == '?') {
    if (seq.intermediate_count != 0) return;
    switch (seq.final) {
      case 'h':
      case 'l':
        for (int i = 0; i < seq.param_count; ++i) set_dec_mode(seq.params[i], seq.final == 'h');
        break;
      case 'J':
        erase_display(seq.param(0, 0));
        break;  // DECSED, no protected cells here
      case 'K':
        erase_line(seq.param(0, 0));
        break;  // DECSEL
      default:
        break;  // DECRQM and reports: never answered
    }
    return;
  }
  if (seq.prefix != 0) return;  // secondary attributes, key modifiers: nothing to show
  if (seq.intermediate_count != 0) {
    if (seq.intermediate() == '!' && seq.final == 'p') soft_reset();  // DECSTR
    return;                                                           // cursor style and the rest
  }
  int n = seq.param(0, 1);
  switch (seq.final) {
    case '@':  // ICH
      insert_cells(n);
      break;
    case 'A':  // CUU
      move_rows(-n);
      break;
    case 'B':  // CUD
    case 'e':  // VPR
      move_rows(n);
      break;
    case 'C':  // CUF
    case 'a':  // HPR
      move_to(row_, col_ + n);
      break;
    case 'D':  // CUB
      move_to(row_, col_ - n);
      break;
    case 'E':  // CNL
      move_rows(n);
      col_ = 0;
      break;
    case 'F':  // CPL
      move_rows(-n);
      col_ = 0;
      break;
    case 'G':  // CHA
    case '`':  // HPA
      move_to(row_, n - 1);
      break;
    case 'H':    // CUP
    case 'f': {  // HVP
      int r = seq.param(0, 1) - 1;
      int c = seq.param(1, 1) - 1;
      if (origin_) r = std::min(r + top_margin_, bottom_margin_);
      move_to(r, c);
      break;
    }
    case 'd': {  // VPA
      int r = n - 1;
      if (origin_) r = std::min(r + top_margin_, bottom_margin_);
      move_to(r, col_);
      break;
    }
    case 'I':  // CHT
      pending_wrap_ = false;
      for (int i = 0; i < n && col_ < cols_ - 1; ++i) col_ = next_tab(col_);
      break;
    case 'Z':  // CBT
      pending_wrap_ = false;
      for (int i = 0; i < n && col_ > 0; ++i) col_ = previous_tab(col_);
      break;
    case 'J':
      erase_display(seq.param(0, 0));
      break;
    case 'K':
      erase_line(seq.param(0, 0));
      break;
    case 'L':  // IL
      insert_lines(n, true);
      break;
    case 'M':  // DL
      insert_lines(n, false);
      break;
    case 'P':  // DCH
      delete_cells(n);
      break;
    case 'S':  // SU
      grid().scroll_up(top_margin_, bottom_margin_, n);
      break;
    case 'T':  // SD; with more parameters it is a mouse-tracking request
      if (seq.param_count <= 1) grid().scroll_down(top_margin_, bottom_margin_, n);
      break;
    case 'X':  // ECH
      pending_wrap_ = false;
      grid().erase(row_, col_, col_ + n);
      break;
    case 'b': {  // REP: the last character again
      if (last_char_ == 0) break;
      // Once the copies have filled the screen, every further row of them leaves the same
      // screen, so a huge count is cut down to one that ends in the same state.
      int full = rows_ * cols_ + cols_;
      int times = n <= full ? n : full + (n - full) % cols_;
      for (int i = 0; i < times; ++i) put(last_char_);
      break;
    }
    case 'g':  // TBC
      if (seq.param(0, 0) == 0) tabs_[col_] = 0;
      if (seq.param(0, 0) == 3) std::fill(tabs_.begin(), tabs_.end(), 0);
      break;
    case 'h':
    case 'l':
      for (int i = 0; i < seq.param_count; ++i) set_mode(seq.params[i], seq.final == 'h');
      break;
    case 'r':  // DECSTBM
      set_margins(seq.param(0, 1) - 1, seq.param(1, rows_) - 1);
      break;
    case 's':  // SCOSC
      save_cursor();
      break;
    case 'u':  // SCORC
      restore_cursor();
      break;
    default:  // SGR, device status and attributes (never answered), window operations, ...
      break;
  }
}

// ---- cursor

void Screen::Emulator::move_to(int row, int col) {
  pending_wrap_ = false;
  row_ = std::clamp(row, 0, rows_ - 1);
  col_ = std::clamp(col, 0, cols_ - 1);
}

void Screen::Emulator::move_rows(int delta) {
  int r = row_ + delta;
  if (delta < 0) {
    r = std::max(r, row_ >= top_margin_ ? top_margin_ : 0);
  } else {
    r = std::min(r, row_ <= bottom_margin_ ? bottom_margin_ : rows_ - 1);
  }
  move_to(r, col_);
}

void Screen::Emulator::save_cursor() {
  SavedCursor& s = saved();
  s.saved = true;
  s.row = row_;
  s.col = col_;
  s.pending_wrap = pending_wrap_;
  s.origin = origin_;
  s.g[0] = g_[0];
  s.g[1] = g_[1];
  s.gl = gl_;
}

void Screen::Emulator::restore_cursor() {
  SavedCursor& s = saved();
  if (!s.saved) {
    origin_ = false;
    g_[0] = g_[1] = Charset::ascii;
    gl_ = 0;
    move_to(0, 0);
    return;
  }
  origin_ = s.origin;
  g_[0] = s.g[0];
  g_[1] = s.g[1];
  gl_ = s.gl;
  move_to(s.row, s.col);
  pending_wrap_ = s.pending_wrap && autowrap_;
}

// ---- editing

void Screen::Emulator::insert_cells(int n) {
  pending_wrap_ = false;
  n = std::min(n, cols_ - col_);
  Cell* cells = grid().row(row_);
  std::move_backward(cells + col_, cells + cols_ - n, cells + cols_);
  std::fill(cells + col_, cells + col_ + n, Cell{});
  grid().repair_wide(row_);
}

void Screen::Emulator::delete_cells(int n) {
  pending_wrap_ = false;
  n = std::min(n, cols_ - col_);
  Cell* cells = grid().row(row_);
  std::move(cells + col_ + n, cells + cols_, cells + col_);
  std::fill(cells + cols_ - n, cells + cols_, Cell{});
  grid().repair_wide(row_);
}

void Screen::Emulator::erase_display(int mode) {
  switch (mode) {
    case 0:
      grid().erase(row_, col_, cols_);
      if (col_ == 0) grid().set_continued(row_, false);
      for (int r = row_ + 1; r < rows_; ++r) grid().erase_row(r);
      break;
    case 1:
      for (int r = 0; r < row_; ++r) grid().erase_row(r);
      grid().erase(row_, 0, col_ + 1);
      grid().set_continued(row_, false);
      if (col_ + 1 >= cols_ && row_ + 1 < rows_) grid().set_continued(row_ + 1, false);
      break;
    case 2:
      grid().erase_all();
      break;
    default:  // 3 clears the scrollback, which this screen does not keep
      break;
  }
}

void Screen::Emulator::erase_line(int mode) {
  switch (mode) {
    case 0:
      grid().erase(row_, col_, cols_);
      if (col_ == 0) grid().set_continued(row_, false);
      break;
    case 1:
      grid().erase(row_, 0, col_ + 1);
      break;
    case 2:
      grid().erase_row(row_);
      break;
    default:
      break;
  }
}

void Screen::Emulator::insert_lines(int n, bool insert) {
  if (row_ < top_margin_ || row_ > bottom_margin_) return;
  if (insert) {
    grid().scroll_down(row_, bottom_margin_, n);
  } else {
    grid().scroll_up(row_, bottom_margin_, n);
  }
  pending_wrap_ = false;
  col_ = 0;
}

void Screen::Emulator::set_margins(int top, int bottom) {
  bottom = std::min(bottom, rows_ - 1);
  if (top < 0 || top >= bottom) return;  // a region needs two rows
  top_margin_ = top;
  bottom_margin_ = bottom;
  move_to(origin_ ? top_margin_ : 0, 0);
}

// ---- modes

void Screen::Emulator::set_mode(int mode, bool on) {
  if (mode == 4) insert_ = on;  // IRM
}

void Screen::Emulator::set_dec_mode(int mode, bool on) {
  switch (mode) {
    case 6:  // DECOM: the cursor goes home, inside the region when on
      origin_ = on;
      move_to(origin_ ? top_margin_ : 0, 0);
      break;
    case 7:  // DECAWM
      autowrap_ = on;
      if (!on) pending_wrap_ = false;
      break;
    case 47:
    case 1047:
      if (on) {
        enter_alternate();
      } else {
        leave_alternate();
      }
      break;
    case 1048:
      if (on) {
        save_cursor();
      } else {
        restore_cursor();
      }
      break;
    case 1049:
      if (on) {
        save_cursor();
        enter_alternate();
      } else {
        leave_alternate();
        restore_cursor();
      }
      break;
    default:  // cursor visibility, cursor keys, mouse reporting, bracketed paste, ...
      break;
  }
}

void Screen::Emulator::enter_alternate() {
  // The alternate screen always starts empty, as in xterm's own alternate-screen modes.
  if (alternate_active()) return;
  if (!alt_) {
    alt_ = std::make_unique<CellGrid>(rows_, cols_);
  } else {
    alt_->erase_all();
  }
  active_ = alt_.get();
  saved_alt_ = SavedCursor{};
}

void Screen::Emulator::leave_alternate() {
  if (!alternate_active()) return;
  active_ = &main_;
  pending_wrap_ = false;
}

void Screen::Emulator::soft_reset() {
  insert_ = false;
  origin_ = false;
  autowrap_ = true;
  top_margin_ = 0;
  bottom_margin_ = rows_ - 1;
  g_[0] = g_[1] = Charset::ascii;
  gl_ = 0;
  saved_main_ = SavedCursor{};
  saved_alt_ = SavedCursor{};
  pending_wrap_ = false;
}

void Screen::Emulator::full_reset() {
  soft_reset();
  active_ = &main_;
  alt_.reset();
  main_.erase_all();
  row_ = 0;
  col_ = 0;
  last_char_ = 0;
  reset_tabs(0);
}

void Screen::Emulator::reset_tabs(int from) {
  tabs_.resize(cols_);
  for (int c = from; c < cols_; ++c) tabs_[c] = (c % 8 == 0 && c != 0) ? 1 : 0;
}

int Screen::Emulator::next_tab(int col) const {
  for (int c = col + 1; c < cols_; ++c) {
    if (tabs_[c]) return c;
  }
  return cols_ - 1;
}

int Screen::Emulator::previous_tab(int col) const {
  for (int c = col - 1; c > 0; --c) {
    if (tabs_[c]) return c;
  }
  return 0;
}

// ---- size

// How many rows leave the top when a grid shrinks to new_rows: the empty rows at the bottom go
// first, as long as keep_row (the cursor's row, or -1) stays on the screen.
int Screen::Emulator::shrink_offset(const CellGrid& grid, int new_rows, int keep_row) {
  int excess = grid.rows() - new_rows;
  if (excess <= 0) return 0;
  int r = grid.rows() - 1;
  while (excess > 0 && r > keep_row) {
    const Cell* cells = grid.row(r);
    bool blank = std::all_of(cells, cells + grid.cols(), [](const Cell& c) { return c.empty(); });
    if (!blank) break;
    --excess;
    --r;
  }
  return excess;
}

void Screen::Emulator::resize(int rows, int cols) {
  rows = clamp_dimension(rows);
  cols = clamp_dimension(cols);
  if (rows == rows_ && cols == cols_) return;
  bool alt_active = alternate_active();
  int main_keep = alt_active ? (saved_main_.saved ? saved_main_.row : -1) : row_;
  int main_offset = shrink_offset(main_, rows, main_keep);
  main_ = main_.resized(rows, cols, main_offset);
  int offset = main_offset;
  if (alt_) {
    int alt_offset = shrink_offset(*alt_, rows, alt_active ? row_ : -1);
    alt_ = std::make_unique<CellGrid>(alt_->resized(rows, cols, alt_offset));
    if (alt_active) offset = alt_offset;
  }
  active_ = alt_active ? alt_.get() : &main_;
  if (saved_main_.saved) saved_main_.row -= main_offset;
  rows_ = rows;
  cols_ = cols;
  int old_cols = static_cast<int>(tabs_.size());
  tabs_.resize(cols);
  if (cols > old_cols) reset_tabs(old_cols);
  top_margin_ = 0;
  bottom_margin_ = rows_ - 1;
  move_to(row_ - offset, col_);
  for (SavedCursor* s : {&saved_main_, &saved_alt_}) {
    s->row = std::clamp(s->row, 0, rows_ - 1);
    s->col = std::clamp(s->col, 0, cols_ - 1);
  }
}

// ---- Screen

Screen::Screen(int rows, int cols)
    : emulator_(std::make_unique<Emulator>(clamp_dimension(rows), clamp_dimension(cols))) {}

Screen::~Screen() = default;

void Screen::feed(std::string_view bytes) { emulator_->feed(bytes); }
void Screen::resize(int rows, int cols) { emulator_->resize(rows, cols); }
int Screen::rows() const { return emulator_->rows(); }
int Screen::cols() const { return emulator_->cols(); }
int Screen::cursor_row() const { return emulator_->cursor_row(); }
int Screen::cursor_col() const { return emulator_->cursor_col(); }
bool Screen::alternate_active() const { return emulator_->alternate_active(); }
std::size_t Screen::memory_bytes() const { return emulator_->memory_bytes(); }

std::string Screen::visible_text() const {
  const CellGrid& grid = emulator_->active();
  std::string out;
  out.reserve(static_cast<std::size_t>(grid.rows()) * (grid.cols() + 1));
  for (int r = 0; r < grid.rows(); ++r) {
    append_row(out, grid, r);
    bool joined = r + 1 < grid.rows() && grid.continued(r + 1);
    if (!joined) out.push_back('\n');
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::vector<std::string> Screen::visible_lines() const {
  std::vector<std::string> lines;
  encode_lines(emulator_->active(), false, lines);
  return lines;
}

std::vector<std::string> Screen::lines() const {
  std::vector<std::string> lines;
  encode_lines(emulator_->active(), true, lines);
  return lines;
}

void Screen::lines_into(std::vector<std::string>& lines) const { encode_lines(emulator_->active(), true, lines); }

std::string Screen::row_text(int r) const {
  std::string out;
  const CellGrid& grid = emulator_->active();
  if (r >= 0 && r < grid.rows()) append_row(out, grid, r);
  return out;
}

bool Screen::row_continued(int r) const {
  const CellGrid& grid = emulator_->active();
  return r >= 0 && r < grid.rows() && grid.continued(r);
}

}  // namespace varnolt
