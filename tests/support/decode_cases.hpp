// A table of calls through the argument reader, each with the value it decodes or the exact text
// of its refusal.
#pragma once

#include <gtest/gtest.h>

#include "support/call_runner.hpp"
#include "support/recording_host.hpp"

namespace varnolt::testing {

struct DecodeCase {
  const char* command;
  const char* args;
  const char* expected;  // JSON of the success value, or the rejection text
  bool ok;
};

inline void expect_decoded(const Dispatcher& table, const DecodeCase& c) {
  RecordingHost app;
  auto out = run_call_text(table, app, c.command, c.args);
  ASSERT_TRUE(out.handled);
  ASSERT_TRUE(out.answered);
  EXPECT_EQ(out.reply.ok, c.ok) << out.reply.json;
  if (c.ok)
    EXPECT_EQ(out.reply.json, c.expected);
  else
    EXPECT_EQ(rejection(out), c.expected);
}

}  // namespace varnolt::testing
