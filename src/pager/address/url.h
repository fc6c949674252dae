#pragma once
// Web addresses as the fetch needs them: parsing with the failures the user sees,
// resolution of Location values, the request target and texts safe to log.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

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
  std::string raw_fragment;  // escaped form when it differs from the default escaping
  bool omit_host = false;    // "file:/x": a scheme and a rooted path but no "//"

  std::string Hostname() const;  // host without port and brackets
  std::string Port() const;      // "" when none
  // Path in escaped form ("/" when empty), then "?" and the query when present,
  // with the query's bytes that cannot stand in a request line (a blank, ...) as %XX.
  std::string RequestTarget() const;
  std::string String() const;
  std::string EscapedPath() const;
  std::string EscapedFragment() const;
  // String() with the password left out, for error texts.
  std::string Redacted() const;
};

// Parses an absolute address or a relative reference. The error reads
// "parse <text>: <message>", the text redacted of any password.
Result<Url> ParseUrl(std::string_view text);

// Resolves `ref` against `base` (RFC 3986, section 5).
Url ResolveReference(const Url& base, const Url& ref);

// Whether a port of decimal digits, as the parser takes it, cannot be one: more than
// five digits, or over 65535.
bool PortOutOfRange(std::string_view digits);

// `text` with the password of its user part left out, for texts that did not parse.
// The user part runs to the last "@" before the path: a raw "?" or "#" may stand in a
// password.
std::string RedactAddress(std::string_view text);

// Whether an address's user part, if any, ends inside the authority as the parser
// cuts it (at the first "/", "?" or "#"); `authority_on` is the text after "//".
// When it does not ("u:pa?ss@host"), what the parser reads as the host's port is part
// of a password, and no error text may show it.
bool UserPartCutsCleanly(std::string_view authority_on);

// The host as sent on the wire: unchanged when all ASCII, else every label lower-cased
// and each label with letters outside ASCII in its punycode form ("xn--..."). None
// when the host is not valid UTF-8, or when a label of that form is over 63 bytes or
// the whole over 253 (a final dot aside); a host certainly too long is refused before
// any encoding.
std::optional<std::string> HostToAscii(std::string_view host);

// "scheme://host[:port]" and the request target: the address as the transport takes
// it, host in its ASCII form, without user part or fragment (so also the form a
// Referer may carry, RFC 9110, section 10.1.3). None when the host has no ASCII
// form (HostToAscii).
std::optional<std::string> TransportAddress(const Url& url);

}  // namespace qv::pager
