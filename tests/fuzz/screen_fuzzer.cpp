// libFuzzer target for the terminal screen, for runs longer than the test suite's bounded one.
// The input picks a size, then a series of chunks fed in order with a size change now and then.
//   cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ && cmake --build build-fuzz
//   ./build-fuzz/fuzz_screen -max_len=65536 -timeout=10
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "terminal/screen.hpp"
#include "terminal/screen_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  varnolt::Screen screen(input.ConsumeIntegralInRange<int>(0, 200), input.ConsumeIntegralInRange<int>(0, 300));
  while (input.remaining_bytes() > 0) {
    if (input.ConsumeIntegralInRange<int>(0, 15) == 0) {
      screen.resize(input.ConsumeIntegral<std::uint16_t>() % 300, input.ConsumeIntegral<std::uint16_t>() % 400);
    }
    screen.feed(input.ConsumeRandomLengthString(4096));
    if (screen.cursor_row() < 0 || screen.cursor_row() >= screen.rows() || screen.cursor_col() < 0 ||
        screen.cursor_col() >= screen.cols()) {
      std::abort();  // the cursor left the screen
    }
  }
  auto lines = varnolt::split_screen_lines(screen.visible_text());
  if (lines.size() > static_cast<std::size_t>(screen.rows())) std::abort();
  return 0;
}
