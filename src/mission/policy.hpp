// The rules by which mission control answers a menu without asking: the Policy record and its
// JSON forms, the shared list in AppState, the file mc/policies.json (replaced atomically; a file
// that fails to load is kept aside), and the search for the most specific matching policy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mission/prompt.hpp"
#include "mission/shell/command.hpp"
#include "sys/locked.hpp"

namespace varnolt {

struct Scope {
  enum class Kind { global, project };
  Kind kind = Kind::global;
  std::string path;  // only for Kind::project

  static Scope global() { return {}; }
  static Scope project(std::string path) { return {Kind::project, std::move(path)}; }
  bool operator==(const Scope&) const = default;
};

enum class MatcherType { action_exact, action_prefix, command_regex, path_glob, signature_kind };

struct Matcher {
  MatcherType type = MatcherType::action_exact;
  std::string value;                      // every type but signature_kind
  ChoiceKind kind = ChoiceKind::approve;  // signature_kind only
  bool operator==(const Matcher& other) const {
    if (type != other.type) return false;
    return type == MatcherType::signature_kind ? kind == other.kind : value == other.value;
  }
};

enum class Effect { allow, deny, ask };
enum class Origin { user, learned_from_triage };

struct Policy {
  std::string id;
  Scope scope;
  std::optional<std::string> provider;
  Matcher matcher;
  Effect effect = Effect::allow;
  std::int64_t created_at = 0;
  Origin origin = Origin::user;
  bool enabled = true;
  bool operator==(const Policy&) const = default;
};

// The policies member of AppState: the list in file order (a tie goes to the later policy).
using PolicyStore = Locked<std::vector<Policy>>;

std::string_view matcher_type_name(MatcherType type);
std::string_view effect_name(Effect effect);

void to_json(Json& out, const Scope& scope);
void to_json(Json& out, const Matcher& matcher);
void to_json(Json& out, Effect effect);
void to_json(Json& out, Origin origin);
void to_json(Json& out, const Policy& policy);

template <>
struct JsonReader<Scope> {
  static Result<Scope> read(const Json& value);
};
template <>
struct JsonReader<Matcher> {
  static Result<Matcher> read(const Json& value);
};
template <>
struct JsonReader<Effect> {
  static Result<Effect> read(const Json& value);
};
template <>
struct JsonReader<Origin> {
  static Result<Origin> read(const Json& value);
};
template <>
struct JsonReader<Policy> {
  static Result<Policy> read(const Json& value);
};

std::filesystem::path policies_path(const std::filesystem::path& config_dir);

// The list of mc/policies.json; empty when the file is missing or invalid. Writes nothing.
std::vector<Policy> load_policies(const std::filesystem::path& config_dir);

// Replaces mc/policies.json atomically (folder created); a file there that does not load is first
// kept aside as policies.json.bad-<ms>. Callers ignore the error; it is returned for tests and
// printed on standard error.
Status save_policies(const std::filesystem::path& config_dir, const std::vector<Policy>& policies);

// A Bash menu whose command was told apart: what the rules, the hard-deny list and learning read
// as the shell reads it.
bool is_bash_command(const DetectedPrompt& prompt);

// A menu as the policies read it. For a Bash command each of its simple commands is a summary of
// its own, "Bash(<simple command>)" (see mission/shell/command.hpp): an allow rule holds only when
// the command is resolved as bash will run it and the rule matches every one of them (an exact
// rule: when it equals the whole summary); a rule wider than exact names no command holding a
// substitution or arithmetic, nor one writing a file outside the project folder and the temporary
// folder. A deny rule holds when it matches the whole summary or any one of them, each also read
// with its launchers and its program's folder taken off ("sudo /bin/rm -rf x" as
// "Bash(rm -rf x)"), resolved or not. A menu whose command cannot be told apart ("Bash(?)") is
// answered by no rule. Other menus are read by their whole summary. It points into the prompt,
// which must outlive it.
struct PolicySubject {
  const DetectedPrompt* prompt = nullptr;
  bool answerable = true;
  bool by_part = false;
  std::string unresolved;  // why the command is not known as bash will run it: no rule approves it
  std::vector<std::string> parts;
  std::vector<bool> plain_parts;  // per part: a rule wider than exact may name it
  // The parts but the one that is the whole summary, and those with their launchers taken off.
  std::vector<std::string> deny_forms;
};

// `parsed`: the menu's command already read (decide_auto reads it once); read here when null.
// `project`: the agent's project folder, inside which a wide rule's command may write.
PolicySubject policy_subject(const DetectedPrompt& prompt, const mission::ShellCommand* parsed = nullptr,
                             std::string_view project = {});

// Why the menu's Bash command is not known as bash will run it, in a few words ("programme nommé
// par une expansion"); empty when it is known, or when the menu holds no Bash command. Every
// reason not to trust the command (the reader's, or how it was read off the screen) joins here.
std::string command_unresolved(const DetectedPrompt& prompt, const mission::ShellCommand& parsed);
std::string command_unresolved(const DetectedPrompt& prompt);

// Whether the matcher holds for the menu when looked up for `effect` (see PolicySubject).
bool subject_matches(const Matcher& matcher, const PolicySubject& subject, Effect effect);

// Whether an allow policy with this matcher would approve the menu.
bool matcher_matches(const Matcher& matcher, const DetectedPrompt& prompt);

// The best enabled policy of the wanted effect whose scope, provider and matcher hold, by score
// (matcher weight, +2 project scope, +1 provider); among equal scores the later one.
std::optional<Policy> find_policy_match(const std::vector<Policy>& policies, const PolicySubject& subject,
                                        const std::string& provider, const std::string& project, Effect effect);
std::optional<Policy> find_policy_match(const std::vector<Policy>& policies, const DetectedPrompt& prompt,
                                        const std::string& provider, const std::string& project, Effect effect);
int policy_score(const Policy& policy);

// Ok, or a French reason why the policy's pattern (command_regex, or path_glob once translated)
// does not compile. The policy commands refuse such a policy, so that a deny rule never silently
// stops matching.
Status validate_policy_pattern(const Policy& policy);

// "p" + milliseconds, with "-2", "-3" ... added while another policy of the list has that id.
std::string unique_policy_id(const std::vector<Policy>& policies, std::int64_t ms);

}  // namespace varnolt
