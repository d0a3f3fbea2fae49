/*
 * Turns policy records into JSON and back, loads and saves their list, and picks the policy that
 * applies to a menu. policy_subject first turns a menu into a PolicySubject, splitting a Bash
 * command into its simple commands. subject_matches then tests one matcher on that subject: a deny
 * rule needs a single hit, while a text matcher for another effect must cover the whole command.
 * find_policy_match filters the list by effect, scope and provider, runs that test and keeps the
 * best score. A subject can serve several searches, so the command need be parsed only once.
 */
#include "mission/policy.hpp"

#include <algorithm>
#include <array>
#include <iostream>

#include "ipc/struct_reader.hpp"
#include "mission/json_fields.hpp"
#include "mission/regex.hpp"
#include "workspace/record_file.hpp"

namespace varnolt {
namespace fs = std::filesystem;

namespace {

// In the order of the MatcherType enumerators, because matcher_type_name indexes with the
// enumerator's value. The Matcher reader holds its own list in the same order and casts the
// position back, so a new type goes at the same place in all three.
constexpr std::array<std::string_view, 5> kMatcherTypes = {"action_exact", "action_prefix", "command_regex",
                                                           "path_glob", "signature_kind"};

// The base of policy_score. signature_kind weighs least, as it looks at the menu's choices and not
// at what the action does.
int matcher_weight(MatcherType type) {
  switch (type) {
    case MatcherType::action_exact:
      return 3;
    case MatcherType::action_prefix:
      return 2;
    case MatcherType::command_regex:
      return 1;
    case MatcherType::path_glob:
      return 2;
    case MatcherType::signature_kind:
      return 0;
  }
  return 0;
}

}  // namespace

std::string_view matcher_type_name(MatcherType type) { return kMatcherTypes[static_cast<std::size_t>(type)]; }

std::string_view effect_name(Effect effect) {
  switch (effect) {
    case Effect::allow:
      return "allow";
    case Effect::deny:
      return "deny";
    case Effect::ask:
      return "ask";
  }
  // Reached only by a value outside the enumerators, which is then never named "allow".
  return "ask";
}

void to_json(Json& out, const Scope& scope) {
  out = Json::object();
  if (scope.kind == Scope::Kind::project) {
    out["kind"] = "project";
    out["path"] = scope.path;
  } else {
    out["kind"] = "global";
  }
}

void to_json(Json& out, const Matcher& matcher) {
  out = Json::object();
  out["type"] = std::string(matcher_type_name(matcher.type));
  // Both kinds of content share the key "value", so a reader has to know the type before it can
  // read it.
  if (matcher.type == MatcherType::signature_kind)
    out["value"] = matcher.kind;
  else
    out["value"] = matcher.value;
}

void to_json(Json& out, Effect effect) { out = std::string(effect_name(effect)); }
void to_json(Json& out, Origin origin) { out = origin == Origin::user ? "user" : "learned_from_triage"; }

void to_json(Json& out, const Policy& policy) {
  out = Json::object();
  out["id"] = policy.id;
  out["scope"] = policy.scope;
  // The key is written even without a provider, as null, which stands for a policy that applies to
  // every provider.
  out["provider"] = policy.provider ? Json(*policy.provider) : Json(nullptr);
  out["matcher"] = policy.matcher;
  out["effect"] = policy.effect;
  out["created_at"] = policy.created_at;
  out["origin"] = policy.origin;
  out["enabled"] = policy.enabled;
}

Result<Scope> JsonReader<Scope>::read(const Json& value) {
  const Json* kind = nullptr;
  const Json* path = nullptr;
  std::size_t extra = 0;
  if (value.is_object()) {
    // Walks the members instead of looking the two keys up, so that a repeated key is refused and
    // an unknown one is skipped.
    for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
      const Json** slot = key == "kind" ? &kind : key == "path" ? &path : nullptr;
      if (!slot) continue;
      if (*slot) return fail(duplicate_field(key));
      *slot = &member;
    }
  } else if (value.is_array()) {
    // Positional: the kind, then the path for a project scope.
    if (!value.empty()) kind = &value[0];
    if (value.size() > 1) path = &value[1];
    // The whole length, the kind included: a global scope may have 1 element, a project scope 2.
    extra = value.size();
  } else {
    return fail(invalid_type(value, "internally tagged enum Scope"));
  }
  if (!kind) return fail(missing_field("kind"));
  if (!kind->is_string()) return fail(invalid_type(*kind, "variant identifier"));
  const auto& tag = kind->get_ref<const std::string&>();
  if (tag == "global") {
    // Only the array form is checked for surplus: in an object, a path beside the kind "global" is
    // ignored.
    if (value.is_array() && extra > 1) return fail("invalid length " + std::to_string(extra) + ", expected 0 elements");
    return Scope::global();
  }
  if (tag != "project") return fail(unknown_variant(tag, {"global", "project"}));
  // ["project", "/a", "x"] gives 3 here and is refused as length 2, the kind not being counted in
  // the message.
  if (value.is_array() && extra > 2)
    return fail("invalid length " + std::to_string(extra - 1) +
                ", expected struct variant Scope::Project with 1 element");
  if (!path) return fail(missing_field("path"));
  auto p = JsonReader<std::string>::read(*path);
  if (!p) return fail(p.error());
  return Scope::project(std::move(*p));
}

