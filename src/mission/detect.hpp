// Recognition of the numbered confirmation menus of Claude sessions on a screen's visible lines
// (its steps in screens/). A menu is read whole, from its frame's top to its last choice; one whose
// extent is in doubt says so, and one whose dialog its release's recordings do not hold says so.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mission/agent_state.hpp"
#include "mission/prompt.hpp"
#include "mission/screens/release_tables.hpp"

namespace varnolt {

inline constexpr std::string_view kClaudeSignatureId = "claude/numbered-prompt@v3";

struct Detection {
  std::optional<DetectedPrompt> prompt;
  // waiting_confirmation with a permission menu, waiting_input with a question or a dialog that
  // offers choices without keys (a folder to trust), error, else working.
  AgentState state = AgentState::working;
  // The screen ends with the program's own input prompt, where a first prompt may be typed.
  bool input_ready = false;
  // The program's own activity line shows it at work ("… (esc to interrupt)"): it is working
  // even while its screen stands still.
  bool active = false;
};

class PromptDetector {
 public:
  virtual ~PromptDetector() = default;
  // lines: the visible lines of one screen, top to bottom. Pure; never fails.
  virtual Detection detect(const std::vector<std::string>& lines) const = 0;
};

// One detector for every release: what differs between releases is the table of words it reads.
class ClaudePromptDetector final : public PromptDetector {
 public:
  ClaudePromptDetector() : words_(&newest_claude_words()) {}
  explicit ClaudePromptDetector(const ClaudeWords& words) : words_(&words) {}
  Detection detect(const std::vector<std::string>& lines) const override;
  const ClaudeWords& words() const { return *words_; }

 private:
  const ClaudeWords* words_;
};

// The other agent programs: no menu is ever read on their screens; their input is recognised by
// its shape (input_prompt.hpp).
class NullPromptDetector final : public PromptDetector {
 public:
  Detection detect(const std::vector<std::string>& lines) const override;
};

// The Claude detector for exactly "claude" (the newest release's table), the null detector for
// any other provider id.
const PromptDetector& detector_for_provider(std::string_view provider);

// The detector for a claude session whose program reported version_text (none: not known yet):
// the table of the recorded release nearest its release, checked; a text that names no release
// gets the newest table, unchecked. release: the version's number when it is known, else the
// table's name.
struct SessionDetector {
  const PromptDetector& detector;
  bool checked;
  std::string release;
};
SessionDetector claude_detector_for(const std::optional<std::string>& version_text);

}  // namespace varnolt
