// An event's payload as the plain text it holds, when it is a string (a session's id): the host
// can then hand it to the page as a string, as it hands a terminal's output, instead of as script
// source to compile.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnolt {

// The text of payload JSON written by the JSON writer; none for any other shape, and for a text
// holding NUL (the page's strings could hold it, the texts' road cannot).
std::optional<std::string> payload_text(std::string_view json);

}  // namespace varnolt
