// Where a file or process operation runs: the local machine or a WSL distribution. JSON is
// internally tagged by `kind` ("local", or "wsl" with `distro`).
#pragma once

#include <string>

#include "ipc/json_reader.hpp"

namespace varnolt {

struct Target {
  enum class Kind { local, wsl };
  Kind kind = Kind::local;
  std::string distro;  // only for Kind::wsl

  static Target local() { return {}; }
  static Target wsl(std::string distro) { return {Kind::wsl, std::move(distro)}; }

  bool is_wsl() const { return kind == Kind::wsl; }
  bool operator==(const Target&) const = default;
};

void to_json(Json& out, const Target& target);

template <>
struct JsonReader<Target> {
  static Result<Target> read(const Json& value);
};

}  // namespace varnolt
