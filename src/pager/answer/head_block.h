#pragma once
// An answer's head as curl hands it over, a line at a time: its status line and its
// field lines (RFC 9112, sections 4 and 5).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/trim.h"
#include "pager/answer/ows.h"

namespace qv::pager {

// One status line and its header fields, as they arrived.
struct HeadBlock {
  int status = 0;
  std::string status_text;  // "403 Forbidden"
  std::string status_line;  // "HTTP/1.1 403 Forbidden"
  bool http1 = false;       // HTTP/1.x, not HTTP/2
  bool connect = false;     // a proxy's answer to CONNECT
  bool challenge = false;   // a proxy's 407 that libcurl answers with the request once more
  std::vector<std::pair<std::string, std::string>> fields;  // unfolded
  std::vector<std::string> folded;  // names of the fields continued on more lines
  bool complete = false;

  static bool SameName(std::string_view key, std::string_view name) {
    return EqualsIgnoreCase(key, name);
  }

  // The first value of `name` (any case); empty when absent.
  std::string Field(std::string_view name) const {
    for (const auto& [key, value] : fields) {
      if (SameName(key, name)) return value;
    }
    return {};
  }

  // Every value of `name` (any case), in order.
  std::vector<std::string> Fields(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : fields) {
      if (SameName(key, name)) values.push_back(value);
    }
    return values;
  }
};

// A header line's text without the OWS before it and the OWS and line end after it.
inline std::string_view TrimOwsAndLineEnd(std::string_view s) { return Trim(s, kOws, " \t\r\n"); }

}  // namespace qv::pager
