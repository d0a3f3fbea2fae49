// Recognition of the numbered confirmation menus of Claude sessions on a screen's visible lines,
// and the records that carry a recognised menu through mission control (queue items, agent
// records, policies, audit): DetectedPrompt with its choices, and the agent states. A menu is read
// whole, from its frame's top to its last choice; one whose extent is in doubt says so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json_reader.hpp"

namespace varnolt {

enum class ChoiceKind { approve, approve_always, reject, other };
enum class AgentState { working, waiting_confirmation, waiting_input, idle, error };

std::string_view choice_kind_name(ChoiceKind kind);
std::string_view agent_state_name(AgentState state);

struct PromptChoice {
  std::string key;    // one or more ASCII digits, as typed to pick the choice
  std::string label;  // never empty
  ChoiceKind kind = ChoiceKind::other;
  bool operator==(const PromptChoice&) const = default;
};

inline constexpr std::string_view kClaudeSignatureId = "claude/numbered-prompt@v3";

struct DetectedPrompt {
  std::string prompt_excerpt;  // the question line
  // The line between the question and the choices when there is one; else, under a title, the
  // tool and what it acts on ("Bash(npm test)", "Edit(notes.txt)"); else the question.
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
  // Never serialised. Every non-empty line of the menu from below its frame's outermost top (the
  // screen's first line when no top is known) down to its last choice (action lines, choices as "key. label" without the marker, the labels' wrapped
  // lines), top to bottom: what the hard-deny list reads and what tells two menus apart.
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
  // The first choice of kind reject, else the last choice unless that one approves; none otherwise.
  const PromptChoice* reject_choice() const;
  std::string approve_key() const;
  std::string reject_key() const;

  bool operator==(const DetectedPrompt&) const = default;
};

struct Detection {
  std::optional<DetectedPrompt> prompt;
  // waiting_confirmation with a permission menu, waiting_input with a question or a dialog that
  // offers choices without keys (a folder to trust), error, else working.
  AgentState state = AgentState::working;
  // The screen ends with the program's own input prompt, where a first prompt may be typed. A
  // detector that cannot read its provider's screens says yes to every screen.
  bool input_ready = false;
};

class PromptDetector {
 public:
  virtual ~PromptDetector() = default;
  // lines: the visible lines of one screen, top to bottom. Pure; never fails.
  virtual Detection detect(const std::vector<std::string>& lines) const = 0;
};

class ClaudePromptDetector final : public PromptDetector {
 public:
  Detection detect(const std::vector<std::string>& lines) const override;
};

class NullPromptDetector final : public PromptDetector {
 public:
  Detection detect(const std::vector<std::string>&) const override { return {{}, AgentState::working, true}; }
};

// The Claude detector for exactly "claude", the null detector for any other provider id.
const PromptDetector& detector_for_provider(std::string_view provider);

struct ParsedChoiceLine {
  std::string key;
  std::string label;
  bool marked = false;  // began with the default marker ❯ or >
};
std::optional<ParsedChoiceLine> parse_choice_line(std::string_view line);

ChoiceKind choice_kind_of_label(std::string_view label);

// A line with white space and frame characters removed from both ends.
std::string_view clean_screen_line(std::string_view line);

// Whether a cleaned line is one of the key hints a menu shows below its choices ("Esc to
// cancel · Tab to amend").
bool is_hint_line(std::string_view cleaned);

// Whether a cleaned line is the mark of a menu taller than the screen, standing under its last
// choice: "↑ 51 more lines".
bool is_hidden_lines_mark(std::string_view cleaned);

// Whether a question text is one of the menus' own phrasings that names nothing specific
// ("Do you want to proceed?", "Do you trust the files in this folder?" ...).
bool is_generic_question(std::string_view question);

void to_json(Json& out, ChoiceKind kind);
void to_json(Json& out, AgentState state);
void to_json(Json& out, const PromptChoice& choice);
void to_json(Json& out, const DetectedPrompt& prompt);

template <>
struct JsonReader<ChoiceKind> {
  static Result<ChoiceKind> read(const Json& value);
};

}  // namespace varnolt
