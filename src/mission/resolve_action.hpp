// The user's answer to a queued menu as the page sends it: approve or reject, each optionally
// remembered as a policy with its options.
#pragma once

#include <optional>
#include <string>

#include "ipc/json_reader.hpp"

namespace varnolt {

struct RememberOpts {
  bool global = false;
  std::optional<std::string> generalize;  // "exact", "regex", else a prefix
  std::optional<std::string> regex;
  bool provider_scoped = true;
  bool operator==(const RememberOpts&) const = default;
};

// The options of a remember action sent without `opts`: every one empty, provider_scoped too.
inline RememberOpts empty_remember_opts() { return {false, std::nullopt, std::nullopt, false}; }

struct ResolveAction {
  enum class Kind { approve, reject, approve_remember, reject_remember };
  Kind kind = Kind::approve;
  RememberOpts opts = empty_remember_opts();  // remember kinds only
  bool operator==(const ResolveAction&) const = default;
};

template <>
struct JsonReader<RememberOpts> {
  static Result<RememberOpts> read(const Json& value);
};
template <>
struct JsonReader<ResolveAction> {
  static Result<ResolveAction> read(const Json& value);
};

}  // namespace varnolt
