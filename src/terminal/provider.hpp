// The agent programs the IDE launches, one row each: the id the page sends (also the program's
// name), the label of its settings tab, its option form, how a session resumes, and which options
// its dangerous switch overrides. The check of a provider id coming from the page reads the same
// table; the page's own table (web/src/kit/providers.js) matches it through the command contract.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "sys/result.hpp"

namespace varnolt {

struct FieldSpec;

struct ProviderRow {
  std::string_view id;
  std::string_view label;
  std::vector<FieldSpec> (*form)();
  // The words that resume the folder's last conversation (empty words are none).
  std::array<std::string_view, 2> resume_last{};
  // The program names its conversation instead: "--session-id <id>" for a new session,
  // "--resume <id>" to resume one.
  bool names_conversation = false;
  // When the line holds this flag, it overrides the approval options: each of `overridden` goes
  // with its value, then `overridden_alone` by itself.
  std::string_view override_flag{};
  std::array<std::string_view, 2> overridden{};
  std::string_view overridden_alone{};
};

// In the order of the settings dialog's tabs, which provider_specs answers in.
enum class Provider { claude, codex, opencode, gemini, vibe };

const std::array<ProviderRow, 5>& provider_rows();

// The provider of an id (exact, case-sensitive), or "provider inconnu : {id}".
Result<Provider> parse_provider(std::string_view id);

const ProviderRow& provider_row(Provider provider);
std::string_view provider_id(Provider provider);

}  // namespace varnolt
