#include "mission/learn.hpp"

#include <algorithm>
#include <array>
#include <iostream>

#include "mission/clock.hpp"
#include "mission/decide.hpp"
#include "mission/detect.hpp"
#include "mission/regex.hpp"
#include "mission/text.hpp"

namespace varnolt {
namespace {

// The first run of non-white-space characters of text (text starts at a non-blank).
std::string_view first_word(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (mission::is_white_space(mission::next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(0, pos);
}

}  // namespace

std::string learned_prefix(std::string_view summary) {
  std::size_t paren = summary.find('(');
  if (paren != std::string_view::npos) {
    std::string out(summary.substr(0, paren + 1));
    out += first_word(mission::trim_leading_white_space(summary.substr(paren + 1)));
    out += ' ';
    return out;
  }
  std::string_view rest = mission::trim_leading_white_space(summary);
  if (rest.empty()) return std::string(summary);
  return std::string(first_word(rest)) + " ";
}

namespace {

Matcher exact_of(const std::string& summary) {
  return Matcher{MatcherType::action_exact, summary, ChoiceKind::approve};
}

// The program word a learned prefix may name: written first, plainly (no quote, expansion or
// pattern), a program that runs what it is told and nothing else. A wrapper, a shell or an
// evaluator would make "Bash(sudo " or "Bash(bash " approve every command behind it.
bool learnable_program(const mission::SimpleCommand& c) {
  if (c.first_word != 0 || c.program != 0) return false;
  const mission::ShellWord& w = c.words[0];
  if (!w.plain || w.text.empty() || w.text[0] == '-' || !c.text.starts_with(w.text)) return false;
  static constexpr std::array<std::string_view, 18> kNever = {"sudo", "doas",   "su",    "env",  "command", "builtin",
                                                              "exec", "nohup",  "xargs", "time", "nice",    "timeout",
                                                              "eval", "source", ".",     "[",    "[[",      "busybox"};
  const std::string name = mission::program_base_name(w.text);
  return std::find(kNever.begin(), kNever.end(), name) == kNever.end() && !mission::is_shell_program(name);
}

}  // namespace

std::optional<Matcher> learned_matcher(const DetectedPrompt& prompt, const RememberOpts& opts) {
  return learned_matcher(prompt, opts, is_hard_deny_flagged(prompt));
}

std::optional<Matcher> learned_matcher(const DetectedPrompt& prompt, const RememberOpts& opts, bool flagged) {
  const std::string& summary = prompt.action_summary;
  // Only a permission dialog of a known tool is ever answered by a rule: a rule learned from a
  // plan, a trust, a question or an unknown dialog would never answer anything.
  if (prompt.dialog != DialogKind::permission || prompt.question || prompt.tool.empty()) return std::nullopt;
  // The command could not be told apart: nothing of it is known.
  if (prompt.command.empty()) return std::nullopt;
  // A command the shell would read otherwise than the reader can: nothing of it is known either.
  mission::ShellCommand parsed;
  if (is_bash_command(prompt)) {
    parsed = mission::read_shell_command(prompt.command);
    if (!parsed.readable) return std::nullopt;
  }
  const std::string g = opts.generalize.value_or("");
  if (g == "exact") return exact_of(summary);
  // The one simple command a Bash command holds, when it holds one: what a wider rule may name.
  // A wider rule learned from a command of several would approve the others' like too.
  std::optional<std::string> part;
  if (is_bash_command(prompt)) {
    if (parsed.commands.size() != 1) return exact_of(summary);
    part = prompt.tool + "(" + parsed.commands[0].text + ")";
  }
  // A card the hard-deny list flagged: the user judged that command, and only that one.
  if (flagged) return exact_of(summary);
  if (g == "regex")
    return Matcher{MatcherType::command_regex,
                   opts.regex ? *opts.regex : mission::escape_regex_chars(part.value_or(summary)), ChoiceKind::approve};
  if (part) {
    const mission::SimpleCommand& only = parsed.commands[0];
    if (!learnable_program(only)) return exact_of(summary);
    std::string prefix = prompt.tool + "(" + only.words[0].text + " ";
    // A command of one word: its prefix would not match it, the exact summary does.
    if (!part->starts_with(prefix)) return exact_of(summary);
    return Matcher{MatcherType::action_prefix, std::move(prefix), ChoiceKind::approve};
  }
  // A file or an address: a summary that names one word only ("Edit(notes.txt)") has a prefix
  // that ends past its own closing parenthesis and would never match the menu it was learned
  // from: the exact summary is.
  std::string prefix = learned_prefix(summary);
  if (!summary.starts_with(prefix)) return exact_of(summary);
  return Matcher{MatcherType::action_prefix, std::move(prefix), ChoiceKind::approve};
}

std::optional<Policy> remember_from_triage(const std::filesystem::path& config_dir, PolicyStore& policies,
                                           const QueueItem& item, Effect effect, const RememberOpts& opts,
                                           const std::function<std::int64_t()>& clock) {
  auto now = clock ? clock : std::function<std::int64_t()>(mission::now_epoch_ms);
  auto matcher = learned_matcher(item.confirmation, opts, item.deny_flagged || is_hard_deny_flagged(item.confirmation));
  if (!matcher) {
    std::cerr << "aucune règle apprise : ce que le menu approuverait n'est pas connu ("
              << item.confirmation.action_summary << ")" << std::endl;
    return std::nullopt;
  }

  Policy policy;
  policy.scope = opts.global ? Scope::global() : Scope::project(item.project);
  if (opts.provider_scoped) policy.provider = item.provider;
  policy.matcher = std::move(*matcher);
  policy.effect = effect;
  policy.origin = Origin::learned_from_triage;
  policy.enabled = true;

  return policies.with([&](std::vector<Policy>& list) -> std::optional<Policy> {
    for (const auto& p : list)
      if (p.effect == policy.effect && p.scope == policy.scope && p.provider == policy.provider &&
          p.matcher == policy.matcher)
        return std::nullopt;
    policy.id = unique_policy_id(list, now());
    policy.created_at = now();
    list.push_back(policy);
    (void)save_policies(config_dir, list);  // a failure is printed; the list keeps the policy
    return policy;
  });
}

}  // namespace varnolt
