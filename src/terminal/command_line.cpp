#include "terminal/command_line.hpp"

#include <algorithm>

#include "sys/utf8.hpp"
#include "terminal/provider.hpp"
#include "terminal/provider_forms.hpp"

namespace varnolt {
namespace {

std::vector<std::string> split_lines_raw(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

std::vector<std::string> read_items(const Json& value) {
  if (value.is_string()) return split_option_lines(value.get_ref<const std::string&>());
  if (value.is_array()) return collect_option_strings(value);
  return {};
}

// The trimmed text of a text or enum value, or nothing. An enum takes only a choice of its form:
// a value stored by an older form, which the program may no longer accept, is left off.
std::string field_text(const FieldSpec& field, const Json& value) {
  if (!value.is_string()) return {};
  std::string trimmed = trim_whitespace(value.get_ref<const std::string&>());
  if (field.kind == "enum" &&
      std::none_of(field.options.begin(), field.options.end(), [&](const OptionSpec& o) { return o.value == trimmed; }))
    return {};
  return trimmed;
}

void add_text_field(const FieldSpec& field, const Json* value, std::vector<std::string>& args, EnvPairs& env) {
  std::string text = value ? field_text(field, *value) : std::string();
  if (text.empty()) text = field.empty_value;
  if (text.empty()) return;
  if (field.emit == "env") {
    env.emplace_back(field.flag, std::move(text));
  } else if (field.emit == "equals") {
    args.push_back(field.flag + "=" + text);
  } else {
    args.push_back(field.flag);
    args.push_back(std::move(text));
  }
}

// A toggle's arguments, flag by flag (a flag with the words after it that are no flags): a flag
// the line already has, set by the user through its own field, is left as the user set it.
void add_toggle_args(const FieldSpec& field, std::vector<std::string>& args) {
  const auto& words = field.on_args;
  for (std::size_t i = 0; i < words.size();) {
    std::size_t end = i + 1;
    while (end < words.size() && !words[end].starts_with("-")) ++end;
    if (std::find(args.begin(), args.end(), words[i]) == args.end())
      args.insert(args.end(), words.begin() + static_cast<std::ptrdiff_t>(i),
                  words.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;
  }
}

void add_list_field(const FieldSpec& field, const Json& value, std::vector<std::string>& args) {
  auto items = read_items(value);
  if (items.empty()) return;
  if (field.emit == "comma") {
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) joined += (i ? "," : "") + items[i];
    args.push_back(field.flag);
    args.push_back(std::move(joined));
    return;
  }
  for (auto& item : items) {
    args.push_back(field.flag);
    args.push_back(std::move(item));
  }
}

void add_keyval_field(const Json& value, EnvPairs& env) {
  if (value.is_string()) {
    for (const auto& line : split_lines_raw(value.get_ref<const std::string&>())) {
      std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string name = trim_whitespace(std::string_view(line).substr(0, eq));
      if (name.empty()) continue;
      env.emplace_back(name, trim_whitespace(std::string_view(line).substr(eq + 1)));
    }
  } else if (value.is_object()) {
    // Member names in ascending byte order, whatever the stored order.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (auto it = value.begin(); it != value.end(); ++it)
      if (it.value().is_string()) pairs.emplace_back(it.key(), it.value().get<std::string>());
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& p : pairs) env.push_back(std::move(p));
  }
}

bool contains(const std::vector<std::string>& args, std::string_view word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}

// The row's override: with its flag on the line, the options it stands above leave the line.
void apply_override(const ProviderRow& row, std::vector<std::string>& args) {
  if (row.override_flag.empty() || !contains(args, row.override_flag)) return;
  for (std::string_view flag : row.overridden)
    if (!flag.empty()) remove_flag_with_value(args, flag);
  if (row.overridden_alone.empty()) return;
  if (auto it = std::find(args.begin(), args.end(), row.overridden_alone); it != args.end()) args.erase(it);
}

void add_resume_args(const ProviderRow& row, const std::optional<std::string>& session_uuid, bool resume,
                     std::vector<std::string>& args) {
  if (row.names_conversation) {
    if (!session_uuid) return;
    args.push_back(resume ? "--resume" : "--session-id");
    args.push_back(*session_uuid);
  } else if (resume) {
    for (std::string_view word : row.resume_last)
      if (!word.empty()) args.emplace_back(word);
  }
}

}  // namespace

std::vector<std::string> split_option_lines(std::string_view text) {
  std::vector<std::string> items;
  for (const auto& line : split_lines_raw(text)) {
    std::string trimmed = trim_whitespace(line);
    if (!trimmed.empty()) items.push_back(std::move(trimmed));
  }
  return items;
}

std::vector<std::string> collect_option_strings(const Json& array) {
  std::vector<std::string> items;
  if (!array.is_array()) return items;
  for (const auto& element : array) {
    if (!element.is_string()) continue;
    std::string trimmed = trim_whitespace(element.get_ref<const std::string&>());
    if (!trimmed.empty()) items.push_back(std::move(trimmed));
  }
  return items;
}

void remove_flag_with_value(std::vector<std::string>& args, std::string_view flag) {
  auto it = std::find(args.begin(), args.end(), flag);
  if (it == args.end()) return;
  auto last = std::next(it) == args.end() ? std::next(it) : std::next(it, 2);
  args.erase(it, last);
}

void build_provider_args(std::string_view provider, const ProviderSettings& stored, std::vector<std::string>& args,
                         EnvPairs& env) {
  auto known = parse_provider(provider);
  if (!known) return;
  const ProviderRow& row = provider_row(*known);
  for (const FieldSpec& field : row.form()) {
    auto found = stored.is_object() ? stored.find(field.key) : stored.end();
    const Json* value = found == stored.end() ? nullptr : &*found;
    if (field.kind == "text" || field.kind == "enum") {
      add_text_field(field, value, args, env);
    } else if (!value) {
      continue;
    } else if (field.kind == "list") {
      add_list_field(field, *value, args);
    } else if (field.kind == "args") {
      for (auto& item : read_items(*value)) args.push_back(std::move(item));
    } else if (field.kind == "keyval") {
      add_keyval_field(*value, env);
    } else if (field.kind == "toggle") {
      if (!(value->is_boolean() && value->get<bool>())) continue;
      add_toggle_args(field, args);
      if (field.on_env) env.push_back(*field.on_env);
    }
  }
  apply_override(row, args);
}

std::string shell_quote(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::vector<std::string> quote_words(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const auto& w : words) out.push_back(shell_quote(w));
  return out;
}

// A name the environment can carry and no program reads as anything else: a letter or "_",
// then letters, digits and "_". A name starting with "-" would be an option of `env` in the WSL
// line ("--split-string=..." runs a command), one holding "=" would set another variable.
bool is_environment_name(std::string_view name) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (name.empty() || !letter(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

Result<PtyCommand> build_agent_command(std::string_view provider, const std::optional<std::string>& distro,
                                       const std::string& cwd, const std::optional<std::string>& session_uuid,
                                       bool resume, const std::optional<ProviderSettings>& stored) {
  auto known = parse_provider(provider);
  if (!known) return fail(known.error());

  std::vector<std::string> args{std::string(provider)};
  EnvPairs env;
  add_resume_args(provider_row(*known), session_uuid, resume, args);
  // Also with nothing stored: a field's value for its default may be due.
  build_provider_args(provider, stored ? *stored : Json::object(), args, env);
  for (const auto& [name, value] : env)
    if (!is_environment_name(name)) return fail(kInvalidEnvironmentName + name);

  PtyCommand command;
  if (!distro) {
    command.program = args.front();
    command.args.assign(args.begin() + 1, args.end());
    command.cwd = cwd;
    command.env = std::move(env);
    return command;
  }

  std::vector<std::string> words;
  if (!env.empty()) {
    words.push_back("env");
    for (const auto& [name, value] : env) words.push_back(std::string(name).append("=").append(value));
  }
  words.insert(words.end(), args.begin(), args.end());
  std::string line;
  for (const auto& quoted : quote_words(words)) line += (line.empty() ? "" : " ") + quoted;
  // --exec hands bash its line untouched; "--" would first pass the whole command line through
  // the distribution's default shell, which expands $(...) and backticks inside the quotes.
  command.program = "wsl.exe";
  command.args = {"-d", *distro, "--cd", cwd, "--exec", "bash", "-lic", std::move(line)};
  return command;
}

PtyCommand build_shell_command(const std::optional<std::string>& distro, const std::string& cwd,
                               const std::string& login_shell) {
  PtyCommand command;
  if (!distro) {
    command.program = login_shell;
    command.cwd = cwd;
    return command;
  }
  command.program = "wsl.exe";
  command.args = {"-d", *distro, "--cd", cwd, "--", "bash", "-li"};
  return command;
}

}  // namespace varnolt
