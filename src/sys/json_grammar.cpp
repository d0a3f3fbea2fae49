/*
 * Walks a text byte by byte against the JSON grammar and reports offsets instead of building
 * values. The scan helpers take the offset where a token starts and return the one just after it,
 * or none when the token is malformed. first_json_value_end strings them together with an
 * expectation of what may come next and a stack of open containers; reads_as_json adds the UTF-8
 * check and refuses anything but white space after the value.
 */
#include "sys/json_grammar.hpp"

#include <vector>

#include "sys/utf8.hpp"

namespace varnolt {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::size_t skip_space(std::string_view t, std::size_t i) {
  while (i < t.size() && is_json_space(t[i])) ++i;
  return i;
}

// A string starting at t[i] == '"'; the offset after its closing quote.
std::optional<std::size_t> scan_string(std::string_view t, std::size_t i) {
  ++i;
  while (i < t.size()) {
    // Unsigned, because a byte of a multi-byte character would be negative in a signed char and be
    // taken for a control character below.
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '"') return i + 1;
    if (c < 0x20) return std::nullopt;
    if (c != '\\') {
      ++i;
      continue;
    }
    if (++i >= t.size()) return std::nullopt;
    switch (t[i]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        ++i;
        break;
      case 'u':
        // i stands on the 'u' and the digits fill i + 1 to i + 4, so i + 4 must still be an offset
        // inside the text.
        if (i + 4 >= t.size()) return std::nullopt;
        for (std::size_t k = 1; k <= 4; ++k)
          if (!is_hex(t[i + k])) return std::nullopt;
        i += 5;
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// The longest number of the grammar starting at t[i]; none when none starts there.
std::optional<std::size_t> scan_number(std::string_view t, std::size_t i) {
  if (i < t.size() && t[i] == '-') ++i;
  if (i >= t.size() || !is_digit(t[i])) return std::nullopt;
  // A leading zero ends the integer part: of "01" only the "0" is taken, and the caller then
  // refuses the "1" as something that cannot follow a value.
  if (t[i] == '0') {
    ++i;
  } else {
    while (i < t.size() && is_digit(t[i])) ++i;
  }
  if (i < t.size() && t[i] == '.') {
    // A point without a digit after it fails the whole number; "1." is not cut back to "1".
    if (++i >= t.size() || !is_digit(t[i])) return std::nullopt;
    while (i < t.size() && is_digit(t[i])) ++i;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= t.size() || !is_digit(t[i])) return std::nullopt;
    while (i < t.size() && is_digit(t[i])) ++i;
  }
  return i;
}

std::optional<std::size_t> scan_literal(std::string_view t, std::size_t i) {
  for (std::string_view word : {"true", "false", "null"})
    if (t.substr(i, word.size()) == word) return i + word.size();
  return std::nullopt;
}

// What may follow a number or a literal at the top for it to count as complete.
bool ends_scalar(std::string_view t, std::size_t i) {
  if (i >= t.size()) return true;
  const char c = t[i];
  return is_json_space(c) || c == '"' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ':';
}

}  // namespace

std::optional<std::size_t> first_json_value_end(std::string_view t) {
  // Iterative, so that nesting depth costs memory, not stack.
  enum class Expect { value, value_or_close, key_or_close, key, colon, comma_or_close };
  // Its size is the nesting depth and its last element tells whether a comma leads to a key or to
  // a value.
  std::vector<char> open;  // the closing character of every open container
  Expect expect = Expect::value;
  std::size_t i = skip_space(t, 0);
  for (;;) {
    i = skip_space(t, i);
    if (i >= t.size()) return std::nullopt;
    const char c = t[i];
    bool value_done = false;
    switch (expect) {
      // Expected only right after '[', so "[]" closes while "[1,]" fails: after a comma a value
      // must come.
      case Expect::value_or_close:
        if (c == ']') {
          open.pop_back();
          ++i;
          value_done = true;
          break;
        }
        [[fallthrough]];
      case Expect::value: {
        if (c == '{') {
          open.push_back('}');
          expect = Expect::key_or_close;
          ++i;
          break;
        }
        if (c == '[') {
          open.push_back(']');
          expect = Expect::value_or_close;
          ++i;
          break;
        }
        std::optional<std::size_t> end;
        const bool scalar = c != '"';
        if (c == '"')
          end = scan_string(t, i);
        else if (c == '-' || is_digit(c))
          end = scan_number(t, i);
        else
          end = scan_literal(t, i);
        if (!end) return std::nullopt;
        // Inside a container the next turn of the loop checks what follows; at the top there is no
        // next turn, so "12x" has to be refused here, while "12 x" ends at 2.
        if (scalar && open.empty() && !ends_scalar(t, *end)) return std::nullopt;
        i = *end;
        value_done = true;
        break;
      }
      case Expect::key_or_close:
        if (c == '}') {
          open.pop_back();
          ++i;
          value_done = true;
          break;
        }
        [[fallthrough]];
      case Expect::key: {
        if (c != '"') return std::nullopt;
        auto end = scan_string(t, i);
        if (!end) return std::nullopt;
        i = *end;
        expect = Expect::colon;
        break;
      }
      case Expect::colon:
        if (c != ':') return std::nullopt;
        ++i;
        expect = Expect::value;
        break;
      case Expect::comma_or_close:
        if (c == ',') {
          ++i;
          expect = open.back() == '}' ? Expect::key : Expect::value;
          break;
        }
        // open is never empty here, since this state is entered only while a container is still
        // open.
        if (c != open.back()) return std::nullopt;
        open.pop_back();
        ++i;
        value_done = true;
        break;
    }
    if (value_done) {
      // The outermost value is complete: for {"a":[1]} followed by other text this returns 9, the
      // offset after the last brace.
      if (open.empty()) return i;
      expect = Expect::comma_or_close;
    }
  }
}

bool reads_as_json(std::string_view text) {
  // The scanner lets bytes from 0x80 up pass inside strings unexamined, so their encoding is
  // checked here.
  if (!is_valid_utf8(text)) return false;
  auto end = first_json_value_end(text);
  return end && skip_space(text, *end) == text.size();
}

}  // namespace varnolt
