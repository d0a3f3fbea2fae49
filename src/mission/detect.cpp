#include "mission/detect.hpp"

#include <array>

#include "mission/json_fields.hpp"
#include "mission/text.hpp"

namespace varnolt {
namespace {

using mission::contains;
using mission::lower_unicode;
using mission::next_code_point;
using mission::trim_white_space;

constexpr std::size_t kWindowLines = 16;
constexpr std::size_t kQuestionReach = 8;

bool is_frame_char(char32_t c) {
  switch (c) {
    case 0x20: case 0x2500: case 0x2501: case 0x2502: case 0x2503: case 0x250C: case 0x2510:
    case 0x2514: case 0x2518: case 0x251C: case 0x2524: case 0x252C: case 0x2534: case 0x253C:
    case 0x2550: case 0x2551: case 0x256D: case 0x256E: case 0x256F: case 0x2570:
      return true;
    default:
      return false;
  }
}

constexpr std::array<std::string_view, 5> kQuestionPhrases = {
    "do you want to proceed?", "do you want to make this edit", "do you want to create",
    "do you trust the files in this folder", "trust the files in this folder"};

bool is_question(std::string_view cleaned) {
  std::string_view text = trim_white_space(cleaned);
  if (text.size() >= 5 && text.ends_with('?')) return true;
  std::string lower = lower_unicode(text);
  for (auto phrase : kQuestionPhrases)
    if (contains(lower, phrase)) return true;
  return false;
}

bool is_error_line(std::string_view cleaned) {
  return contains(cleaned, "panicked") || cleaned.starts_with("Error:") || contains(cleaned, "fatal:");
}

// The top edge of a menu's frame: a corner line, or a rule drawn right across.
bool is_frame_top(std::string_view raw, std::string_view cleaned) {
  std::string_view t = mission::trim_leading_white_space(raw);
  if (t.starts_with("╭") || t.starts_with("┌")) return true;
  if (!cleaned.empty()) return false;
  return t.starts_with("─") || t.starts_with("━") || t.starts_with("═");
}

}  // namespace

std::string_view choice_kind_name(ChoiceKind kind) {
  switch (kind) {
    case ChoiceKind::approve: return "approve";
    case ChoiceKind::approve_always: return "approve_always";
    case ChoiceKind::reject: return "reject";
    case ChoiceKind::other: return "other";
  }
  return "other";
}

std::string_view agent_state_name(AgentState state) {
  switch (state) {
    case AgentState::working: return "working";
    case AgentState::waiting_confirmation: return "waiting_confirmation";
    case AgentState::waiting_input: return "waiting_input";
    case AgentState::idle: return "idle";
    case AgentState::error: return "error";
  }
  return "working";
}

// The byte length of the frame character that starts at p (a blank or one of the 19 box-drawing
// characters, all three bytes long in UTF-8), or 0. Frames are padded with long runs of blanks,
// so this is a byte test rather than a decode.
static std::size_t frame_char_at(std::string_view text, std::size_t pos) {
  if (text[pos] == ' ') return 1;
  if (pos + 3 > text.size() || static_cast<unsigned char>(text[pos]) != 0xE2) return 0;
  const auto b1 = static_cast<unsigned char>(text[pos + 1]);
  const auto b2 = static_cast<unsigned char>(text[pos + 2]);
  if (b1 != 0x94 && b1 != 0x95) return 0;
  return is_frame_char(0x2000 + ((b1 & 0x3F) << 6) + (b2 & 0x3F)) ? 3 : 0;
}

std::string_view clean_screen_line(std::string_view line) {
  line = trim_white_space(line);
  for (;;) {
    bool changed = false;
    while (!line.empty()) {
      std::size_t n = frame_char_at(line, 0);
      if (n == 0) break;
      line.remove_prefix(n);
      changed = true;
    }
    while (!line.empty()) {
      std::size_t n = 0;
      if (line.back() == ' ')
        n = 1;
      else if (line.size() >= 3 && frame_char_at(line, line.size() - 3) == 3)
        n = 3;
      if (n == 0) break;
      line.remove_suffix(n);
      changed = true;
    }
    if (!changed) return line;
  }
}

std::optional<ParsedChoiceLine> parse_choice_line(std::string_view line) {
  line = mission::trim_leading_white_space(line);
  ParsedChoiceLine out;
  out.marked = line.starts_with("❯") || line.starts_with(">");
  for (;;) {
    if (line.starts_with(' ') || line.starts_with('>')) {
      line.remove_prefix(1);
    } else if (line.starts_with("❯")) {
      line.remove_prefix(std::string_view("❯").size());
    } else {
      break;
    }
  }
  std::size_t point = line.find('.');
  if (point == std::string_view::npos || point == 0) return std::nullopt;
  for (std::size_t i = 0; i < point; ++i)
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
  std::string_view label = trim_white_space(line.substr(point + 1));
  if (label.empty()) return std::nullopt;
  out.key = std::string(line.substr(0, point));
  out.label = std::string(label);
  return out;
}

ChoiceKind choice_kind_of_label(std::string_view label) {
  std::string lower = lower_unicode(label);
  if (contains(lower, "don't ask again") || contains(lower, "dont ask again")) return ChoiceKind::approve_always;
  if (lower.starts_with("yes")) return ChoiceKind::approve;
  if (lower.starts_with("no")) return ChoiceKind::reject;
  return ChoiceKind::other;
}

bool is_generic_question(std::string_view question) {
  std::string lower = lower_unicode(trim_white_space(question));
  std::string_view t = lower;
  while (!t.empty() && t.back() == '?') t.remove_suffix(1);
  t = trim_white_space(t);
  for (auto phrase : kQuestionPhrases) {
    if (phrase.ends_with('?')) phrase.remove_suffix(1);
    if (t == phrase) return true;
  }
  return false;
}

const PromptChoice* DetectedPrompt::approve_choice() const {
  for (const auto& c : choices)
    if (c.kind == ChoiceKind::approve) return &c;
  if (default_index < choices.size()) return &choices[default_index];
  return nullptr;
}

const PromptChoice* DetectedPrompt::reject_choice() const {
  for (const auto& c : choices)
    if (c.kind == ChoiceKind::reject) return &c;
  // Falling back to the last choice must never turn a rejection into an approval.
  if (!choices.empty() && choices.back().kind != ChoiceKind::approve &&
      choices.back().kind != ChoiceKind::approve_always)
    return &choices.back();
  return nullptr;
}

std::string DetectedPrompt::approve_key() const {
  const PromptChoice* c = approve_choice();
  return c ? c->key : std::string();
}

std::string DetectedPrompt::reject_key() const {
  const PromptChoice* c = reject_choice();
  return c ? c->key : std::string();
}

Detection ClaudePromptDetector::detect(const std::vector<std::string>& lines) const {
  const std::size_t start = lines.size() > kWindowLines ? lines.size() - kWindowLines : 0;
  const std::size_t n = lines.size() - start;
  std::array<std::string_view, kWindowLines> window;
  bool error = false;
  for (std::size_t i = 0; i < n; ++i) {
    window[i] = clean_screen_line(lines[start + i]);
    if (!error && is_error_line(window[i])) error = true;
  }
  const Detection nothing{std::nullopt, error ? AgentState::error : AgentState::working};

  std::array<std::optional<ParsedChoiceLine>, kWindowLines> parsed;
  std::size_t first = n;
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    parsed[i] = parse_choice_line(window[i]);
    if (!parsed[i]) continue;
    if (first == n) first = i;
    ++count;
  }
  if (count < 2) return nothing;

