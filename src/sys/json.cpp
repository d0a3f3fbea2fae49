/*
 * Parses JSON through the library's event interface and writes it back as text. The parser calls
 * the builder for each value, name and bracket, and the builder attaches each value to the
 * innermost open container. A callback that returns false stops the parse, and the message it
 * stored becomes the error of the result.
 */
#include "sys/json.hpp"

#include <vector>

namespace varnolt {
namespace {

// SAX consumer that builds an ordered_json tree, appending repeated member names instead of
// overwriting the first one.
class KeepDuplicatesBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit KeepDuplicatesBuilder(Json& root) : root_(root) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) {
    // Checked before the container is attached, so at most kMaxJsonDepth containers are open at
    // once; plain values do not count.
    if (stack_.size() >= kMaxJsonDepth) return too_deep();
    Json* obj = put_container(Json::object());
    stack_.push_back(obj);
    return true;
  }
  bool key(string_t& k) {
    // Held until the value arrives. put_container moves it out before a nested object can announce
    // names of its own.
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (stack_.size() >= kMaxJsonDepth) return too_deep();
    Json* arr = put_container(Json::array());
    stack_.push_back(arr);
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool too_deep() {
    error_ = kJsonTooDeep;
    return false;
  }

  bool put(Json value) {
    put_container(std::move(value));
    return true;
  }

  Json* put_container(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    // A stacked pointer stays valid although members live in vectors: only the innermost container
    // grows, and growing it moves its finished children, never a container still open.
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // ordered_map is a vector of pairs: appending keeps a repeated name as its own member.
    auto& members = parent.get_ref<Json::object_t&>();
    // {"a":1,"a":2} therefore yields two members named "a", in the order of the text.
    members.emplace_back(std::move(pending_key_), std::move(value));
    return &members.back().second;
  }

  Json& root_;
  // The open containers, outermost first; empty means the next value is the root.
  std::vector<Json*> stack_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

Result<Json> parse_json(std::string_view text) {
  // JSON has no raw NUL byte, not even inside a string (it is written \u0000 there).
  if (text.find('\0') != std::string_view::npos) return fail("invalid JSON: NUL byte");
  Json root;
  KeepDuplicatesBuilder builder(root);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& ex) {
    return fail(ex.what());
  }
  if (!ok) return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return root;
}

// An indent of -1 puts everything on one line. Invalid UTF-8 in a string is written as the
// replacement character, where the default handler would throw.
std::string to_compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string to_pretty_json(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace varnolt
