/*
 * Stores one waiting prompt per id, a later one replacing it.
 */
#include "mission/pending_prompts.hpp"

#include "sys/utf8.hpp"

namespace varnolt {

void queue_pending_prompt(PendingPrompts& prompts, const std::string& id, const std::string& text, bool submit) {
  // Blank text leaves an earlier prompt waiting.
  if (trim_whitespace(text).empty()) return;
  prompts.with([&](auto& waiting) { waiting[id] = PendingPrompt{text, submit}; });
}

}  // namespace varnolt
