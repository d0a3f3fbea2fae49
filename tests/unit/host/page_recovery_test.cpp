// After the page's web process ends the page is loaded again, unless it ended again soon after
// the last such load: then the user is asked, and a load the user asks for counts as one.
#include "host/page_recovery.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace varnolt {
namespace {

using std::chrono::seconds;
using Step = PageRecovery::Step;

TEST(PageRecovery, ReloadsUnlessThePageEndedAgainSoonAfterTheLastLoad) {
  struct Event {
    seconds at;
    bool user_reload = false;  // else: the web process ended
    Step expected = Step::reload;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
  };
  const Case cases[] = {
      {"a first end", {{seconds(0)}}},
      {"again at once", {{seconds(0)}, {seconds(2), false, Step::ask}}},
      {"again just before the quiet time ends", {{seconds(0)}, {kRecoveryQuietTime - seconds(1), false, Step::ask}}},
      {"again once the quiet time passed", {{seconds(0)}, {kRecoveryQuietTime}}},
      {"asked, then again: still asked",
       {{seconds(0)}, {seconds(1), false, Step::ask}, {seconds(2), false, Step::ask}}},
      {"the user's load counts as the last load",
       {{seconds(0)},
        {seconds(1), false, Step::ask},
        {seconds(100), true},
        {seconds(101), false, Step::ask},
        {seconds(100) + kRecoveryQuietTime}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageRecovery recovery;
    const PageRecovery::Clock::time_point start{};
    for (const Event& e : c.events) {
      if (e.user_reload)
        recovery.reloading(start + e.at);
      else
        EXPECT_EQ(recovery.ended(start + e.at), e.expected) << "at " << e.at.count() << " s";
    }
  }
}

}  // namespace
}  // namespace varnolt