Result<Matcher> JsonReader<Matcher>::read(const Json& value) {
  if (!value.is_object() && !value.is_array()) return fail(invalid_type(value, "adjacently tagged enum Matcher"));
  auto fields = read_struct(value, "Matcher", {"type", "value"});
  if (!fields) return fail(fields.error());
  // The type is read before the value because it decides whether the value is a choice kind or a
  // text.
  const Json* type = fields->at(0);
  if (!type) return fail(missing_field("type"));
  auto index = mission::read_unit_enum(
      *type, "Matcher", {"action_exact", "action_prefix", "command_regex", "path_glob", "signature_kind"});
  if (!index) return fail(index.error());
  Matcher m;
  // The position in the list above is the enumerator's value, so the names must stay in the order
  // of MatcherType.
  m.type = static_cast<MatcherType>(*index);
  const Json* content = fields->at(1);
  if (!content) return fail(missing_field("value"));
  if (m.type == MatcherType::signature_kind) {
    auto kind = JsonReader<ChoiceKind>::read(*content);
    if (!kind) return fail(kind.error());
    m.kind = *kind;
  } else {
    auto text = JsonReader<std::string>::read(*content);
    if (!text) return fail(text.error());
    m.value = std::move(*text);
  }
  return m;
}

Result<Effect> JsonReader<Effect>::read(const Json& value) {
  auto i = mission::read_unit_enum(value, "Effect", {"allow", "deny", "ask"});
  if (!i) return fail(i.error());
  return static_cast<Effect>(*i);
}

Result<Origin> JsonReader<Origin>::read(const Json& value) {
  auto i = mission::read_unit_enum(value, "Origin", {"user", "learned_from_triage"});
  if (!i) return fail(i.error());
  return static_cast<Origin>(*i);
}

// The numbers passed to require, optional, get and at are positions in the list of names given to
// read_struct: inserting a name shifts the ones after it. The first field that fails ends the read
// with its error, so no half-filled policy comes out.
Result<Policy> JsonReader<Policy>::read(const Json& value) {
  auto f =
      read_struct(value, "Policy", {"id", "scope", "provider", "matcher", "effect", "created_at", "origin", "enabled"});
  if (!f) return fail(f.error());
  Policy p;
  auto id = f->require<std::string>(0);
  if (!id) return fail(id.error());
  p.id = std::move(*id);
  auto scope = f->require<Scope>(1);
  if (!scope) return fail(scope.error());
  p.scope = std::move(*scope);
  auto provider = f->optional<std::string>(2);
  if (!provider) return fail(provider.error());
  p.provider = std::move(*provider);
  auto matcher = f->require<Matcher>(3);
  if (!matcher) return fail(matcher.error());
  p.matcher = std::move(*matcher);
  auto effect = f->require<Effect>(4);
  if (!effect) return fail(effect.error());
  p.effect = *effect;
  // A missing time leaves 0, but one that is present and does not read as an integer fails the
  // whole policy.
  if (const Json* created = f->at(5)) {
    auto ms = JsonReader<std::int64_t>::read(*created);
    if (!ms) return fail(ms.error());
    p.created_at = *ms;
  }
  auto origin = f->get<Origin>(6, Origin::user);
  if (!origin) return fail(origin.error());
  p.origin = *origin;
  // A record that does not say whether it is enabled is in force.
  auto enabled = f->get<bool>(7, true);
  if (!enabled) return fail(enabled.error());
  p.enabled = *enabled;
  return p;
}

