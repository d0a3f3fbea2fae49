// The command table: exact, case-sensitive names bound to their wrappers. A name outside the
// table is left to the host, which rejects it as not found.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ipc/call.hpp"

namespace varnolt {

using Wrapper = std::function<void(Call&)>;

class Dispatcher {
 public:
  // Binds a name to its wrapper; a name is bound once.
  void add(std::string name, Wrapper wrapper);

  // Hands the call to its wrapper and returns true, or returns false (unanswered) when the name is
  // not in the table. A wrapper that throws is answered with the exception's text, never left open.
  [[nodiscard]] bool invoke(Call& call) const;

  bool has(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::unordered_map<std::string, Wrapper> table_;
};

std::string not_found_text(std::string_view command);
std::string not_allowed_text(std::string_view command);

}  // namespace varnolt
