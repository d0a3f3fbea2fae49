/*
 * Gives the menu records their names and JSON forms, and finds the choice that approves or refuses
 * a menu. The two key methods build on the two choice methods, so what counts as an approval or a
 * refusal is decided in one place each.
 */
#include "mission/prompt.hpp"

#include "mission/json_fields.hpp"

namespace varnolt {

std::string_view choice_kind_name(ChoiceKind kind) {
  switch (kind) {
    case ChoiceKind::approve:
      return "approve";
    case ChoiceKind::approve_always:
      return "approve_always";
    case ChoiceKind::reject:
      return "reject";
    case ChoiceKind::other:
      return "other";
  }
  return "other";
}

// The pointer leads into choices and holds only while that vector is unchanged.
const PromptChoice* DetectedPrompt::approve_choice() const {
  for (const auto& c : choices)
    if (c.kind == ChoiceKind::approve) return &c;
  // The fallback does not look at the kind: with approve_always at 0, reject at 1 and
  // default_index 0, it returns the approve_always choice. An index past the end, or an empty
  // menu, gives null.
  if (default_index < choices.size()) return &choices[default_index];
  return nullptr;
}

const PromptChoice* DetectedPrompt::reject_choice() const {
  // Only a refusal refuses: a menu without one (Esc refuses there) has nothing to type.
  for (const auto& c : choices)
    if (c.kind == ChoiceKind::reject) return &c;
  return nullptr;
}

// An empty key means that there is no choice to type.
std::string DetectedPrompt::approve_key() const {
  const PromptChoice* c = approve_choice();
  return c ? c->key : std::string();
}

std::string DetectedPrompt::reject_key() const {
  const PromptChoice* c = reject_choice();
  return c ? c->key : std::string();
}

std::string_view dialog_kind_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::permission:
      return "permission";
    case DialogKind::plan:
      return "plan";
    case DialogKind::trust:
      return "trust";
    case DialogKind::question:
      return "question";
    case DialogKind::unknown:
      return "unknown";
  }
  return "unknown";
}

void to_json(Json& out, ChoiceKind kind) { out = std::string(choice_kind_name(kind)); }

void to_json(Json& out, const PromptChoice& choice) {
  out = Json::object();
  out["key"] = choice.key;
  out["label"] = choice.label;
  out["kind"] = choice.kind;
}

void to_json(Json& out, const DetectedPrompt& prompt) {
  out = Json::object();
  out["prompt_excerpt"] = prompt.prompt_excerpt;
  out["action_summary"] = prompt.action_summary;
  out["choices"] = prompt.choices;
  out["default_index"] = prompt.default_index;
  out["signature_id"] = prompt.signature_id;
  out["context_above"] = prompt.context_above;
  out["question"] = prompt.question;
  // DialogKind has no to_json here, so its name is written explicitly.
  out["dialog"] = std::string(dialog_kind_name(prompt.dialog));
  out["tool"] = prompt.tool;
  out["command"] = prompt.command;
  out["release"] = prompt.release;
  out["release_checked"] = prompt.release_checked;
  out["dialog_known"] = prompt.dialog_known;
  out["command_unresolved"] = prompt.command_unresolved;
}

// The names follow the order of the enumerators, as the position is cast back, and must equal
// those of choice_kind_name for a written kind to read back.
Result<ChoiceKind> JsonReader<ChoiceKind>::read(const Json& value) {
  auto i = mission::read_unit_enum(value, "ChoiceKind", {"approve", "approve_always", "reject", "other"});
  if (!i) return fail(i.error());
  return static_cast<ChoiceKind>(*i);
}

}  // namespace varnolt