fs::path policies_path(const fs::path& config_dir) { return config_dir / "mc" / "policies.json"; }

std::vector<Policy> load_policies(const fs::path& config_dir) {
  return load_record_file<std::vector<Policy>>(policies_path(config_dir)).value_or(std::vector<Policy>{});
}

Status save_policies(const fs::path& config_dir, const std::vector<Policy>& policies) {
  // A file that no longer loads is kept aside first, so that replacing it loses nothing.
  auto saved = save_record_file<std::vector<Policy>>(policies_path(config_dir), Json(policies));
  if (!saved) std::cerr << "policies.json non enregistré : " << saved.error() << std::endl;
  return saved;
}

namespace {

// The text matchers on one summary, byte for byte.
bool text_matches(const Matcher& matcher, std::string_view summary) {
  switch (matcher.type) {
    case MatcherType::action_exact:
      return summary == matcher.value;
    case MatcherType::action_prefix:
      // An empty value is a prefix of every summary.
      return summary.starts_with(matcher.value);
    case MatcherType::command_regex:
      return mission::regex_search(matcher.value, summary);
    case MatcherType::path_glob:
      return mission::glob_search(matcher.value, summary);
    // subject_matches deals with this type before it comes here, since it has no text to compare.
    case MatcherType::signature_kind:
      return false;
  }
  return false;
}

// A path a command writes stays inside the project folder or the temporary folder (or names a
// device that keeps nothing). A relative path counts as inside only while no folder change in
// the line could have taken the command elsewhere.
bool writes_inside(const mission::ShellWord& target, std::string_view project, bool changes_folder) {
  // A target the shell has yet to expand has no known path, so it counts as outside.
  if (!target.literal() || target.tilde || target.substituted) return false;
  const std::string& t = target.text;
  if (t == "/dev/null" || t == "/dev/stdout" || t == "/dev/stderr") return true;
  // Folds the ".." steps by text alone, without reading the disk: "/work/app/../x" becomes
  // "/work/x" and is no longer under "/work/app".
  const fs::path path = fs::path(t).lexically_normal();
  auto under = [&](const fs::path& folder) {
    if (folder.empty() || !folder.is_absolute()) return false;
    const fs::path base = folder.lexically_normal();
    // Compares whole path components, not characters, so "/work/app2/f" is not under "/work/app".
    // A folder written with a trailing slash ends in an empty component, which matches nothing in
    // the path; the second test accepts that leftover.
    auto [b, p] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
    return b == base.end() || (std::next(b) == base.end() && b->empty());
  };
  if (path.is_absolute()) {
    // With the error code a failed lookup does not throw; the folder it returns is then left out
    // of the test. An empty project fails in under(), which leaves only the temporary folders.
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    return under(fs::path(std::string(project))) || under("/tmp") || (!ec && under(temp));
  }
  if (changes_folder) return false;
  // After normalising, a ".." that climbs out can only stand first: "a/../../b" becomes "../b" and
  // is refused, "a/../b" becomes "b" and is accepted.
  return path.empty() || *path.begin() != "..";
}

// Fills parts and plain_parts side by side, one entry per simple command at the same index, which
// subject_matches relies on. deny_forms has no such pairing: a command may add none, one or two
// forms, and it adds them whether it is plain or not, so that a deny rule still sees what a wide
// allow rule may not name.
void add_parts(PolicySubject& subject, const DetectedPrompt& prompt, const mission::ShellCommand& parsed,
               std::string_view project) {
  const std::string& tool = prompt.tool;
  const auto& all = parsed.commands;
  // One folder change anywhere in the line counts for all its commands, whatever their order.
  const bool changes_folder = std::ranges::any_of(all, [](const mission::SimpleCommand& c) {
    return c.program_name == "cd" || c.program_name == "pushd" || c.program_name == "popd";
  });
  subject.parts.reserve(all.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    const mission::SimpleCommand& c = all[k];
    subject.parts.push_back(tool + "(" + c.text + ")");
    // Run through a launcher (nice, npm exec ...), the program is not the word a prefix names.
    bool plain = !parsed.arithmetic && c.program == c.first_word;
    // The words are searched for "$((" as well, so that arithmetic left in a word's text also
    // rules the part out.
    for (const auto& w : c.words) plain = plain && !w.substituted && w.text.find("$((") == std::string::npos;
    // A redirection that only reads may name a file anywhere, but a substituted target rules the
    // part out in either direction.
    for (const auto& r : c.redirections) {
      plain = plain && !r.target.substituted;
      if (r.writes()) plain = plain && writes_inside(r.target, project, changes_folder);
    }
    // The command inside a substitution is a part of its own; the one holding it is not plain, as
    // its words depend on that command's output.
    for (const auto& other : all)
      if (other.parent == k && other.origin == mission::SimpleCommand::Origin::substitution) plain = false;
    subject.plain_parts.push_back(plain);
    // A deny rule reads the whole summary first: a part that is the summary is not read twice.
    if (subject.parts.back() != prompt.action_summary) subject.deny_forms.push_back(subject.parts.back());
    // "sudo /bin/rm -rf x" is also "rm -rf x" to a deny rule.
    if (c.program != mission::SimpleCommand::npos && c.program_end != mission::SimpleCommand::npos &&
        (c.program != 0 || c.words[c.program].text != c.program_name))
      subject.deny_forms.push_back(tool + "(" + c.program_name + c.text.substr(c.program_end) + ")");
  }
}

}  // namespace

