// The thread helper: a started thread carries its name, and what escapes a body is written on
// standard error with that name instead of ending the process.
#include "sys/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <stdexcept>
#include <string>

namespace varnolt {
namespace {

std::string own_thread_name() {
  char name[16] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  return name;
}

TEST(Thread, AStartedThreadCarriesItsNameCutToWhatTheSystemKeeps) {
  std::promise<std::string> seen;
  ASSERT_TRUE(start_thread("a-rather-long-thread-name", [&seen] { seen.set_value(own_thread_name()); }));
  EXPECT_EQ(seen.get_future().get(), "a-rather-long-t");
}

TEST(Thread, WhatEscapesABodyIsLoggedWithTheThreadsName) {
  struct Case {
    std::function<void()> body;
    const char* logged;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("disque plein"); }, "thread veilleur : disque plein\n"},
      {[] { throw 42; }, "thread veilleur : exception inconnue\n"},
      {[] {}, ""},
  };
  const std::string before = own_thread_name();
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    run_named("veilleur", c.body);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.logged);
  }
  ::pthread_setname_np(::pthread_self(), before.c_str());
}

}  // namespace
}  // namespace varnolt
