// The built-in option form of every agent provider: which command-line options the settings
// dialog offers, how a stored value becomes arguments or environment, and which options weaken
// the agent's safety. Constant data; sent to the page and read by the command-line builder. Each
// program's row (terminal/provider.hpp) names its form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sys/json.hpp"

namespace varnolt {

struct OptionSpec {
  std::string value;
  std::string label;
  bool dangerous = false;
};

struct FieldSpec {
  std::string key;
  std::string label;
  std::string help;
  std::string kind;  // "text", "enum", "list", "args", "keyval" or "toggle"
  bool dangerous = false;
  std::string flag;
  // "space", "repeat", "comma", "equals", or "env": the value becomes the environment variable
  // named by flag, for a program that reads the setting only there.
  std::string emit = "space";
  std::string placeholder;
  std::vector<OptionSpec> options;
  std::vector<std::string> on_args;
  std::optional<std::pair<std::string, std::string>> on_env;
  // The value passed when the field is left on its default; not sent to the page. Set where the
  // program's own default is not the form's safe choice.
  std::string empty_value;
};

struct ProviderSpec {
  std::string provider;
  std::string label;
  std::vector<FieldSpec> fields;
};

void to_json(Json& out, const OptionSpec& option);
void to_json(Json& out, const FieldSpec& field);
void to_json(Json& out, const ProviderSpec& spec);

// The form of a provider id, in display order; empty for an id that is no provider. A fresh list
// on every call.
std::vector<FieldSpec> provider_fields(std::string_view provider);

// The label of a provider's settings tab, from its row; "?" for any other id.
std::string provider_label(std::string_view provider);

// The forms, one per program, each a fresh list.
std::vector<FieldSpec> claude_form();
std::vector<FieldSpec> codex_form();
std::vector<FieldSpec> opencode_form();
std::vector<FieldSpec> gemini_form();
std::vector<FieldSpec> vibe_form();

// The forms of the given ids, each with its label; provider_specs answers those of every row.
std::vector<ProviderSpec> provider_specs(const std::vector<std::string>& ids);

}  // namespace varnolt
