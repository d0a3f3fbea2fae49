#include "mission/learn.hpp"

#include <algorithm>
#include <array>
#include <iostream>

#include "mission/clock.hpp"
#include "mission/decide.hpp"
#include "mission/detect.hpp"
#include "mission/regex.hpp"
#include "mission/shell/interpreters.hpp"
#include "mission/shell/launchers.hpp"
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

// What a learned prefix may name of a command: its program word written first, plainly (no
// quote, expansion or pattern), for a program that runs what it is told and nothing else, and
// for git its verb ("Bash(git status"). A launcher, a shell, an interpreter or a package runner
// would make "Bash(sudo ", "Bash(python3 " or "Bash(npx " approve every command or code behind
// it: those are learned exactly. Empty: no prefix.
std::string learnable_prefix(const mission::SimpleCommand& c) {
  if (c.first_word != 0 || c.program != 0) return {};
  const mission::ShellWord& w = c.words[0];
  if (!w.plain || w.text.empty() || w.text[0] == '-' || !c.text.starts_with(w.text)) return {};
  static constexpr std::array<std::string_view, 6> kNever = {"eval", "source", ".", "[", "[[", "trap"};
  const std::string name = mission::program_base_name(w.text);
  if (std::find(kNever.begin(), kNever.end(), name) != kNever.end() || mission::shell::is_launcher(name) ||
      mission::shell::is_shell_program(name) || mission::shell::is_interpreter(name))
    return {};
  if (name == "git" || name.starts_with("git-")) {
    // git's verb, written right after it ("git status", matching `git status -s` as well):
    // `git -C x push` or an alias is learned exactly.
    if (c.git.empty() || c.words.size() < 2 || !c.words[1].plain || c.words[1].text != c.git[0]) return {};
    std::string head = w.text + " " + c.words[1].text;
    if (!c.text.starts_with(head)) return {};
    return head;
  }
  return w.text + " ";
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
  // A command bash would read otherwise than the reader can: nothing of it is known either.
  mission::ShellCommand parsed;
  if (is_bash_command(prompt)) {
    parsed = mission::read_shell_command(prompt.command);
    if (!parsed.readable) return std::nullopt;
  }
  const std::string g = opts.generalize.value_or("");
  if (g == "exact") return exact_of(summary);
  // A command not known as bash will run it: only the exact summary, which approves nothing of
  // it (an unresolved command waits for the user) but denies it again.
  if (is_bash_command(prompt) && !parsed.resolved()) return exact_of(summary);
  // The one simple command a Bash command holds, when it holds one: what a wider rule may name.
  // A wider rule learned from a command of several would approve the others' like too.
  std::optional<std::string> part;
  if (is_bash_command(prompt)) {
    if (parsed.commands.size() != 1) return exact_of(summary);
    part = prompt.tool + "(" + parsed.commands[0].text + ")";
  }
  // A card the hard-deny list flagged: the user judged that command, and only that one.
  if (flagged) return exact_of(summary);
  // Code handed to a shell or an interpreter, or a command run by a launcher: only that one.
  std::string prefix;
  if (part) {
    prefix = learnable_prefix(parsed.commands[0]);
    if (prefix.empty()) return exact_of(summary);
    prefix = prompt.tool + "(" + prefix;
  }
  if (g == "regex")
    return Matcher{MatcherType::command_regex,
                   opts.regex ? *opts.regex : mission::escape_regex_chars(part.value_or(summary)), ChoiceKind::approve};
  if (part) {
    // A command of one word: its prefix would not match it, the exact summary does.
    if (!part->starts_with(prefix)) return exact_of(summary);
    return Matcher{MatcherType::action_prefix, std::move(prefix), ChoiceKind::approve};
  }
  // A file or an address: a summary that names one word only ("Edit(notes.txt)") has a prefix
  // that ends past its own closing parenthesis and would never match the menu it was learned
  // from: the exact summary is.
  prefix = learned_prefix(summary);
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
