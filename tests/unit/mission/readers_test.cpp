/*
 * Feeds JSON text to the readers of ResolveAction and AuditFilter and checks what they accept as
 * well as the exact error text they give. The text passes through read, which parses it and hands
 * the parsed value to JsonReader<T>. Both types can be written as an object or as a positional
 * array, and the object forms skip keys they do not know. The tests share no state, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include "ipc/args.hpp"
#include "mission/audit.hpp"
#include "mission/resolve_action.hpp"
#include "mission_test_support.hpp"

namespace varnolt {
namespace {

// The text must be well-formed JSON: the parse result is unwrapped without a check, so what comes
// back as an error is the reader's own refusal.
template <class T>
Result<T> read(const std::string& text) {
  return JsonReader<T>::read(parse_json(text).value());
}

// The kind decides whether opts is looked at: reject lets the number 5 pass there, while
// approve_remember refuses a string. A short positional opts is filled up as an object lacking
// those keys would be, so [true,"exact"] ends with no regex and provider scoping on.
TEST(ResolveActionReader, ReadsTheKindsAndTheirOptions) {
  using K = ResolveAction::Kind;
  struct Case {
    const char* json;
    K kind;
    // Initialised by position: global, generalize, regex, provider_scoped.
    RememberOpts opts;
  } cases[] = {
      {R"({"kind":"approve"})", K::approve, empty_remember_opts()},
      {R"({"kind":"reject","opts":5,"x":1})", K::reject, empty_remember_opts()},
      // Without opts every option is empty, provider scoping included...
      {R"({"kind":"approve_remember"})", K::approve_remember, {false, std::nullopt, std::nullopt, false}},
      // ...while an opts object that lacks the key scopes to the provider.
      {R"({"kind":"approve_remember","opts":{}})", K::approve_remember, {false, std::nullopt, std::nullopt, true}},
      {R"({"kind":"reject_remember","opts":{"global":true,"generalize":"regex","regex":"^npm","provider_scoped":false,"x":0}})",
       K::reject_remember,
       {true, "regex", "^npm", false}},
      {R"({"kind":"reject_remember","opts":[true,"exact"]})", K::reject_remember, {true, "exact", std::nullopt, true}},
      {R"({"kind":"approve_remember","opts":{"generalize":null,"regex":null}})",
       K::approve_remember,
       {false, std::nullopt, std::nullopt, true}},
      {R"(["approve_remember",{"global":true}])", K::approve_remember, {true, std::nullopt, std::nullopt, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = read<ResolveAction>(c.json);
    // Ends the test at the first refusal, since there is then no value to compare; the trace names
    // the JSON that was refused.
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->opts, c.opts);
  }
}

TEST(Readers, RefuseWithTheExactDetail) {
  struct Case {
    const char* json;
    std::string detail;
    // The two readers return different types, so each is wrapped to give a Result<bool> and one
    // table can hold the cases of both.
    Result<bool> (*read)(const std::string&);
  };
  // The unary plus turns the captureless lambda into a plain function pointer, the type of
  // Case::read. The value read is dropped because only the error is compared.
  auto action = +[](const std::string& t) -> Result<bool> {
    auto r = read<ResolveAction>(t);
    if (!r) return fail(r.error());
    return true;
  };
  auto filter = +[](const std::string& t) -> Result<bool> {
    auto r = read<AuditFilter>(t);
    if (!r) return fail(r.error());
    return true;
  };
  // A negative limit is an integer out of range, hence "invalid value", while 2.0 is refused by
  // type although it is whole. Duplicate keys are reported by the reader, so the parsed value has
  // to keep both of them. An array that is too long is refused, unlike one that is too short.
  Case cases[] = {
      {R"("approve")", R"(invalid type: string "approve", expected internally tagged enum ResolveAction)", action},
      {"null", "invalid type: null, expected internally tagged enum ResolveAction", action},
      {"{}", "missing field `kind`", action},
      {R"({"kind":"maybe"})",
       "unknown variant `maybe`, expected one of `approve`, `reject`, `approve_remember`, `reject_remember`", action},
      {R"({"kind":"approve","kind":"reject"})", "duplicate field `kind`", action},
      {R"({"kind":"approve_remember","opts":"x"})", R"(invalid type: string "x", expected struct RememberOpts)",
       action},
      {R"({"kind":"approve_remember","opts":{"global":"yes"}})", R"(invalid type: string "yes", expected a boolean)",
       action},
      {R"({"kind":"approve_remember","opts":{"global":true,"global":false}})", "duplicate field `global`", action},
      {R"({"kind":"approve_remember","opts":[true,null,null,true,1]})",
       "invalid length 5, expected struct RememberOpts with 4 elements", action},
      {"null", "invalid type: null, expected struct AuditFilter", filter},
      {R"("x")", R"(invalid type: string "x", expected struct AuditFilter)", filter},
      {R"({"limit":-1})", "invalid value: integer `-1`, expected u64", filter},
      {R"({"limit":2.5})", "invalid type: floating point `2.5`, expected u64", filter},
      {R"({"limit":2.0})", "invalid type: floating point `2.0`, expected u64", filter},
      {R"({"limit":"3"})", R"(invalid type: string "3", expected u64)", filter},
      {R"({"project":5})", "invalid type: integer `5`, expected a string", filter},
      {R"({"decision":"a","decision":"b"})", "duplicate field `decision`", filter},
      {R"([null,null,null,null,1,2])", "invalid length 6, expected struct AuditFilter with 5 elements", filter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = c.read(c.json);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.detail);
  }
}

// The positional order is project, provider, decision, source_kind, limit, and a null in a slot
// leaves that field unset.
TEST(AuditFilterReader, ObjectAndPositionalForms) {
  auto empty = read<AuditFilter>("{}");
  ASSERT_TRUE(empty);
  // Tests presence, not content: a limit of 0 would still count as set.
  EXPECT_FALSE(empty->project || empty->provider || empty->decision || empty->source_kind || empty->limit);
  auto positional = read<AuditFilter>(R"([null,"claude",null,"auto",3])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->provider, "claude");
  EXPECT_EQ(positional->source_kind, "auto");
  EXPECT_EQ(positional->limit, 3u);
  // A null under a known key reads like a missing key, and the unknown key is skipped whatever its
  // value, here an array.
  auto nulls = read<AuditFilter>(R"({"project":null,"limit":null,"other":[1]})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->project || nulls->limit);
}

}  // namespace
}  // namespace varnolt
