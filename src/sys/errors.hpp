// The system's error texts as the page receives them.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace varnolt {

// The display text of an errno value ("No such file or directory").
inline std::string os_error_text(int err) { return std::strerror(err); }

}  // namespace varnolt
