// Seeded, bounded fuzzing of the argument decoding: random JSON values as arguments and random
// bytes as call texts. Nothing may crash, and every call must be answered exactly once.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/commands.hpp"
#include "ipc/args.hpp"
#include "support/recording_app_handle.hpp"
#include "workspace/target.hpp"

namespace varnolt {
namespace {

using testing::RecordingAppHandle;

// The commands run without a registered state, as before the setup step.
Dispatcher fuzz_table() {
  // Static because the table is returned while this local would end with the function; whatever
  // the commands keep of the store stays valid for the whole run.
  static const StateStore no_state;
  Dispatcher t = build_command_table(no_state);
  // Reads one argument of each kind the reader offers, so a single call tries them all against the
  // same random value.
  t.add("every_kind", [](Call& call) {
    Args in(call);
    auto id = in.text("id");
    auto project = in.opt_text("project");
    auto on = in.flag("on");
    auto cols = in.u16("cols");
    auto target = in.optional<Target>("target");
    // The reads are checked together, once. The return matters: falling through to resolve would
    // answer the call a second time.
    if (!in.ok()) return in.reject();
    call.resolve(Json::array({id, project ? Json(*project) : Json(), on, cols, target.value_or(Target::local())}));
  });
  return t;
}

class RandomJson {
 public:
  explicit RandomJson(unsigned seed) : rng_(seed) {}

  // From depth 4 on, only the six scalar cases can be drawn, which ends the recursion. target()
  // starts again at depth 3, so nesting can go deeper, but only by an unlikely run of draws.
  Json value(int depth = 0) {
    switch (pick(depth > 3 ? 6 : 8)) {
      case 0:
        return nullptr;
      case 1:
        return pick(2) == 0;
      case 2:
        // Shifts a 32-bit draw to -2147483648..2147483647, so negative integers come up as well.
        return static_cast<std::int64_t>(rng_()) - (1ll << 31);
      case 3:
        // Multiples of 65537: any draw but zero is too large for the 16-bit `cols`.
        return static_cast<std::uint64_t>(rng_()) * 65537u;
      case 4:
        return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
      case 5:
        return text();
      case 6: {
        Json arr = Json::array();
        for (int i = pick(4); i > 0; --i) arr.push_back(value(depth + 1));
        return arr;
      }
      default: {
        static const char* keys[] = {"id", "project", "on", "cols", "target", "kind", "distro", "state", "x"};
        Json obj = Json::object();
        // A key drawn twice overwrites its first value. One value in three is shaped like a target
        // whatever its key, so valid shapes turn up in wrong places too.
        for (int i = pick(6); i > 0; --i) obj[keys[pick(9)]] = pick(3) == 0 ? target() : value(depth + 1);
        return obj;
      }
    }
  }

  std::string bytes() {
    std::string out;
    for (int i = pick(40); i > 0; --i) out.push_back(static_cast<char>(rng_()));
    return out;
  }

 private:
  // Gives 0 to n - 1; n must be above zero. The bounds 9 used with it are the lengths of the key
  // and sample arrays and must change with them.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  std::string text() {
    static const char* samples[] = {"", "local", "wsl", "a\"b", "é", "\xff\xfe", "80", "true", "Ubuntu"};
    return samples[pick(9)];
  }
  // Nearly right targets: either key may be missing, hold an arbitrary sample text or hold a value
  // of the wrong type.
  Json target() {
    Json t = Json::object();
    if (pick(4)) t["kind"] = pick(3) ? Json(text()) : value(3);
    if (pick(2)) t["distro"] = pick(2) ? Json(text()) : value(3);
    return t;
  }

  std::mt19937 rng_;
};

TEST(ArgsFuzz, RandomArgumentsAreAnsweredOnce) {
  const Dispatcher table = fuzz_table();
  RecordingAppHandle app;
  RandomJson random(424242);
  for (int i = 0; i < 20000; ++i) {
    Json args = random.value();
    for (const char* name : {"every_kind", "app_version"}) {
      int answers = 0;
      Reply last;
      // The reply lambda writes to locals of this iteration, and the count is read right after
      // invoke, so the answer has to come before invoke returns.
      Call call(name, args, app, [&](Reply r) {
        ++answers;
        last = std::move(r);
      });
      ASSERT_TRUE(table.invoke(call));
      ASSERT_EQ(answers, 1) << args.dump();
      auto decoded = parse_json(last.json);
      ASSERT_TRUE(decoded) << last.json;
      // Failing is allowed, but only as a decoding error: any other rejection, from either
      // command, fails the test.
      if (!last.ok) {
        ASSERT_TRUE(decoded->is_string());
        EXPECT_TRUE(decoded->get<std::string>().starts_with("invalid args `")) << decoded->dump();
      }
    }
  }
}

TEST(ArgsFuzz, RandomBytesNeverCrashTheReaderOrTheCall) {
  const Dispatcher table = fuzz_table();
  RecordingAppHandle app;
  RandomJson random(7);
  for (int i = 0; i < 20000; ++i) {
    std::string text = random.bytes();
    // Raw bytes seldom parse, so odd rounds place them inside otherwise complete arguments. If
    // they hold no quote or other byte that breaks the string, the call decodes fully and reaches
    // resolve.
    if (i % 2) text = R"({"id":")" + text + R"(","on":true,"cols":1})";
    auto parsed = parse_json(text);
    // A refused text is a good outcome here; the reader only had to return.
    if (!parsed) continue;
    int answers = 0;
    Call call("every_kind", *parsed, app, [&](Reply) { ++answers; });
    ASSERT_TRUE(table.invoke(call));
    ASSERT_EQ(answers, 1);
  }
}

}  // namespace
}  // namespace varnolt
