#include "mission/learn.hpp"

#include <iostream>

#include "mission/clock.hpp"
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

std::optional<Matcher> learned_matcher(const DetectedPrompt& prompt, const RememberOpts& opts) {
  const std::string& summary = prompt.action_summary;
  if (summary == prompt.prompt_excerpt) {
    // The menu shows no action line: its summary is the question. A prefix of it ("Do ") would
    // approve every later menu, so only the exact question is learned, and only when it names
    // something of its own.
    if (is_generic_question(summary)) return std::nullopt;
    return Matcher{MatcherType::action_exact, summary, ChoiceKind::approve};
  }
  const std::string g = opts.generalize.value_or("");
  if (g == "exact") return Matcher{MatcherType::action_exact, summary, ChoiceKind::approve};
  if (g == "regex")
    return Matcher{MatcherType::command_regex, opts.regex ? *opts.regex : mission::escape_regex_chars(summary),
                   ChoiceKind::approve};
  // A summary that names one word only ("Edit(notes.txt)") has a prefix that ends past its own
  // closing parenthesis and would never match the menu it was learned from: the exact summary is.
  std::string prefix = learned_prefix(summary);
  if (!summary.starts_with(prefix)) return Matcher{MatcherType::action_exact, summary, ChoiceKind::approve};
  return Matcher{MatcherType::action_prefix, std::move(prefix), ChoiceKind::approve};
}

std::optional<Policy> remember_from_triage(const std::filesystem::path& config_dir, PolicyStore& policies,
                                           const QueueItem& item, Effect effect, const RememberOpts& opts,
                                           const std::function<std::int64_t()>& clock) {
  auto now = clock ? clock : std::function<std::int64_t()>(mission::now_epoch_ms);
  auto matcher = learned_matcher(item.confirmation, opts);
  if (!matcher) {
    std::cerr << "aucune règle apprise : le menu ne montre que sa question (" << item.confirmation.prompt_excerpt
              << ")" << std::endl;
    return std::nullopt;
  }
  if (item.confirmation.action_summary == item.confirmation.prompt_excerpt &&
      !(opts.generalize && *opts.generalize == "exact"))
    std::cerr << "règle apprise sur la question exacte : " << item.confirmation.prompt_excerpt << std::endl;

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
