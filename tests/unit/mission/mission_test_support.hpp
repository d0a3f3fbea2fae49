// Shared pieces of the mission-control tests: a temporary configuration folder per test and
// builders of menus as screen lines.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mission/decide.hpp"
#include "mission/detect.hpp"
#include "mission/policy.hpp"
#include "mission/prompt.hpp"

namespace varnolt::testing {

// A fresh folder under the test's temporary home, removed afterwards.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A prompt with the given summary, question and choices (kinds from their labels), read whole,
// whose menu lines are the block above its question.
DetectedPrompt make_prompt(const std::string& summary, const std::string& question,
                           const std::vector<std::string>& labels, std::uint64_t default_index = 0,
                           const std::string& context_above = "");

// A permission menu of a checked release for the tool acting on `command` ("Bash", "npm test"),
// summarised as the detector does: "Bash(npm test)", or "Bash(?)" for an empty command.
DetectedPrompt make_tool_prompt(const std::string& tool, const std::string& command,
                                const std::vector<std::string>& labels = {"Yes", "Yes, and don't ask again", "No"},
                                std::uint64_t default_index = 0);

// What the automatic decision does with a detected menu of a claude session in `project`: "-" for no
// menu, "ask", or "allow "/"deny " and the keys typed.
// A detection of a hand-made screen, read as the pass reads a recorded release's dialog: its
// release checked and its dialog known wherever its extent is (what the decision tests judge is
// what follows the dialog's shape, tested on the recordings themselves).
void as_recorded_dialog(Detection& d);

std::string decision_outcome(const Detection& d, AutoLevel level, bool deny_hard,
                             const std::vector<Policy>& policies = {}, const std::string& project = "/w");

std::string read_file_text(const std::filesystem::path& path);
void write_file_text(const std::filesystem::path& path, const std::string& text);

}  // namespace varnolt::testing
