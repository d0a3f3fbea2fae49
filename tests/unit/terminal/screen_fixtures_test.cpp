// Screen behaviour as data: every file of tests/fixtures/screen holds cases that say "a screen of
// this size, fed these chunks, shows these lines". Each case is also replayed with its
// consecutive chunks joined into one and cut into single bytes, which must not change anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sys/utf8.hpp"
#include "terminal/screen.hpp"
#include "terminal/screen_lines.hpp"

namespace varnolt {
namespace {

struct Step {
  enum Kind { feed, resize, lines, text, cursor, alternate } kind = feed;
  std::string bytes;               // feed, text
  std::vector<std::string> expected;  // lines
  int a = 0, b = 0;                // resize rows/cols, cursor row/col, alternate on
  int line_no = 0;
};

struct Case {
  std::string file;
  std::string name;
  int rows = 0, cols = 0;
  std::vector<Step> steps;
};

// A double-quoted text with the escapes \e \r \n \t \b \a \\ \" \xHH and \u{H...}.
std::string unquote(const std::string& s, const std::string& where) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
    ADD_FAILURE() << where << ": expected a quoted text, got " << s;
    return {};
  }
  std::string out;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    char c = s[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    char e = s[++i];
    switch (e) {
      case 'e': out += '\x1b'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'a': out += '\a'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x':
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
        break;
      case 'u': {
        std::size_t close = s.find('}', i);
        append_utf8(out, static_cast<char32_t>(std::stoul(s.substr(i + 2, close - i - 2), nullptr, 16)));
        i = close;
        break;
      }
      default: ADD_FAILURE() << where << ": unknown escape \\" << e;
    }
  }
  return out;
}

std::vector<Case> load_cases() {
  std::vector<Case> cases;
  std::filesystem::path dir = std::filesystem::path(VARNOLT_SOURCE_DIR) / "tests/fixtures/screen";
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".screen") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::ifstream in(path);
    std::string line;
    int line_no = 0;
    Step* open_lines = nullptr;
    while (std::getline(in, line)) {
      ++line_no;
      std::string where = path.filename().string() + ":" + std::to_string(line_no);
      if (open_lines) {
        if (line == "end") {
          open_lines = nullptr;
        } else {
          open_lines->expected.push_back(unquote(line, where));
        }
        continue;
      }
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string word;
      words >> word;
      std::string rest;
      std::getline(words >> std::ws, rest);
      if (word == "case") {
        cases.push_back(Case{path.filename().string(), rest, 0, 0, {}});
        continue;
      }
      if (cases.empty() || cases.back().file != path.filename().string()) {
        ADD_FAILURE() << where << ": a case must come first";
        return cases;
      }
      Case& c = cases.back();
      Step step;
      step.line_no = line_no;
      std::istringstream nums(rest);
      if (word == "size") {
        nums >> c.rows >> c.cols;
        continue;
      } else if (word == "feed") {
        step.bytes = unquote(rest, where);
      } else if (word == "resize") {
        step.kind = Step::resize;
        nums >> step.a >> step.b;
      } else if (word == "text") {
        step.kind = Step::text;
        step.bytes = unquote(rest, where);
      } else if (word == "cursor") {
        step.kind = Step::cursor;
        nums >> step.a >> step.b;
      } else if (word == "alternate") {
        step.kind = Step::alternate;
        step.a = rest == "on";
      } else if (word == "lines") {
        step.kind = Step::lines;
        c.steps.push_back(step);
        open_lines = &c.steps.back();
        continue;
      } else {
        ADD_FAILURE() << where << ": unknown step " << word;
        continue;
      }
      c.steps.push_back(step);
    }
    EXPECT_EQ(open_lines, nullptr) << path << ": a lines block is not closed";
  }
  return cases;
}

enum class Chunking { as_written, joined, bytes };

void run_case(const Case& c, Chunking chunking) {
  Screen screen(c.rows, c.cols);
  std::string pending;  // consecutive feeds, for the joined replay
  auto flush = [&] {
    screen.feed(pending);
    pending.clear();
  };
  for (const Step& step : c.steps) {
    std::string where = c.file + ":" + std::to_string(step.line_no) + " (" + c.name + ")";
    if (step.kind == Step::feed) {
      if (chunking == Chunking::as_written) {
        screen.feed(step.bytes);
      } else if (chunking == Chunking::bytes) {
        for (char b : step.bytes) screen.feed(std::string_view(&b, 1));
      } else {
        pending += step.bytes;
      }
      continue;
    }
    flush();
    switch (step.kind) {
      case Step::resize:
        screen.resize(step.a, step.b);
        break;
      case Step::lines: {
        EXPECT_EQ(split_screen_lines(screen.visible_text()), step.expected) << where;
        std::vector<std::string> direct = screen.visible_lines();  // what the registry reads
        trim_line_ends(direct);
        EXPECT_EQ(direct, step.expected) << where << " (visible_lines)";
        break;
      }
      case Step::text:
        EXPECT_EQ(screen.visible_text(), step.bytes) << where;
        break;
      case Step::cursor:
        EXPECT_EQ(screen.cursor_row(), step.a) << where << " cursor row";
        EXPECT_EQ(screen.cursor_col(), step.b) << where << " cursor column";
        break;
      case Step::alternate:
        EXPECT_EQ(screen.alternate_active(), step.a != 0) << where;
        break;
      case Step::feed:
        break;
    }
  }
}

TEST(ScreenFixtures, EveryCaseShowsWhatItExpects) {
  auto cases = load_cases();
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " / " + c.name);
    ASSERT_GT(c.rows, 0) << "no size";
    bool checks = false;
    for (const Step& s : c.steps) checks |= s.kind != Step::feed && s.kind != Step::resize;
    EXPECT_TRUE(checks) << "a case that checks nothing";
    run_case(c, Chunking::as_written);
  }
}

TEST(ScreenFixtures, ChunkBoundariesChangeNothing) {
  for (const Case& c : load_cases()) {
    SCOPED_TRACE(c.file + " / " + c.name);
    run_case(c, Chunking::joined);
    run_case(c, Chunking::bytes);
  }
}

}  // namespace
}  // namespace varnolt
