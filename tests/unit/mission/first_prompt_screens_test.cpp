// A first prompt on every recorded release (tests/fixtures/claude_real/<release>/): each release's
// idle input, as its detector reads it, is where the prompt may go, and holds no typed words yet.
// (How an Enter a release let go is seen and typed again: detection_test.cpp, over the screens
// of tests/fixtures/claude_first_prompt/.)
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "mission/detect.hpp"
#include "mission/input_prompt.hpp"
#include "mission_test_support.hpp"
#include "terminal/screen_registry.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;

const fs::path kRecordings = fs::path(VARNOLT_SOURCE_DIR) / "tests/fixtures/claude_real";

struct Recording {
  std::string release;
  std::string scenario;
  int rows = 0, cols = 0;
  fs::path file;
};

// Every recording of the scenarios of a first prompt, with its size read from its name.
std::vector<Recording> first_prompt_recordings() {
  const std::regex name(R"(^(idle_prompt)\.(\d+)x(\d+)\.bin$)");
  std::vector<Recording> out;
  for (const auto& folder : fs::directory_iterator(kRecordings)) {
    if (!folder.is_directory()) continue;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      std::smatch m;
      const std::string file = entry.path().filename().string();
      if (!std::regex_match(file, m, name)) continue;
      out.push_back({folder.path().filename().string(), m[1], std::stoi(m[2]), std::stoi(m[3]), entry.path()});
    }
  }
  return out;
}

std::vector<std::string> screen_of(const Recording& r) {
  ScreenRegistry screens;
  screens.register_screen("s", "claude", "/w", static_cast<std::uint16_t>(r.rows), static_cast<std::uint16_t>(r.cols));
  screens.feed("s", testing::read_file_text(r.file));
  return screens.lines("s");
}

TEST(FirstPromptScreens, ThePromptGoesToTheIdleInputOfEveryRecordedRelease) {
  std::set<std::string> releases;
  for (const Recording& r : first_prompt_recordings()) {
    SCOPED_TRACE(r.file.string());
    releases.insert(r.release);
    const auto lines = screen_of(r);
    const Detection d = claude_detector_for(r.release + " (Claude Code)").detector.detect(lines);
    EXPECT_FALSE(d.prompt);
    EXPECT_TRUE(d.input_ready) << "the prompt may go there";
    EXPECT_FALSE(shows_start_up_dialog(lines));
    EXPECT_FALSE(input_holds(lines, "say hello"));
  }
  EXPECT_GE(releases.size(), 16u) << "every recorded release";
}

}  // namespace
}  // namespace varnolt
