// Errors as values across module boundaries: a body's result is either its value or one error
// text, the text the page receives as the rejection of its call.
#pragma once

#include <expected>
#include <string>

namespace varnolt {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace varnolt
