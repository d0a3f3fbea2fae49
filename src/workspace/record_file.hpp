// Our own JSON files in the configuration folder: read strictly (valid UTF-8, one JSON value with
// white space around it and nothing else, then the record's reader), written pretty with a
// two-space indent and no final newline through the atomic write, folders created. A file that
// exists but no longer loads is kept aside before a save replaces it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "ipc/json_reader.hpp"
#include "sys/json.hpp"
#include "sys/result.hpp"

namespace varnolt {

// The JSON value of a file's text: valid UTF-8, no byte order mark, one value, white space only
// around it.
Result<Json> parse_file_text(std::string_view text);

// The file's record, or none when it is absent, unreadable or invalid in any way.
template <class T>
std::optional<T> load_record_file(const std::filesystem::path& path);

// The text a file holds for value: pretty, two spaces, no final newline. Fails (instead of
// writing a stand-in) when the value cannot be written as JSON.
Result<std::string> file_text_of(const Json& value);

// Writes value to path as file_text_of gives it, creating the missing folders. When a file is
// there that can be read but does not load by `loads`, it is kept aside first; if that copy
// cannot be made, nothing is written and the copy's error is returned.
Status save_record_file(const std::filesystem::path& path, const Json& value,
                        const std::function<bool(std::string_view text)>& loads);

template <class T>
Status save_record_file(const std::filesystem::path& path, const Json& value);

// --- implementation of the templates

template <class T>
Result<T> parse_record_text(std::string_view text) {
  auto json = parse_file_text(text);
  if (!json) return fail(json.error());
  return JsonReader<T>::read(*json);
}

std::optional<std::string> read_record_text(const std::filesystem::path& path);

template <class T>
std::optional<T> load_record_file(const std::filesystem::path& path) {
  auto text = read_record_text(path);
  if (!text) return std::nullopt;
  auto record = parse_record_text<T>(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

template <class T>
Status save_record_file(const std::filesystem::path& path, const Json& value) {
  return save_record_file(path, value, [](std::string_view text) { return parse_record_text<T>(text).has_value(); });
}

}  // namespace varnolt
