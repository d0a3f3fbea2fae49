// The log the fake programs keep of how they were started: one argument per line, a blank line
// after each start.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace varnolt::testing {

inline std::vector<std::vector<std::string>> read_argument_log(const std::filesystem::path& file) {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(file);
  std::vector<std::string> current;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      out.push_back(current);
      current.clear();
    } else {
      current.push_back(line);
    }
  }
  return out;
}

}  // namespace varnolt::testing
