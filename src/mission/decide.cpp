#include "mission/decide.hpp"

#include <algorithm>

#include "mission/regex.hpp"
#include "mission/shell/dangers.hpp"
#include "mission/text.hpp"

namespace varnolt {
namespace {

std::vector<std::string> compile_patterns_texts(const std::vector<std::string>& patterns);

// RE2's \s is ASCII only; the list means any white space (a no-break space between rm and -rf
// must not slip through). RE2's \b is ASCII too and is kept: every \b of the list stands next to
// an ASCII letter of the pattern, so it finds a boundary wherever a Unicode one is, and more
// often, which errs on the side of denying.
std::string spell_white_space(const std::string& pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 's') {
        out += "[\\t\\n\\v\\f\\r \\x{85}\\p{Z}]";
      } else {
        out += pattern[i];
        out += pattern[i + 1];
      }
      ++i;
      continue;
    }
    out += pattern[i];
  }
  return out;
}

// The twelve patterns as one alternation: a match of any of them anywhere, in one pass.
const RE2& hard_deny_any() {
  static const RE2* any = [] {
    std::string alternation;
    for (const auto& p : compile_patterns_texts(HARD_DENY_PATTERNS)) {
      if (!alternation.empty()) alternation += '|';
      alternation += "(?:" + p + ")";
    }
    for (const auto& p : compile_patterns_texts(HARD_DENY_SPELLINGS)) {
      if (!alternation.empty()) alternation += '|';
      alternation += "(?:" + p + ")";
    }
    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(false);
    return new RE2(alternation, options);
  }();
  return *any;
}

bool search_lowered(std::string_view lowered) {
  return RE2::PartialMatch(re2::StringPiece(lowered.data(), lowered.size()), hard_deny_any());
}

// Only a single digit is typed on its own: a menu that acts on the first key would read "12" as 1.
bool typeable(const PromptChoice* choice) { return choice != nullptr && choice->key.size() == 1; }

AutoDecision ask(std::string reason) { return {AutoDecision::Kind::Ask, "", std::move(reason)}; }

AutoDecision deny_with(const DetectedPrompt& prompt, std::string reason) {
  const PromptChoice* c = prompt.reject_choice();
  if (!typeable(c) || c->kind != ChoiceKind::reject) return ask(std::move(reason));
  return {AutoDecision::Kind::Deny, c->key, std::move(reason)};
}

// Only a one-time yes: a choice that grants more than this action or changes the session's mode
// is the user's to pick.
AutoDecision allow_with(const DetectedPrompt& prompt, std::string reason) {
  const PromptChoice* c = prompt.approve_choice();
  if (!typeable(c) || c->kind != ChoiceKind::approve) return ask(std::move(reason));
  return {AutoDecision::Kind::Allow, c->key, std::move(reason)};
}

}  // namespace

const std::vector<std::string> HARD_DENY_PATTERNS = {
    R"(rm\s+-[rf]{1,2}\b)",
    R"(\bgit\s+push\b)",
    R"(\bgit\s+reset\s+--hard\b)",
    R"(\bgit\s+clean\s+-[a-z]*f)",
    R"(:\(\)\s*\{\s*:\s*\|\s*:\s*&\s*\}\s*;\s*:)",
    R"(\bdd\s+.*\bof=)",
    R"(\bmkfs\b)",
    R"(chmod\s+-R\s+777\s+/)",
    R"(\b(shutdown|reboot|halt)\b)",
    R"(\b(curl|wget)\b.*\|\s*(sh|bash)\b)",
    R"(\bnc(at)?\b)",
    R"(>\s*/dev/sd[a-z])",
};

// Options of git that come before its verb, with their values: `git -C . push`.
namespace {
const std::string kGitVerb = R"(\bgit['"]?(?:\s+-\S+(?:\s+[^-\t\n\v\f\r ]\S*)?)*\s+)";
// Words of one simple command (no pipe, list or line break between).
const std::string kSameCommand = R"((?:[^|;&\n]*\s)?)";
}  // namespace

