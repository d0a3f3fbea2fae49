#include "mission/notice.hpp"

#include <gtest/gtest.h>

namespace varnolt {
namespace {

DetectedPrompt menu(std::string summary, std::string context) {
  DetectedPrompt p;
  p.prompt_excerpt = "Do you want to proceed?";
  p.action_summary = std::move(summary);
  p.context_above = std::move(context);
  return p;
}

struct NoticeCase {
  const char* name;
  std::string agent;
  std::string project;
  DetectedPrompt prompt;
  std::string body;
};

TEST(ConfirmationNotice, NamesTheAgentItsProjectAndTheCommandAsPlainText) {
  const std::string long_command = "Bash command " + std::string(200, 'x');
  const NoticeCase cases[] = {
      {"the command block above the question", "Claude Code 2", "/home/u/work/api/",
       menu("Do you want to proceed?", "Bash command npm run build -- --prod Build the bundle"),
       "Claude Code 2 (api) attend une confirmation : Bash command npm run build -- --prod Build the bundle"},
      {"the tool and command the summary names", "Claude Code", "/w/web",
       menu("Bash(npm test)", "Bash command npm test Run the tests"),
       "Claude Code (web) attend une confirmation : Bash(npm test)"},
      {"the action line when there is no block", "Claude Code", "/w/web", menu("Bash(npm test)", ""),
       "Claude Code (web) attend une confirmation : Bash(npm test)"},
      {"no tab title: the provider", "", "/w/web", menu("Bash(ls)", ""),
       "claude (web) attend une confirmation : Bash(ls)"},
      {"markup and control characters from the screen", "Claude Code", "/w/a<b>",
       menu("Do you want to proceed?", "rm <b>-rf</b> &\x1b[31m\tnow\r\nthen"),
       "Claude Code (a&lt;b&gt;) attend une confirmation : rm &lt;b&gt;-rf&lt;/b&gt; &amp; [31m now then"},
      {"a long command is cut", "Claude Code", "/w/a", menu("Do you want to proceed?", long_command),
       "Claude Code (a) attend une confirmation : " + long_command.substr(0, 160) + "…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(confirmation_notice(c.agent, "claude", c.project, c.prompt), c.body) << c.name;
  }
}

TEST(ConfirmationNotice, CutsOnCharactersNotBytes) {
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "é";
  std::string kept;
  for (int i = 0; i < 160; ++i) kept += "é";
  EXPECT_EQ(confirmation_notice("Claude Code", "claude", "/w/é", menu("Do you want to proceed?", accents)),
            "Claude Code (é) attend une confirmation : " + kept + "…");
}

}  // namespace
}  // namespace varnolt
