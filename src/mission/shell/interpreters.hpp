// Programs that run code they are given: shells (-c, a here-document, their input), eval,
// source, trap, and the language interpreters (python -c, node -e, perl -e ...). A shell's code
// that is written out is read through as commands of its own; an interpreter's cannot be, and
// code that bash builds or reads from a stream is not known: the command is then unresolved.
#pragma once

#include <string>
#include <string_view>

#include "mission/shell/command.hpp"

namespace varnolt::mission::shell {

struct Code {
  enum class Kind { none, script, unresolved };
  Kind kind = Kind::none;
  std::string text;  // script: the code, read as commands; unresolved: why
};

// The code the command runs beyond its program, past its resolved program word.
Code code_run_by(const SimpleCommand& c);

// Shells that run a script they are given or read from their input.
bool is_shell_program(std::string_view name);

// Programs that run code in another language given on their command line or input, and the
// package runners that fetch and run programs (npx, pnpm dlx): no rule may name them widely.
bool is_interpreter(std::string_view name);

}  // namespace varnolt::mission::shell
