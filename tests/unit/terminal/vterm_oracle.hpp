// libvterm as a reference screen for the differential tests: the same visible-row rule applied to
// its cells. Built only when libvterm's development files are present.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace varnolt::testing {

class VtermOracle {
 public:
  VtermOracle(int rows, int cols);
  ~VtermOracle();
  void feed(std::string_view bytes);
  std::string row_text(int row) const;
  std::string visible_rows() const;  // every row's text, each ended by a line break
  int cursor_row() const;
  int cursor_col() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace varnolt::testing
