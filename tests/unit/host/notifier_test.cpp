// The notification facility sends a real desktop notification over the session bus (recorded
// with dbus-monitor), and a missing bus is no failure of the caller.
#include "host/notifier.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "poll.hpp"

extern char** environ;

namespace varnolt {
namespace {

TEST(Notifier, SendsTheNotificationOverTheSessionBus) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const char* argv[] = {"dbus-monitor", "interface='org.freedesktop.Notifications',member='Notify'", nullptr};
  pid_t monitor = 0;
  ASSERT_EQ(posix_spawnp(&monitor, "dbus-monitor", &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  fcntl(out[0], F_SETFL, O_NONBLOCK);

  std::string seen;
  auto read_more = [&] {
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
  };
  // The monitor is listening once it has printed its own connection.
  ASSERT_TRUE(testing::eventually([&] {
    read_more();
    return seen.find("NameAcquired") != std::string::npos;
  }));
  Notifier notifier("Varnolt IDE");
  notifier.show("Validation en attente", "claude attend une réponse");
  bool recorded = testing::eventually([&] {
    read_more();
    return seen.find("Validation en attente") != std::string::npos;
  });
  kill(monitor, SIGTERM);
  waitpid(monitor, nullptr, 0);
  close(out[0]);
  EXPECT_TRUE(recorded) << seen;
  EXPECT_NE(seen.find("claude attend une réponse"), std::string::npos);
}

TEST(Notifier, WithoutABusShowingIsSilentlyDropped) {
  // A forked copy of a process with threads may hang on a lock one of them held: start afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        Notifier notifier("Varnolt IDE");
        notifier.show("a", "b");
        notifier.show("c", "d");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace varnolt