bool is_bash_command(const DetectedPrompt& prompt) { return prompt.tool == "Bash" && !prompt.command.empty(); }

std::string command_unresolved(const DetectedPrompt& prompt, const mission::ShellCommand& parsed) {
  if (!is_bash_command(prompt)) return {};
  // Rows the screen may have wrapped or the command broken: its lines are not known.
  if (!prompt.command_unresolved.empty()) return prompt.command_unresolved;
  return parsed.reason();
}

std::string command_unresolved(const DetectedPrompt& prompt) {
  // Tested before the other overload does so again, so that a menu without a Bash command is not
  // parsed.
  if (!is_bash_command(prompt)) return {};
  return command_unresolved(prompt, mission::read_shell_command(prompt.command));
}

PolicySubject policy_subject(const DetectedPrompt& prompt, const mission::ShellCommand* parsed,
                             std::string_view project) {
  PolicySubject subject;
  subject.prompt = &prompt;
  // A tool's menu whose command could not be told apart: nothing in it is known to a rule.
  if (!prompt.tool.empty() && prompt.command.empty()) {
    subject.answerable = false;
    return subject;
  }
  // Any other menu keeps by_part false and is matched by its whole summary.
  if (!is_bash_command(prompt)) return subject;
  // Declared outside the block because parsed may point to it until add_parts has returned.
  mission::ShellCommand local;
  if (!parsed) {
    local = mission::read_shell_command(prompt.command);
    parsed = &local;
  }
  subject.by_part = true;
  subject.unresolved = command_unresolved(prompt, *parsed);
  // The parts are filled even when the command is unresolved, since deny rules read them all the
  // same.
  add_parts(subject, prompt, *parsed, project);
  return subject;
}

