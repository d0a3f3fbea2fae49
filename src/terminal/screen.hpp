// The headless terminal screen of one session: fed with the raw output bytes of a program, it
// keeps what a terminal of that size would show (main and alternate screen, no scrollback) and
// gives its visible text. Answers a terminal would send back (device attributes, cursor reports)
// are never produced: the page's own terminal answers the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt {

class Screen {
 public:
  // Each dimension is kept within [1, kMaxDimension] so that a huge requested size cannot
  // exhaust memory; the pseudo-terminal keeps the size asked for.
  static constexpr int kMaxDimension = 1000;

  Screen(int rows, int cols);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Processes a chunk; a character or sequence split across chunks continues in the next.
  void feed(std::string_view bytes);
  void resize(int rows, int cols);

  int rows() const;
  int cols() const;

  // The visible rows from top to bottom: each up to its last cell with content (empty cells
  // before it as spaces, a double-width character once, combining marks after their base), a row
  // that wrapped joined directly to the next, the others ended by a line break; no line break at
  // the very end.
  std::string visible_text() const;
  // The visible text split at its line breaks (no piece after the last one), built directly.
  std::vector<std::string> visible_lines() const;
  // The same lines with the trailing Unicode white space of each removed: what mission control
  // reads. Each row's text is kept for the next read, which encodes only the rows written since;
  // so reads, though const, must not run at the same time as each other or as a feed (the
  // registry's lock serializes them all).
  std::vector<std::string> lines() const;
  // The same, written over the strings already in `lines` (their storage reused).
  void lines_into(std::vector<std::string>& lines) const;

  // One row's text by the same rule, without the joining; whether row r continues row r - 1.
  std::string row_text(int r) const;
  bool row_continued(int r) const;
  int cursor_row() const;
  int cursor_col() const;
  bool alternate_active() const;
  std::size_t memory_bytes() const;

 private:
  class Emulator;
  std::unique_ptr<Emulator> emulator_;
};

}  // namespace varnolt
