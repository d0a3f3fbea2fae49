// The application configuration, the window permissions and the start-up thread.
#include "app/app_context.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "app/permissions.hpp"
#include "app/startup.hpp"

namespace varnolt {
namespace {

// Lives at namespace scope because a context keeps a pointer to the table it was given, so the
// table must outlive it.
const FrontendTable kNoFiles{};

TEST(AppContext, IdentityAndWindowMain) {
  auto ctx = generate_app_context(kNoFiles, {});
  EXPECT_EQ(ctx.identity.product_name, "Varnolt IDE");
  EXPECT_EQ(ctx.identity.version, "0.1.0");
  EXPECT_EQ(ctx.identity.identifier, "com.tavrendel.ide");
  EXPECT_EQ(ctx.main_window.label, "main");
  EXPECT_EQ(ctx.main_window.title, "Varnolt IDE");
  EXPECT_EQ(ctx.main_window.page, "index.html");
  EXPECT_EQ(std::pair(ctx.main_window.width, ctx.main_window.height), std::pair(1280, 800));
  EXPECT_EQ(std::pair(ctx.main_window.min_width, ctx.main_window.min_height), std::pair(800, 560));
  EXPECT_EQ(ctx.icon_files[3], "icons/icon.ico");
  // Compares addresses: the context refers to the caller's table and does not copy it.
  EXPECT_EQ(ctx.frontend, &kNoFiles);
  EXPECT_EQ(main_page_url(), "app://localhost/index.html");
}

TEST(AppContext, OwnPageUris) {
  for (const char* uri : {"app://localhost", "app://localhost/", "app://localhost/index.html",
                          "app://localhost/a/b?x=1", "app://localhost#top"})
    EXPECT_TRUE(is_own_page_uri(uri)) << uri;
  for (const char* uri :
       {"app://localhost.evil/", "app://localhost:8080/", "app://other/index.html", "http://localhost/",
        "APP://localhost/", "about:blank", "data:text/html,x", "file:///index.html", "app://localhostx", ""})
    EXPECT_FALSE(is_own_page_uri(uri)) << uri;
}

// Fixes the size of the table in two ways, as a total and per facility, so adding or removing a
// permission means updating both numbers: 8+3+4+5+22+16+8+1+12+4+28 is 111.
TEST(Permissions, TheTableHoldsTheResolvedDefaultSets) {
  auto keys = allowed_facility_keys();
  EXPECT_EQ(keys.size(), 111u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // A set drops duplicates, so equal sizes mean that no key appears twice.
  EXPECT_EQ(std::set(keys.begin(), keys.end()).size(), keys.size());
  std::map<std::string, int> per_facility;
  for (auto key : keys) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    auto bar = key.find('|');
    ASSERT_NE(bar, std::string_view::npos) << key;
    // 7 is the length of `plugin:`. For `plugin:event|listen` the bar is at 12, so five characters
    // from 7 give `event`.
    per_facility[std::string(key.substr(7, bar - 7))]++;
  }
  const std::map<std::string, int> expected = {{"app", 8},   {"dialog", 3},        {"event", 4},  {"image", 5},
                                               {"menu", 22}, {"notification", 16}, {"path", 8},   {"resources", 1},
                                               {"tray", 12}, {"webview", 4},       {"window", 28}};
  EXPECT_EQ(per_facility, expected);
}

// Several refused rows differ from an allowed one in a single respect: the case of the key, a
// trailing space, the window label, its case, or the origin. The comparison therefore has to be
// exact, without trimming or folding.
TEST(Permissions, ExactKeysFromWindowMainOfTheOwnOriginOnly) {
  struct Case {
    const char* key;
    const char* label;
    bool local;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:event|listen", "main", true, true},
      {"plugin:event|unlisten", "main", true, true},
      {"plugin:dialog|open", "main", true, true},
      {"plugin:dialog|message", "main", true, true},
      {"plugin:notification|notify", "main", true, true},
      {"plugin:window|title", "main", true, true},
      {"plugin:dialog|confirm", "main", true, false},
      {"plugin:window|close", "main", true, false},
      {"plugin:window|start_dragging", "main", true, false},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:app|hide", "main", true, false},
      {"plugin:webview|create_webview", "main", true, false},
      {"plugin:Event|listen", "main", true, false},
      {"plugin:event|listen ", "main", true, false},
      {"plugin:event|listen", "other", true, false},
      {"plugin:event|listen", "Main", true, false},
      {"plugin:event|listen", "main", false, false},
      {"read_dir", "main", true, false},
      {"", "main", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(facility_call_allowed(c.key, c.label, c.local), c.allowed) << c.key << " / " << c.label;
}

// Written by the callback on the start-up thread and read by the test once the call has returned.
struct ThreadFacts {
  std::size_t stack = 0;
  std::string name;
};

// The callback measures the thread it runs on, because stack size and name can't be seen from the
// finished context.
TEST(StartupThread, BuildsOnANamedThreadWithAn8MiBStackAndJoins) {
  ThreadFacts facts;
  pthread_t caller = pthread_self();
  bool other_thread = false;
  auto ctx = build_on_startup_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &facts.stack);
    pthread_attr_destroy(&attr);
    // Linux limits a thread name to 15 characters plus the terminator. `gen-app-context` has
    // exactly 15, so a longer name would not fit.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    facts.name = name;
    other_thread = !pthread_equal(caller, pthread_self());
    return generate_app_context(kNoFiles, {});
  });
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->main_window.label, "main");
  EXPECT_TRUE(other_thread);
  EXPECT_EQ(facts.stack, 8u * 1024 * 1024);
  EXPECT_EQ(facts.name, "gen-app-context");
}

// An exception must not escape the thread, as that would end the process; it comes back as an
// error value whose first line is the exception's own message.
TEST(StartupThread, AFailureGivesItsMessageThenTheConfigurationLine) {
  auto ctx = build_on_startup_thread([]() -> AppContext { throw std::runtime_error("icon table damaged"); });
  ASSERT_FALSE(ctx);
  ASSERT_EQ(ctx.error().lines.size(), 2u);
  EXPECT_EQ(ctx.error().lines[0], "icon table damaged");
  EXPECT_EQ(ctx.error().lines[1], "the generated application configuration failed during its creation");
}

TEST(StartupThread, AFailureEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the web view tests leave threads behind
  // The call ends the process, so GoogleTest runs it in a child and matches the lines against what
  // that child wrote to standard error.
  EXPECT_EXIT(exit_on_startup_failure({{"boom", "second line"}}), ::testing::ExitedWithCode(101), "boom\nsecond line");
}

}  // namespace
}  // namespace varnolt
