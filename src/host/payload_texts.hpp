// An event's payload as the plain texts it holds, when it is a string or an object of strings
// only (a terminal's output, a session's id): the host can then hand the texts to the page as
// strings, which the page takes far more cheaply than script source or JSON to parse.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace varnolt {

using PayloadFields = std::vector<std::pair<std::string, std::string>>;
using PayloadTexts = std::variant<std::string, PayloadFields>;

// The texts of payload JSON written by the JSON writer; none for any other shape, and for a
// text holding NUL (the page's strings could hold it, the texts' road cannot).
std::optional<PayloadTexts> payload_texts(std::string_view json);

}  // namespace varnolt
