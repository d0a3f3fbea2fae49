/*
 * Runs two tables of texts through the JSON grammar checks. reads_as_json judges a whole text,
 * which may hold one value with white space around it; first_json_value_end finds where the first
 * value stops and lets other text follow. Each row is a test of its own and prints its text on
 * failure.
 */
#include "sys/json_grammar.hpp"

#include <gtest/gtest.h>

namespace varnolt {
namespace {

struct Text {
  std::string text;
  bool valid;
};

class ReadsAsJson : public ::testing::TestWithParam<Text> {};

TEST_P(ReadsAsJson, FollowsTheGrammarExactly) {
  EXPECT_EQ(reads_as_json(GetParam().text), GetParam().valid) << GetParam().text;
}

// Only the grammar counts, not what a reader could store: a lone surrogate escape passes, while
// the same code point as raw bytes ED A0 80 is not valid UTF-8 and fails. The 100000 nested arrays
// could exhaust the stack of a reader that recurses per level.
INSTANTIATE_TEST_SUITE_P(Texts, ReadsAsJson,
                         ::testing::Values(
                             // Valid JSON that a value-building or record reader refuses.
                             Text{R"({"a":1,"a":2})", true}, Text{R"(["\ud800"])", true}, Text{"1e400", true},
                             Text{"123456789012345678901234567890", true},
                             Text{std::string(100000, '[') + std::string(100000, ']'), true},
                             Text{" \t\r\n{\"k\":[true,false,null,-0.5e+3,\"\\\"\\/\\b\\f\\n\\r\\t\\u00e9\"]}\n", true},
                             Text{"\"é\"", true}, Text{"{}", true}, Text{"0", true},
                             // Invalid.
                             Text{"", false}, Text{"  \n", false}, Text{"{} {}", false}, Text{"{}x", false},
                             Text{"\xEF\xBB\xBF{}", false}, Text{"{'a':1}", false}, Text{"[1,]", false},
                             Text{"{\"a\":1,}", false}, Text{"01", false}, Text{"1.", false}, Text{".5", false},
                             Text{"-", false}, Text{"1e", false}, Text{"+1", false}, Text{"NaN", false},
                             Text{"nullx", false}, Text{"tru", false}, Text{"\"a\tb\"", false}, Text{"\"\\x\"", false},
                             Text{"\"\\u12\"", false}, Text{"\"open", false}, Text{"[1 2]", false},
                             Text{"{\"a\" 1}", false}, Text{"{1:2}", false}, Text{"[}", false}, Text{"\"\xFF\"", false},
                             Text{"\"\xED\xA0\x80\"", false}, Text{"\f{}", false}));

struct FirstValue {
  std::string text;
  // Counted in bytes from the start of the text, leading blanks included: two blanks and [1] give
  // 5.
  std::optional<std::size_t> end;
};

class FirstValueEnd : public ::testing::TestWithParam<FirstValue> {};

TEST_P(FirstValueEnd, EndsJustAfterTheFirstCompleteValue) {
  EXPECT_EQ(first_json_value_end(GetParam().text), GetParam().end) << GetParam().text;
}

// A closing bracket or quote ends a value by itself, so junk may touch it. A number or word needs
// a delimiter or the end of the text: 123] gives 3, but 123abc gives no end.
INSTANTIATE_TEST_SUITE_P(Texts, FirstValueEnd,
                         ::testing::Values(FirstValue{"{\"a\":1}\n{\"b\":2}", 7}, FirstValue{"  [1]junk", 5},
                                           FirstValue{"123]", 3}, FirstValue{"123 x", 3}, FirstValue{"true:", 4},
                                           FirstValue{"\"s\"x", 3}, FirstValue{"null", 4},
                                           FirstValue{"123abc", std::nullopt}, FirstValue{"nullx", std::nullopt},
                                           FirstValue{"1.5.3", std::nullopt}, FirstValue{"{\"a\":", std::nullopt},
                                           FirstValue{"junk{}", std::nullopt}, FirstValue{"", std::nullopt},
                                           FirstValue{" \n ", std::nullopt}));

}  // namespace
}  // namespace varnolt