const std::vector<std::string> HARD_DENY_SPELLINGS = {
    // rm with -r, -R or -f among its options or after its operands, or their long forms.
    R"(\brm['"]?\s)" + kSameCommand + R"((?:-[a-z]*[rf][a-z]*|--recursive|--force)\b)",
    kGitVerb + R"(push\b)",
    kGitVerb + R"(reset\b)" + kSameCommand + R"(--hard\b)",
    kGitVerb + R"(clean\b)" + kSameCommand + R"((?:-[a-z]*f|--force\b))",
    // A function that pipes itself into itself in the background, whatever its name.
    R"((?:\w+|:)\s*\(\)\s*\{[^}]*\|[^}]*&\s*\}\s*;)",
    R"(\bdd\b.*\bof\s*=)",
    R"(\b(?:mke2fs|mke4fs|mkdosfs|mkntfs|mkswap|mkexfatfs|newfs)\b)",
    R"(\bchmod\s)" + kSameCommand + R"((?:-[a-z]*r[a-z]*|--recursive)\s)" + kSameCommand +
        R"((?:0?777|a\+rwx|ugo\+rwx|a=rwx)\s+/)",
    R"(\bchmod\s)" + kSameCommand + R"((?:0?777|a\+rwx|ugo\+rwx|a=rwx)\s)" + kSameCommand +
        R"((?:-[a-z]*r[a-z]*|--recursive)\s+/)",
    R"(\b(?:poweroff|(?:tel)?init\s+[06])\b)",
    // A download piped into a shell, through sudo, env or the like; or a shell fed a download.
    R"(\b(?:curl|wget)\b.*\|\s*(?:(?:sudo|env|command|exec|nohup|doas)(?:\s+-\S+)*\s+)*(?:ba|z|k|da|fi)?sh\b)",
    R"(\b(?:ba|z|k|da)?sh\b[^|;&\n]*(?:<\(|\$\(|`)\s*(?:curl|wget)\b)",
    R"(\b(?:netcat|socat)\b|/dev/(?:tcp|udp)/)",
    R"((?:>\|?|\btee\b[^|;&\n]*)\s*/dev/(?:sd[a-z]|hd[a-z]|vd[a-z]|xvd[a-z]|nvme\d|mmcblk\d|disk\d))",
};

AutoLevel parse_auto_level(std::string_view level_text) {
  if (level_text == "human") return AutoLevel::Human;
  if (level_text == "broad") return AutoLevel::Broad;
  return AutoLevel::Allowlist;
}

std::vector<std::shared_ptr<const RE2>> compile_patterns(const std::vector<std::string>& patterns) {
  std::vector<std::shared_ptr<const RE2>> out;
  for (const auto& p : patterns)
    if (auto re = mission::compile_regex(p, /*case_insensitive=*/true)) out.push_back(std::move(re));
  return out;
}

namespace {
// The built-in texts with white space spelled out, keeping those that compile on their own.
std::vector<std::string> compile_patterns_texts(const std::vector<std::string>& patterns) {
  std::vector<std::string> out;
  for (const auto& p : patterns) {
    std::string spelled = spell_white_space(p);
    if (mission::compile_regex(spelled, true)) out.push_back(std::move(spelled));
  }
  return out;
}
}  // namespace

bool matches_hard_deny(std::string_view text) { return search_lowered(mission::lower_unicode(text)); }

