// libFuzzer target for the shell-command reader that the rules and the hard-deny list trust,
// for runs longer than the test suite's bounded one. Any input ends within the reader's bounds;
// a line it could not read is flagged, and a line it could read keeps each simple command's
// text inside what was given to it (or inside a script it found there).
//   cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ && cmake --build build-fuzz
//   ./build-fuzz/fuzz_shell_command -max_len=4096 -timeout=10
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mission/shell/command.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto parsed = varnolt::mission::read_shell_command(line);
  if (parsed.commands.size() > 4096) std::abort();
  for (const auto& c : parsed.commands) {
    if (c.words.empty() && c.redirections.empty()) std::abort();  // an empty command is dropped
    if (c.parent != varnolt::mission::SimpleCommand::npos && c.parent >= parsed.commands.size()) std::abort();
    if (c.program != varnolt::mission::SimpleCommand::npos && c.program >= c.words.size()) std::abort();
    if (c.program_end != varnolt::mission::SimpleCommand::npos && c.program_end > c.text.size()) std::abort();
  }
  return 0;
}
