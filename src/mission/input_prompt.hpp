// Where a first prompt may be typed into an agent program: whether a screen ends with the
// program's own input, as each agent program draws it, and whether it shows one of the dialogs
// programs open before their input (a folder to trust, a way to sign in): a numbered or
// selectable choice, a "Press enter" line, a sign-in step. The words and shapes are tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnolt {

// The screen's last lines show a dialog that waits on the user, whatever the program: a numbered
// choice behind a selection mark ("● 1. Trust folder", "› 1. Trust and continue"), a marked choice
// with another beside it, a line that asks for Enter, or a sign-in step. The program's own input
// line (a marked line right under a rule) is no choice.
bool shows_start_up_dialog(const std::vector<std::string>& lines);

// The screen's last lines hold an input as the agent programs other than claude draw it: a marked
// line right under a rule or a box's top with a rule or a box's bottom a few lines below ("› Ask
// Codex to do anything", " >   Type your message"), or a box of heavy bars closed by a half-block
// rule (the input of opencode).
bool shows_agent_input(const std::vector<std::string>& lines);

// Whether the program's input, as any agent program draws it (a marked line under a rule or a
// box's top), still begins with the text's first line, white space aside: a first prompt typed
// there and not yet taken.
bool input_holds(const std::vector<std::string>& lines, std::string_view text);

}  // namespace varnolt