namespace {

// The command with each backslash-newline taken out, as the shell joins them.
std::string join_continuations(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// $IFS and ${IFS} where bash splits words: a blank to the patterns.
std::string blank_ifs(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with("${IFS}")) {
      out += ' ', i += 6;
    } else if (text.substr(i).starts_with("$IFS")) {
      out += ' ', i += 4;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool text_matches_hard_deny(std::string_view command) {
  if (matches_hard_deny(command)) return true;
  if (command.find("IFS") != std::string_view::npos && matches_hard_deny(blank_ifs(command))) return true;
  return command.find("\\\n") != std::string_view::npos && matches_hard_deny(join_continuations(command));
}

// A command that is not resolved is judged on what is known of it: its text, and the commands
// read in it. Not knowing what it runs is no danger in itself; it only keeps it from approval.
bool parsed_matches_hard_deny(std::string_view command, const mission::ShellCommand& parsed) {
  return text_matches_hard_deny(command) || mission::runs_hard_deny_danger(parsed);
}

// The menu's lines, for a menu whose command could not be told apart from them.
bool menu_lines_match_hard_deny(const DetectedPrompt& prompt) {
  if (matches_hard_deny(prompt.action_summary)) return true;
  std::vector<std::string> lowered;
  lowered.reserve(prompt.menu_lines.size() + 1);
  for (const auto& l : prompt.menu_lines) lowered.push_back(mission::lower_unicode(l));
  if (lowered.empty()) lowered.push_back(mission::lower_unicode(prompt.context_above));
  // The program breaks a long command at a blank (which it drops) or, for a word longer than
  // the line, inside the word. The fixed parts of a pattern are short, so each spans at most one
  // break (a ".*" spans blanks too): each break is tried glued with all the others blank, and
  // the whole menu glued covers a word broken twice.
  auto joined = [&](std::size_t glued_break, bool all_glued) {
    std::string out;
    for (std::size_t i = 0; i < lowered.size(); ++i) {
      if (i > 0 && !all_glued && i - 1 != glued_break) out += ' ';
      out += lowered[i];
    }
    return out;
  };
  constexpr std::size_t kNoBreak = static_cast<std::size_t>(-1);
  if (search_lowered(joined(kNoBreak, false))) return true;
  for (std::size_t b = 0; b + 1 < lowered.size(); ++b)
    if (search_lowered(joined(b, false))) return true;
  if (lowered.size() > 1 && search_lowered(joined(kNoBreak, true))) return true;
  // A line that reads as a command line on its own (the command is among them, unmarked) is
  // judged as the shell would run it; prose that does not read as one is left to the patterns.
  return std::ranges::any_of(prompt.menu_lines, [](const std::string& line) {
    const mission::ShellCommand parsed = mission::read_shell_command(line);
    return parsed.readable && mission::runs_hard_deny_danger(parsed);
  });
}

}  // namespace

bool command_matches_hard_deny(std::string_view command) {
  return parsed_matches_hard_deny(command, mission::read_shell_command(command));
}

bool menu_matches_hard_deny(const DetectedPrompt& prompt, const mission::ShellCommand* parsed) {
  if (prompt.command.empty()) return menu_lines_match_hard_deny(prompt);
  // A command whose rows may be joined or apart is flagged when either reading is.
  if (!prompt.command_other.empty() && is_bash_command(prompt) && command_matches_hard_deny(prompt.command_other))
    return true;
  if (!is_bash_command(prompt)) return text_matches_hard_deny(prompt.command);
  if (parsed) return parsed_matches_hard_deny(prompt.command, *parsed);
  return command_matches_hard_deny(prompt.command);
}

bool menu_matches_hard_deny(const DetectedPrompt& prompt) { return menu_matches_hard_deny(prompt, nullptr); }

AutoDecision decide_auto(const DetectedPrompt& prompt, const std::string& provider, const std::string& project,
                         bool kill_switch, bool auto_deny_hard, AutoLevel level, const std::vector<Policy>& policies) {
  if (kill_switch) return ask("kill-switch");
  // A plan, a folder trust, a question to the user or an unknown dialog is never answered, in
  // either direction, whatever its labels say; nor is any dialog of a program whose release is
  // not known.
  if (prompt.dialog != DialogKind::permission || prompt.question) return ask("not-permission");
  if (!prompt.release_checked) return ask("release-unchecked");
  // A menu not read whole may hold more than was read, or its keys may not be the ones seen.
  if (!prompt.extent_sure) return ask("unsure-menu");
  // A dialog drawn otherwise than the recordings of the release that reads it: what its lines
  // say is not known.
  if (!prompt.dialog_known) return ask("dialogue jamais vu pour claude " + prompt.release);
  // The command is read once, for the hard-deny list and the policies alike.
  std::optional<mission::ShellCommand> parsed;
  if (is_bash_command(prompt)) parsed = mission::read_shell_command(prompt.command);
  const mission::ShellCommand* shell = parsed ? &*parsed : nullptr;
  if (menu_matches_hard_deny(prompt, shell)) return auto_deny_hard ? deny_with(prompt, "hard-deny") : ask("hard-deny");
  if (level == AutoLevel::Human) return ask("level:human");
  // A command not told apart: what would be approved is not known.
  const PolicySubject subject = policy_subject(prompt, shell, project);
  if (!subject.answerable) return ask("command-unknown");
  if (auto deny = find_policy_match(policies, subject, provider, project, Effect::deny))
    return deny_with(prompt, "rule:" + deny->id);
  // A command not known as bash will run it is approved by nothing: it waits for the user.
  if (!subject.unresolved.empty()) return ask("unresolved");
  if (auto allow = find_policy_match(policies, subject, provider, project, Effect::allow))
    return allow_with(prompt, "rule:" + allow->id);
  if (level == AutoLevel::Broad) {
    for (const auto& c : prompt.choices)
      if (c.kind == ChoiceKind::approve) return allow_with(prompt, "level:broad");
  }
  return ask("ask");
}

}  // namespace varnolt
