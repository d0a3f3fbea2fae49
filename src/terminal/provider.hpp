// The agent providers the IDE knows and the check of a provider id coming from the page.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "sys/result.hpp"

namespace varnolt {

enum class Provider { claude, codex, gemini, opencode, vibe };

inline constexpr std::array<std::string_view, 5> kProviderIds = {"claude", "codex", "gemini", "opencode", "vibe"};

// The provider of an id (exact, case-sensitive), or "provider inconnu : {id}".
Result<Provider> parse_provider(std::string_view id);

std::string_view provider_id(Provider provider);

}  // namespace varnolt
