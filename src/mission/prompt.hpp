// The records that carry a recognised confirmation menu through mission control (queue items,
// agent records, policies, audit): DetectedPrompt with its choices and their kinds. The detector
// fills them; everything else only reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json_reader.hpp"

namespace varnolt {

enum class ChoiceKind { approve, approve_always, reject, other };

std::string_view choice_kind_name(ChoiceKind kind);

// What a dialog is, read from its title and its question before any of its choices. Only a
// permission dialog of a known tool is ever answered automatically; a plan exit, a folder trust,
// a question to the user and anything unknown are the user's, whatever their labels say.
enum class DialogKind { permission, plan, trust, question, unknown };

std::string_view dialog_kind_name(DialogKind kind);

struct PromptChoice {
  std::string key;    // one or more ASCII digits, as typed to pick the choice
  std::string label;  // never empty
  ChoiceKind kind = ChoiceKind::other;
  bool operator==(const PromptChoice&) const = default;
};

struct DetectedPrompt {
  std::string prompt_excerpt;  // the question line
  // What policies, the hard-deny list, the cards and the audit name: for a permission dialog the
  // tool and the whole of what it acts on, "Bash(npm test)", "Edit(notes.txt)" (a multi-line
  // command keeps its line breaks); else the question.
  std::string action_summary;
  std::vector<PromptChoice> choices;
  std::uint64_t default_index = 0;
  std::string signature_id;
  // The lines of the menu's frame above the question (the tool, its command, its description),
  // however many, their non-empty texts joined with blanks. The page shows it on the queue card.
  std::string context_above;
  // A multiple-choice question to the user rather than a permission: a menu titled "Ask · …", or
  // one with no yes/no choice. Never answered automatically; the user answers it in the terminal.
  bool question = false;
  DialogKind dialog = DialogKind::unknown;
  // The tool a permission dialog asks about, as the policies name it: "Bash", "Edit", "Write",
  // "WebFetch"; empty when the title names no known tool.
  std::string tool;
  // What the tool acts on, whole, as the program showed it: a command with its own line breaks
  // ("\n" between its lines), a file, an address. Empty when it cannot be told apart from the
  // rest of the menu: then no rule answers the menu and nothing is learned from it.
  std::string command;
  // The program release whose words read the menu ("2.1.348"), and whether the detector was
  // checked against that release's screens; set by whoever knows the session's program. Nothing is
  // answered automatically in a release that was not checked.
  std::string release;
  bool release_checked = false;
  // The whole dialog, from its frame's top to its key hint, has a shape the recordings of the
  // table that read it hold, every line and label in that table's words. Only such a dialog is
  // answered automatically.
  bool dialog_known = false;
  // Why the command's lines are in doubt ("une ligne coupée par l'écran ou par la commande"):
  // where a row the screen may have wrapped cannot be told from a line break of the command,
  // the command holds the likelier reading and command_other the other one (each doubtful break
  // read the other way). Empty when the command's lines are known.
  std::string command_unresolved;
  // Never serialised: the other reading of a command in doubt.
  std::string command_other;
  // Never serialised. Every non-empty line of the menu from below its frame's outermost top (the
  // screen's first line when no top is known) down to its last choice (action lines, choices as
  // "key. label" without the marker, the labels' wrapped lines), top to bottom: what the hard-deny
  // list reads and what tells two menus apart.
  std::vector<std::string> menu_lines;
  // Never serialised. The menu's whole extent is known: its frame's top was found and its
  // choices are the keys 1, 2, ... in order, and no part of it scrolled out of sight. Nothing is
  // typed into a menu without it.
  bool extent_sure = false;
  // Never serialised. The choices are read whole, keys 1, 2, ... in order, and the frame's top was
  // found or scrolled out of sight (a menu taller than the screen): the user's own answer from the
  // queue may be typed, the keys being known, though nothing is answered automatically.
  bool choices_sure = false;

  // The first choice of kind approve, else the choice at default_index; none otherwise.
  const PromptChoice* approve_choice() const;
  // The first choice of kind reject; none otherwise.
  const PromptChoice* reject_choice() const;
  std::string approve_key() const;
  std::string reject_key() const;

  bool operator==(const DetectedPrompt&) const = default;
};

void to_json(Json& out, ChoiceKind kind);
void to_json(Json& out, const PromptChoice& choice);
void to_json(Json& out, const DetectedPrompt& prompt);

template <>
struct JsonReader<ChoiceKind> {
  static Result<ChoiceKind> read(const Json& value);
};

}  // namespace varnolt
