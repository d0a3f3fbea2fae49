// Payload JSON read back as the text the page is handed as a string.
#include "host/payload_texts.hpp"

#include <gtest/gtest.h>

#include "sys/json.hpp"

namespace varnolt {
namespace {

// Texts are written as compact JSON and must come back byte for byte; then one literal is read
// whose escapes are spelled differently. The second test lists inputs for which the reader must
// give no value: other JSON types, objects, strings holding NUL, lone surrogates and broken JSON.
// An empty string is a proper result, so callers must test the optional and not the text.
TEST(PayloadTexts, StringsAreReadBackExactly) {
  std::string controls;
  // Starts at 1 because a text with NUL is refused, as the next test checks.
  for (int c = 1; c < 0x20; ++c) controls += static_cast<char>(c);
  const std::vector<std::string> texts = {"", "s", controls + "\x7f",
                                          "\\u001b \\\" \"/ é \xF0\x9F\x98\x80 \u2028 </script>"};
  for (const auto& text : texts) {
    auto as_string = payload_text(to_compact_json(Json(text)));
    ASSERT_TRUE(as_string) << text;
    EXPECT_EQ(*as_string, text);
  }
  // Escapes another writer may use: upper-case digits, a pair for a character beyond the BMP.
  EXPECT_EQ(payload_text(R"("\u001B\ud83d\uDE00\/")"), "\x1b\xF0\x9F\x98\x80/");
}

TEST(PayloadTexts, OtherShapesAndTextsWithNulAreLeftToTheScript) {
  // A surrogate counts only as a pair: d83d is refused alone or before an x, and so is de00 by
  // itself.
  for (const char* json : {"null",
                           "1",
                           "true",
                           "[]",
                           R"(["a"])",
                           R"({"a":1})",
                           R"({"id":"s","data":"x"})",
                           "{}",
                           R"({"a":{"b":"c"}})",
                           R"({"a":"b",})",
                           R"({"a":"b"} )",
                           R"({"a" :"b"})",
                           R"("a\u0000b")",
                           R"({"a":"\u0000"})",
                           R"("\ud83d")",
                           R"("\ude00")",
                           R"("\ud83dx")",
                           R"("\x")",
                           R"("\u12")",
                           R"("abc)",
                           R"("a)",
                           R"(\)",
                           ""})
    EXPECT_FALSE(payload_text(json)) << json;
}

}  // namespace
}  // namespace varnolt
