#include "mission_test_support.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "mission/detect.hpp"
#include "mission/screens/reader.hpp"

namespace varnolt::testing {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string tmpl = (fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") / "t-XXXXXX").string();
  path_ = ::mkdtemp(tmpl.data());
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

DetectedPrompt make_prompt(const std::string& summary, const std::string& question,
                           const std::vector<std::string>& labels, std::uint64_t default_index,
                           const std::string& context_above) {
  DetectedPrompt p;
  p.prompt_excerpt = question;
  p.action_summary = summary;
  for (std::size_t i = 0; i < labels.size(); ++i)
    p.choices.push_back(
        {std::to_string(i + 1), labels[i], screens::choice_kind_of_label(newest_claude_words(), labels[i])});
  p.default_index = default_index;
  p.signature_id = std::string(kClaudeSignatureId);
  p.context_above = context_above;
  if (!context_above.empty()) p.menu_lines = {context_above};
  p.extent_sure = true;
  p.dialog_known = true;
  return p;
}

DetectedPrompt make_tool_prompt(const std::string& tool, const std::string& command,
                                const std::vector<std::string>& labels, std::uint64_t default_index) {
  auto p = make_prompt(tool + "(" + (command.empty() ? "?" : command) + ")", "Do you want to proceed?", labels,
                       default_index);
  p.dialog = DialogKind::permission;
  p.tool = tool;
  p.command = command;
  p.release = "2.1.348";
  p.release_checked = true;
  p.choices_sure = true;
  return p;
}

void as_recorded_dialog(Detection& d) {
  if (!d.prompt) return;
  d.prompt->release_checked = true;
  d.prompt->dialog_known = d.prompt->extent_sure;
}

std::string decision_outcome(const Detection& d, AutoLevel level, bool deny_hard, const std::vector<Policy>& policies,
                             const std::string& project) {
  if (!d.prompt) return "-";
  AutoDecision decision = decide_auto(*d.prompt, "claude", project, false, deny_hard, level, policies);
  switch (decision.kind) {
    case AutoDecision::Kind::Allow:
      return "allow " + decision.keys;
    case AutoDecision::Kind::Deny:
      return "deny " + decision.keys;
    case AutoDecision::Kind::Ask:
      return "ask";
  }
  return "?";
}

std::string read_file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace varnolt::testing
