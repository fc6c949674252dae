#pragma once
#include <regex>
#include <string>
#include <vector>

namespace qvtest {

// The messages of log output, each line's "YYYY/MM/DD HH:MM:SS " prefix checked and
// removed. A line without a valid prefix is kept whole behind "!BAD PREFIX: ".
inline std::vector<std::string> LogMessages(const std::string& err) {
  static const std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    std::string line = err.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? err.size() : end + 1;
    if (std::regex_search(line, prefix)) lines.push_back(line.substr(20));
    else lines.push_back("!BAD PREFIX: " + line);
  }
  return lines;
}

}  // namespace qvtest
