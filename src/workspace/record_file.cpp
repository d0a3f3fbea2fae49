/*
 * Turns JSON values into file text and back, and replaces a record on disk only once its new text
 * exists and an old file that no longer loads has been copied aside.
 */
#include "workspace/record_file.hpp"

#include "sys/atomic_file.hpp"
#include "sys/json_grammar.hpp"
#include "sys/utf8.hpp"

namespace varnolt {

Result<Json> parse_file_text(std::string_view text) {
  if (!is_valid_utf8(text)) return fail("invalid UTF-8");
  // The JSON reader would skip a byte order mark; the file format allows white space only.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte order mark");
  return parse_json(text);
}

std::optional<std::string> read_record_text(const std::filesystem::path& path) {
  auto text = read_file_text(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Result<std::string> file_text_of(const Json& value) {
  try {
    // The strict handler throws on a string that is not valid UTF-8; the catch turns that into a
    // failed Result.
    return value.dump(2, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception& ex) {
    return fail(ex.what());
  }
}

Status save_record_file(const std::filesystem::path& path, const Json& value,
                        const std::function<bool(std::string_view text)>& loads) {
  // Serialising comes first, so a value that cannot be written fails before the disk is touched.
  auto text = file_text_of(value);
  if (!text) return fail(text.error());
  if (auto old = read_file_text(path); old && !loads(*old)) {
    if (auto kept = keep_bad_file_aside(path, *old); !kept) return fail(kept.error());
  }
  AtomicWriteOptions options;
  options.create_parents = true;
  return write_file_atomic(path, *text, options);
}

}  // namespace varnolt
