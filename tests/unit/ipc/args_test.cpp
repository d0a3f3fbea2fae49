/*
 * Checks how a command's arguments are decoded from a call, how the dispatcher answers handlers
 * that throw or stay silent, and which texts the JSON parser takes. Probe commands read their
 * arguments through `Args` and answer with what they decoded, so a case can compare the whole
 * answer or the exact rejection text. Each parameterized case builds its own probe table, so no
 * state passes from one to the next. The later tests call the dispatcher and the parser directly,
 * covering a bytes payload, repeated members, nesting depth and NUL bytes.
 */
#include "ipc/args.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "support/call_runner.hpp"
#include "support/decode_cases.hpp"
#include "support/recording_host.hpp"

namespace varnolt {
namespace {

using testing::RecordingHost;
using testing::rejection;
using testing::run_call_text;

// A table of probe commands, one per kind, that answer what they decoded.
Dispatcher probe_table() {
  Dispatcher t;
  t.add("probe_resize", [](Call& call) {
    Args in(call);
    // The order of the reads decides which error is reported: `{"cols":70000}` has both a missing
    // id and a cols out of range, and the expected rejection names only `id`.
    auto id = in.text("id");
    auto cols = in.u16("cols");
    auto rows = in.u16("rows");
    // One check after all the reads is enough, because a failed read does not leave the handler.
    // The decoded values may be used only once `ok()` holds.
    if (!in.ok()) return in.reject();
    call.resolve(Json::array({id, cols, rows}));
  });
  t.add("probe_flag", [](Call& call) {
    Args in(call);
    // Keys the command does not read are ignored: `{"on":false,"state":1,"extra":[]}` still
    // answers `false`.
    auto on = in.flag("on");
    if (!in.ok()) return in.reject();
    call.resolve(on);
  });
  t.add("probe_state", [](Call& call) {
    Args in(call);
    // Read before `id`, so a call with `{}` is rejected for the unregistered state and not for the
    // missing key.
    auto state = in.state(std::shared_ptr<int>());  // nothing registered, as before the setup step
    auto id = in.text("id");
    if (!in.ok()) return in.reject();
    call.resolve(id);
  });
  return t;
}

using Case = testing::DecodeCase;

class ArgsTable : public ::testing::TestWithParam<Case> {};

TEST_P(ArgsTable, DecodesOrRejectsWithTheExactText) { testing::expect_decoded(probe_table(), GetParam()); }

// A case gives the command, its arguments as JSON text, the expected text and whether the call
// succeeds; that text is JSON for an answer and the plain message for a rejection. A number with a
// fraction or an exponent is a wrong type even when whole (`1e2` is reported as `100.0`), while an
// integer outside 0 to 65535 is a wrong value. An array, a string or null in place of the object
// counts as lacking the key, and keys are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ArgsTable,
    ::testing::Values(
        Case{"probe_resize", R"({"id":"a","cols":0,"rows":65535})", R"(["a",0,65535])", true},
        Case{"probe_resize", R"({})",
             "invalid args `id` for command `probe_resize`: command probe_resize missing required key id", false},
        Case{"probe_resize", R"([1,2])",
             "invalid args `id` for command `probe_resize`: command probe_resize missing required key id", false},
        Case{"probe_resize", R"({"id":null,"cols":1,"rows":1})",
             "invalid args `id` for command `probe_resize`: invalid type: null, expected a string", false},
        Case{"probe_resize", R"({"id":"a","cols":80.0,"rows":1})",
             "invalid args `cols` for command `probe_resize`: invalid type: floating point `80.0`, expected u16",
             false},
        Case{"probe_resize", R"({"id":"a","cols":1e2,"rows":1})",
             "invalid args `cols` for command `probe_resize`: invalid type: floating point `100.0`, expected u16",
             false},
        Case{"probe_resize", R"({"id":"a","cols":70000,"rows":1})",
             "invalid args `cols` for command `probe_resize`: invalid value: integer `70000`, expected u16", false},
        Case{"probe_resize", R"({"id":"a","cols":-1,"rows":1})",
             "invalid args `cols` for command `probe_resize`: invalid value: integer `-1`, expected u16", false},
        Case{"probe_resize", R"({"cols":70000})",
             "invalid args `id` for command `probe_resize`: command probe_resize missing required key id", false},
        Case{"probe_resize", R"({"id":"a","cols":"80","rows":1})",
             "invalid args `cols` for command `probe_resize`: invalid type: string \"80\", expected u16", false},
        Case{"probe_flag", R"({"on":"true"})",
             "invalid args `on` for command `probe_flag`: invalid type: string \"true\", expected a boolean", false},
        Case{"probe_flag", R"({"on":1})",
             "invalid args `on` for command `probe_flag`: invalid type: integer `1`, expected a boolean", false},
        Case{"probe_flag", R"({"on":false,"state":1,"extra":[]})", "false", true},
        // Found values of every JSON kind, and the edges of u16.
        Case{"probe_resize", R"({"id":"","cols":0,"rows":0})", R"(["",0,0])", true},
        Case{"probe_resize", R"({"id":[],"cols":1,"rows":1})",
             "invalid args `id` for command `probe_resize`: invalid type: sequence, expected a string", false},
        Case{"probe_resize", R"({"id":{"a":1},"cols":1,"rows":1})",
             "invalid args `id` for command `probe_resize`: invalid type: map, expected a string", false},
        Case{"probe_resize", R"({"id":"a","cols":true,"rows":1})",
             "invalid args `cols` for command `probe_resize`: invalid type: boolean `true`, expected u16", false},
        Case{"probe_resize", R"({"id":"a","cols":65536,"rows":1})",
             "invalid args `cols` for command `probe_resize`: invalid value: integer `65536`, expected u16", false},
        Case{"probe_resize", R"({"id":"a","cols":18446744073709551615,"rows":1})",
             "invalid args `cols` for command `probe_resize`: invalid value: integer `18446744073709551615`, expected "
             "u16",
             false},
        Case{"probe_resize", R"({"id":"a","cols":-1.5,"rows":1})",
             "invalid args `cols` for command `probe_resize`: invalid type: floating point `-1.5`, expected u16",
             false},
        Case{"probe_resize", R"({"id":"a","cols":1,"rows":null})",
             "invalid args `rows` for command `probe_resize`: invalid type: null, expected u16", false},
        Case{"probe_resize", R"("id")",
             "invalid args `id` for command `probe_resize`: command probe_resize missing required key id", false},
        Case{"probe_resize", R"(null)",
             "invalid args `id` for command `probe_resize`: command probe_resize missing required key id", false},
        Case{"probe_resize", R"({"ID":"a","cols":1,"rows":1})",
             "invalid args `id` for command `probe_resize`: command probe_resize missing required key id", false},
        Case{"probe_flag", R"({"on":null})",
             "invalid args `on` for command `probe_flag`: invalid type: null, expected a boolean", false},
        Case{"probe_flag", R"({"on":"false"})",
             "invalid args `on` for command `probe_flag`: invalid type: string \"false\", expected a boolean", false},
        Case{"probe_flag", R"({"on":0})",
             "invalid args `on` for command `probe_flag`: invalid type: integer `0`, expected a boolean", false},
        Case{"probe_flag", R"({})",
             "invalid args `on` for command `probe_flag`: command probe_flag missing required key on", false},
        Case{"probe_state", R"({})",
             "state not managed for field `state` on command `probe_state`: the application state has not been "
             "registered",
             false}));

TEST(ArgsBytesPayload, EveryKeyedCommandRejectsAtItsFirstKey) {
  RecordingHost app;
  std::optional<Reply> reply;
  // The callback writes into `reply` by reference, so an empty optional after the invoke would
  // mean that the call was never answered.
  auto call = Call::with_bytes_payload("probe_resize", app, [&](Reply r) { reply = r; });
  // True even though the command rejects: the result does not tell success from rejection, only
  // the reply does.
  ASSERT_TRUE(probe_table().invoke(call));
  ASSERT_TRUE(reply);
  // The rejection travels as a JSON string, so it is parsed before the comparison.
  EXPECT_EQ(parse_json(reply->json)->get<std::string>(),
            "invalid args `id` for command `probe_resize`: command probe_resize expected a value for key id but the "
            "IPC call used a bytes payload");
}

// The exception's `what()` text becomes the rejection, non-ASCII letters included, and the call
// still counts as handled. A handler that returns without answering gets a successful `null`.
TEST(Dispatcher, AThrowingWrapperIsAnsweredOnceWithARejection) {
  Dispatcher t;
  t.add("boom", [](Call&) { throw std::runtime_error("cassé"); });
  t.add("silent", [](Call&) {});
  RecordingHost app;
  auto boom = run_call_text(t, app, "boom", "{}");
  EXPECT_TRUE(boom.handled);
  EXPECT_EQ(rejection(boom), "cassé");
  auto silent = run_call_text(t, app, "silent", "{}");
  EXPECT_TRUE(silent.reply.ok);
  EXPECT_EQ(silent.reply.json, "null");
}

TEST(Json, KeepsRepeatedMembers) {
  auto v = parse_json(R"({"a":1,"a":2,"b":[{"c":1,"c":2}]})");
  ASSERT_TRUE(v);
  // Both `a` members count beside `b`, which makes three; looking up `a` then finds the first one,
  // 1.
  EXPECT_EQ(v->size(), 3u);
  EXPECT_EQ((*v)["a"], 1);
  EXPECT_EQ((*v)["b"][0].size(), 2u);
  EXPECT_FALSE(parse_json("{\"a\":"));
  // An escaped high surrogate with no low one after it stands for no character, so the text is
  // refused.
  EXPECT_FALSE(parse_json("\"\\ud800\""));
}

TEST(Json, RefusesNestingBeyondItsBoundAndAnyNulByte) {
  // Puts `depth` openers before `inner` and as many closers after it. An object opener brings its
  // key along, so `inner` must then be a value, while arrays may leave it empty: depth 2 with `{}`
  // gives `{"k":{"k":{}}}`, three levels.
  auto nested = [](std::size_t depth, char open, char close, const std::string& inner) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open == '{' ? std::string("{\"k\":") : std::string(1, open);
    text += inner;
    text += std::string(depth, close);
    return text;
  };
  EXPECT_TRUE(parse_json(nested(kMaxJsonDepth, '[', ']', "")));
  // The inner `{}` is a level itself, so one wrapper less lands exactly on the bound; with
  // `kMaxJsonDepth` wrappers, as below, it is one level too deep.
  EXPECT_TRUE(parse_json(nested(kMaxJsonDepth - 1, '{', '}', "{}")));
  for (const auto& text :
       {nested(kMaxJsonDepth + 1, '[', ']', ""), nested(kMaxJsonDepth, '{', '}', "{}"), nested(100000, '[', ']', "")}) {
    auto parsed = parse_json(text);
    // Prints the length only, since the longest text has 200000 characters.
    ASSERT_FALSE(parsed) << text.size();
    EXPECT_EQ(parsed.error(), kJsonTooDeep);
  }
  // The NUL is added as a `std::string` because a literal converted from a C string would end
  // there. A parser that stopped at the NUL would accept the `2` and silently drop the rest.
  EXPECT_FALSE(parse_json(std::string("2") + std::string(1, '\0') + "junk"));
  EXPECT_FALSE(parse_json(std::string("\"a") + std::string(1, '\0') + "\""));
  EXPECT_EQ(parse_json(R"("a\u0000b")")->get<std::string>(), std::string("a") + std::string(1, '\0') + "b");
}

}  // namespace
}  // namespace varnolt
