#pragma once
// Web addresses as the fetch needs them: parsing with the failures the user sees,
// resolution of Location values, the request target and texts safe to log.
#include <string>
#include <string_view>

#include "log/error.h"

namespace qv::pager {

struct Url {
  std::string scheme;  // lower case; empty for a relative reference
  std::string opaque;  // "mailto:x" style addresses: everything after the scheme
  std::string user;
  std::string password;
  bool has_user = false;
  bool has_password = false;
  std::string host;  // as written, port included: "example.com:8080", "[::1]:80"
  std::string path;  // unescaped
  std::string raw_path;  // escaped form when it differs from the default escaping of path
  bool force_query = false;  // "?" with nothing after it
  std::string raw_query;
  std::string fragment;

  std::string Hostname() const;  // host without port and brackets
  std::string Port() const;      // "" when none
  // Path in escaped form ("/" when empty), then "?" and the query when present.
  std::string RequestTarget() const;
  std::string String() const;
  // String() with the password left out, for error texts.
  std::string Redacted() const;
};

// Parses an absolute address or a relative reference. The error reads
// "parse <text>: <message>", the text redacted of any password.
Result<Url> ParseUrl(std::string_view text);

// Resolves `ref` against `base` (RFC 3986, section 5).
Url ResolveReference(const Url& base, const Url& ref);

}  // namespace qv::pager
