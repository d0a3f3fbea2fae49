// Errors as values across module boundaries: a body's result is either its value or one error
// text, the text the page receives as the rejection of its call. A result may not be dropped
// unread: the compiler flags every call that ignores one, so a failure cannot vanish silently.
// Where dropping is intended, the call site says so with a cast to void and its reason.
#pragma once

#include <expected>
#include <string>

namespace varnolt {

template <class T, class E = std::string>
class [[nodiscard]] Result : public std::expected<T, E> {
 public:
  using std::expected<T, E>::expected;
};

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace varnolt