  std::size_t question = n;
  for (std::size_t d = 1; d <= kQuestionReach && d <= first; ++d) {
    if (is_question(window[first - d])) {
      question = first - d;
      break;
    }
  }
  if (question == n) return nothing;

  DetectedPrompt prompt;
  prompt.choices.reserve(count);
  for (std::size_t i = first; i < n; ++i) {
    if (!parsed[i]) continue;
    if (parsed[i]->marked) prompt.default_index = prompt.choices.size();
    prompt.choices.push_back({parsed[i]->key, parsed[i]->label, choice_kind_of_label(parsed[i]->label)});
  }
  prompt.prompt_excerpt = std::string(trim_white_space(window[question]));
  prompt.action_summary = prompt.prompt_excerpt;
  for (std::size_t i = question + 1; i < first; ++i) {
    std::string_view t = trim_white_space(window[i]);
    if (!t.empty()) {
      prompt.action_summary = std::string(t);
      break;
    }
  }
  prompt.signature_id = std::string(kClaudeSignatureId);

  // The block above the question, read on the whole screen (it may start above the window).
  const std::size_t q = start + question;
  std::string block;
  std::vector<std::string_view> above;
  for (std::size_t d = 1; d <= kQuestionReach && d <= q; ++d) {
    const std::string& raw = lines[q - d];
    std::string_view cleaned = clean_screen_line(raw);
    if (is_frame_top(raw, cleaned)) break;
    above.push_back(trim_white_space(cleaned));
  }
  for (auto it = above.rbegin(); it != above.rend(); ++it) {
    if (it->empty()) continue;
    if (!block.empty()) block += ' ';
    block += *it;
    prompt.context_above_lines.emplace_back(*it);
  }
  prompt.context_above = std::move(block);

  return {std::move(prompt), AgentState::waiting_confirmation};
}

const PromptDetector& detector_for_provider(std::string_view provider) {
  static const ClaudePromptDetector claude;
  static const NullPromptDetector null_detector;
  if (provider == "claude") return claude;
  return null_detector;
}

void to_json(Json& out, ChoiceKind kind) { out = std::string(choice_kind_name(kind)); }
void to_json(Json& out, AgentState state) { out = std::string(agent_state_name(state)); }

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
}

Result<ChoiceKind> JsonReader<ChoiceKind>::read(const Json& value) {
  auto i = mission::read_unit_enum(value, "ChoiceKind", {"approve", "approve_always", "reject", "other"});
  if (!i) return fail(i.error());
  return static_cast<ChoiceKind>(*i);
}

}  // namespace varnolt
