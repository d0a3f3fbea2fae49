/*
 * Holds the provider table and answers lookups by id or by enum value, both resting on a row's
 * index being its Provider value.
 */
#include "terminal/provider.hpp"

#include <string>

#include "terminal/provider_forms.hpp"

namespace varnolt {

// Built on the first call and kept until the process ends, so references to its rows stay valid.
const std::array<ProviderRow, 5>& provider_rows() {
  static const std::array<ProviderRow, 5> rows = {{
      {.id = "claude",
       .label = "Claude",
       .form = claude_form,
       .names_conversation = true,
       .override_flag = "--dangerously-skip-permissions",
       .overridden = {"--permission-mode"}},
      {.id = "codex",
       .label = "Codex",
       .form = codex_form,
       .resume_last = {"resume", "--last"},
       .override_flag = "--dangerously-bypass-approvals-and-sandbox",
       .overridden = {"--ask-for-approval", "--sandbox"},
       .overridden_alone = "--full-auto"},
      {.id = "opencode", .label = "OpenCode", .form = opencode_form, .resume_last = {"--continue"}},
      {.id = "gemini", .label = "Gemini", .form = gemini_form},
      {.id = "vibe", .label = "Vibe", .form = vibe_form},
  }};
  return rows;
}

Result<Provider> parse_provider(std::string_view id) {
  const auto& rows = provider_rows();
  // The cast is right only while rows and enum share one order: "gemini" matches at i = 3, which
  // is Provider::gemini.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].id == id) return static_cast<Provider>(i);
  return fail("provider inconnu : " + std::string(id));
}

// Indexes without a check, so the value must be one of the enumerators.
const ProviderRow& provider_row(Provider provider) { return provider_rows()[static_cast<std::size_t>(provider)]; }

std::string_view provider_id(Provider provider) { return provider_row(provider).id; }

}  // namespace varnolt
