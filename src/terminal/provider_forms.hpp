// The built-in option form of every agent provider: which command-line options the settings
// dialog offers, how a stored value becomes arguments or environment, and which options weaken
// the agent's safety. Constant data; sent to the page and read by the command-line builder.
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

// "Claude", "Codex", "OpenCode", "Gemini", "Vibe"; "?" for any other id.
std::string provider_label(std::string_view provider);

// The order of the settings dialog's tabs, which the provider_specs command answers in.
inline constexpr std::string_view kSpecOrder[] = {"claude", "codex", "opencode", "gemini", "vibe"};

std::vector<ProviderSpec> provider_specs(const std::vector<std::string>& ids);

}  // namespace varnolt
