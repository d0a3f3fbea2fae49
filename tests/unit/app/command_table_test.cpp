// The command table's dispatch: exact names only, and a command without keys runs from a bytes
// payload as from JSON.
#include <gtest/gtest.h>

#include <optional>

#include "app/commands.hpp"
#include "support/call_runner.hpp"
#include "support/recording_app_handle.hpp"

namespace varnolt {
namespace {

using testing::RecordingAppHandle;
using testing::run_call_text;

TEST(ArgsBytesPayload, CommandsWithoutKeysRunNormally) {
  RecordingAppHandle app;
  std::optional<Reply> reply;
  auto call = Call::with_bytes_payload("app_version", app, [&](Reply r) { reply = r; });
  ASSERT_TRUE(build_command_table(app.store).invoke(call));
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->json, "\"0.1.0\"");
}

TEST(Dispatcher, MatchesExactNamesOnly) {
  RecordingAppHandle app;
  auto table = build_command_table(app.store);
  auto out = run_call_text(table, app, "app_version", R"({"anything":1})");
  EXPECT_TRUE(out.handled);
  EXPECT_EQ(out.reply.json, "\"0.1.0\"");
  for (const char* name : {"App_version", "app_version ", "app_versio", ""}) {
    auto miss = run_call_text(table, app, name, "{}");
    EXPECT_FALSE(miss.handled) << name;
    EXPECT_FALSE(miss.answered) << name;
  }
  EXPECT_EQ(not_found_text(""), "Command  not found");
}

}  // namespace
}  // namespace varnolt
