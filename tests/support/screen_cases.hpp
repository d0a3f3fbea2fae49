// Screen cases as data (the format of tests/fixtures/screen/README.md): "a screen of this size,
// fed these chunks, shows these lines". Read by the screen's own tests and by mission control's
// corpus of agent screens.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sys/utf8.hpp"

namespace varnolt::testing {

struct Step {
  enum Kind { feed, resize, lines, text, cursor, alternate } kind = feed;
  std::string bytes;                  // feed, text
  std::vector<std::string> expected;  // lines
  int a = 0, b = 0;                   // resize rows/cols, cursor row/col, alternate on
  int line_no = 0;
};

struct Case {
  std::string file;
  std::string name;
  int rows = 0, cols = 0;
  std::vector<Step> steps;
};

// A double-quoted text with the escapes \e \r \n \t \b \a \\ \" \xHH and \u{H...}.
inline std::string unquote(const std::string& s, const std::string& where) {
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
      case 'e':
        out += '\x1b';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'a':
        out += '\a';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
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
      default:
        ADD_FAILURE() << where << ": unknown escape \\" << e;
    }
  }
  return out;
}

// Every case of every .screen file of dir, files in name order.
inline std::vector<Case> load_cases(const std::filesystem::path& dir) {
  std::vector<Case> cases;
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

// The bytes of a case's feeds, in order, as one stream.
inline std::string fed_bytes(const Case& c) {
  std::string out;
  for (const Step& step : c.steps)
    if (step.kind == Step::feed) out += step.bytes;
  return out;
}

// A screen of the corpus of agent screens (tests/fixtures/agent_screens), as the bytes it is
// fed; a name not in the corpus fails the test. Needs the test's VARNOLT_SOURCE_DIR.
inline std::string agent_screen_bytes(const std::filesystem::path& source_dir, const std::string& name) {
  static const auto cases = load_cases(source_dir / "tests/fixtures/agent_screens");
  for (const auto& c : cases)
    if (c.name == name) return fed_bytes(c);
  ADD_FAILURE() << "no agent screen " << name;
  return {};
}

}  // namespace varnolt::testing