// Only deny has a path of its own for text matchers: ask is held to the same terms as allow, so a
// command that is not resolved gets no text match for either.
bool subject_matches(const Matcher& matcher, const PolicySubject& subject, Effect effect) {
  if (!subject.answerable) return false;
  const DetectedPrompt& prompt = *subject.prompt;
  if (matcher.type == MatcherType::signature_kind) {
    // What the command would run is not known: a rule that looks at no command approves nothing.
    if (effect == Effect::allow && !subject.unresolved.empty()) return false;
    // One choice of the kind is enough, wherever it stands in the menu.
    return std::ranges::any_of(prompt.choices, [&](const PromptChoice& c) { return c.kind == matcher.kind; });
  }
  if (!subject.by_part) return text_matches(matcher, prompt.action_summary);
  // Stands before the unresolved test on purpose: doubt about a command must not switch a deny
  // rule off.
  if (effect == Effect::deny) {
    if (text_matches(matcher, prompt.action_summary)) return true;
    return std::ranges::any_of(subject.deny_forms, [&](const std::string& f) { return text_matches(matcher, f); });
  }
  if (!subject.unresolved.empty()) return false;
  // An exact rule names the whole command as it stands, so plain_parts is not consulted for it.
  if (matcher.type == MatcherType::action_exact) return text_matches(matcher, prompt.action_summary);
  // A command with no simple command in it (only a comment) is approved by an exact rule alone.
  if (subject.parts.empty()) return false;
  // For "npm test && git push" the parts are "Bash(npm test)" and "Bash(git push)". The prefix
  // "Bash(npm" covers the first and not the second, so it does not approve the line, whereas a
  // deny rule with the prefix "Bash(git" holds through the second alone.
  for (std::size_t k = 0; k < subject.parts.size(); ++k)
    if (!subject.plain_parts[k] || !text_matches(matcher, subject.parts[k])) return false;
  return true;
}

// No project is passed on, so a command that writes to an absolute path counts as inside only in
// the temporary folders or on the accepted devices.
bool matcher_matches(const Matcher& matcher, const DetectedPrompt& prompt) {
  return subject_matches(matcher, policy_subject(prompt), Effect::allow);
}

// Ranges from 0 to 6. The bonuses can make up for a weak matcher: a global action_exact scores 3,
// and so does a signature_kind with a project and a provider (0 + 2 + 1).
int policy_score(const Policy& policy) {
  return matcher_weight(policy.matcher.type) + (policy.scope.kind == Scope::Kind::project ? 2 : 0) +
         (policy.provider ? 1 : 0);
}

std::optional<Policy> find_policy_match(const std::vector<Policy>& policies, const PolicySubject& subject,
                                        const std::string& provider, const std::string& project, Effect effect) {
  if (!subject.answerable) return std::nullopt;
  const Policy* best = nullptr;
  // Below the lowest possible score, so that a match scoring 0 is still taken.
  int best_score = -1;
  for (const auto& p : policies) {
    if (!p.enabled || p.effect != effect) continue;
    // The paths are compared as strings: a policy for a folder does not reach its subfolders, nor
    // the same folder spelled otherwise.
    if (p.scope.kind == Scope::Kind::project && p.scope.path != project) continue;
    if (p.provider && *p.provider != provider) continue;
    // Cheaper tests first: a pattern is only looked at for a policy that could apply.
    if (!subject_matches(p.matcher, subject, effect)) continue;
    int score = policy_score(p);
    // Equality replaces the earlier find, which is what gives a tie to the later policy.
    if (score >= best_score) {
      best = &p;
      best_score = score;
    }
  }
  if (!best) return std::nullopt;
  // Returns a copy, as best points into the caller's list.
  return *best;
}

std::optional<Policy> find_policy_match(const std::vector<Policy>& policies, const DetectedPrompt& prompt,
                                        const std::string& provider, const std::string& project, Effect effect) {
  // Parses the command on each call; a caller that searches for several effects does better to
  // build the subject once and use the other overload.
  return find_policy_match(policies, policy_subject(prompt, nullptr, project), provider, project, effect);
}

// A glob is checked in its translated form. The remaining types hold no pattern and pass.
Status validate_policy_pattern(const Policy& policy) {
  std::string pattern;
  if (policy.matcher.type == MatcherType::command_regex)
    pattern = policy.matcher.value;
  else if (policy.matcher.type == MatcherType::path_glob)
    pattern = mission::glob_to_regex(policy.matcher.value);
  else
    return {};
  auto ok = mission::check_regex(pattern);
  if (!ok) return fail("expression régulière invalide : " + ok.error());
  return {};
}

// The id is free only in the list as passed: unless the new policy is added before the list's lock
// is let go, two calls in the same millisecond can return the same id.
std::string unique_policy_id(const std::vector<Policy>& policies, std::int64_t ms) {
  const std::string base = "p" + std::to_string(ms);
  auto taken = [&](const std::string& id) {
    return std::ranges::any_of(policies, [&](const Policy& p) { return p.id == id; });
  };
  std::string id = base;
  for (int n = 2; taken(id); ++n) id = base + "-" + std::to_string(n);
  return id;
}

}  // namespace varnolt
