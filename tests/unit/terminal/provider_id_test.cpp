/*
 * Pins the parsing of provider ids to an exact match: five spellings parse and convert back to the
 * same text, and near misses are refused.
 */
#include <gtest/gtest.h>

#include "terminal/provider.hpp"

namespace varnolt {
namespace {

TEST(ProviderId, TheFiveIdsExactly) {
  for (std::string_view id : {"claude", "codex", "gemini", "opencode", "vibe"}) {
    auto parsed = parse_provider(id);
    ASSERT_TRUE(parsed) << id;
    EXPECT_EQ(provider_id(*parsed), id);
  }
  // One changed letter case, space or newline is enough to refuse an id, and the error quotes it
  // unchanged.
  for (std::string_view id : {"Claude", "CODEX", " claude", "claude ", "", "claude\n", "cmd", "bash"}) {
    auto parsed = parse_provider(id);
    ASSERT_FALSE(parsed) << id;
    EXPECT_EQ(parsed.error(), "provider inconnu : " + std::string(id));
  }
}

}  // namespace
}  // namespace varnolt
