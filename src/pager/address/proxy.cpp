#include "pager/address/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/ascii.h"
#include "base/quote.h"
#include "base/trim.h"
#include "pager/address/url_escape.h"

namespace qv::pager {
namespace {

// The upper-case variable, or the lower-case one when that is empty or unset;
// `from` is set to the name of the one read.
std::string Getenv(const char* upper, const char* lower, std::string* from = nullptr) {
  const char* name = upper;
  const char* value = std::getenv(upper);
  if (value == nullptr || *value == '\0') {
    name = lower;
    value = std::getenv(lower);
  }
  if (from != nullptr && value != nullptr && *value != '\0') *from = name;
  return value == nullptr ? std::string() : std::string(value);
}

// Environment values and host names may come with any ASCII white space around them.
std::string_view TrimAsciiWhitespace(std::string_view s) {
  constexpr std::string_view kWhitespace = " \t\r\n\v\f";
  return Trim(s, kWhitespace, kWhitespace);
}

bool IsLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4;
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6;
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char kMappedV4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(v6.s6_addr, kLoopback, 16) == 0) return true;
    return std::memcmp(v6.s6_addr, kMappedV4, 12) == 0 && v6.s6_addr[12] == 127;
  }
  return false;
}

// A NO_PROXY entry without its port: "[::1]:80" gives "::1", "example.com:8080"
// gives "example.com"; a bare IPv6 address, all colons, is kept whole.
std::string_view WithoutPort(std::string_view entry) {
  if (!entry.empty() && entry[0] == '[') {
    size_t close = entry.find(']');
    return close == std::string_view::npos ? entry.substr(1) : entry.substr(1, close - 1);
  }
  size_t colon = entry.find(':');
  if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    return entry.substr(0, colon);
  }
  return entry;
}

bool Excluded(std::string_view no_proxy, const std::string& host) {
  if (no_proxy == "*") return true;
  for (size_t start = 0; start <= no_proxy.size();) {
    size_t comma = std::min(no_proxy.find(',', start), no_proxy.size());
    std::string_view written = WithoutPort(TrimAsciiWhitespace(no_proxy.substr(start, comma - start)));
    std::string entry = AsciiLower(HostToAscii(written).value_or(std::string(written)));
    start = comma + 1;
    if (entry.empty()) continue;
    if (host == entry) return true;
    if (entry[0] == '.') {
      // ".example.com" matches "www.example.com" and "example.com".
      if (host.ends_with(entry) || host == std::string_view(entry).substr(1)) return true;
    } else if (host.size() > entry.size() && host.ends_with(entry) &&
               host[host.size() - entry.size() - 1] == '.') {
      // "example.com" matches "www.example.com".
      return true;
    }
  }
  return false;
}

// Where a value's password lies: from the ":" that follows the user name up to the
// last "@". A proxy address has no use for a path, so its user part runs to the last
// "@" of the whole value: a password may hold any byte, "/", "?", "#" and "@" too.
struct PasswordSpan {
  size_t colon;
  size_t at;
};

std::optional<PasswordSpan> FindPassword(std::string_view value) {
  size_t sep = value.find("://");
  size_t authority = sep == std::string_view::npos ? 0 : sep + 3;
  size_t at = value.rfind('@');
  if (at == std::string_view::npos || at < authority) return std::nullopt;
  size_t colon = value.find(':', authority);
  if (colon == std::string_view::npos || colon > at) return std::nullopt;
  return PasswordSpan{colon, at};
}

// A value is shown without its password, also when it has no scheme.
std::string RedactProxyValue(std::string_view value) {
  std::string out(value);
  if (auto span = FindPassword(value)) out.erase(span->colon, span->at - span->colon);
  return out;
}

// The value as the parser is given it: with "http://" in front when it has no scheme.
std::string WithScheme(std::string_view value) {
  if (value.find("://") != std::string_view::npos) return std::string(value);
  return "http://" + std::string(value);
}

Error InvalidProxy(std::string_view value, std::string_view cause) {
  return Error{"invalid proxy address " + Quote(RedactProxyValue(value)) + ": " + std::string(cause)};
}

// The port as written in a proxy value ("proxy:31x8" gives "31x8"), if it has one and
// it cannot be part of a password.
std::optional<std::string_view> PortText(std::string_view value) {
  if (size_t sep = value.find("://"); sep != std::string_view::npos) value.remove_prefix(sep + 3);
  if (!UserPartCutsCleanly(value)) return std::nullopt;
  value = value.substr(0, value.find_first_of("/?#"));
  if (size_t at = value.rfind('@'); at != std::string_view::npos) value.remove_prefix(at + 1);
  if (!value.empty() && value[0] == '[') {
    size_t close = value.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    value.remove_prefix(close + 1);
    if (value.empty() || value[0] != ':') return std::nullopt;
    return value.substr(1);
  }
  size_t colon = value.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return value.substr(colon + 1);
}

// Whether the value begins with a scheme and "//", as "socks5://proxy" does.
bool HasSchemeAndAuthority(std::string_view value) {
  size_t sep = value.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  std::string_view scheme = value.substr(0, sep);
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return is_letter(scheme[0]) && std::all_of(scheme.begin(), scheme.end(), [&](char c) {
           return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
         });
}

// The proxy address from a variable's value: as written when it parses with an
// "http..." scheme, else with "http://" in front. A value that already names its
// scheme and host ("socks5://h", "http://h:8x") is not retried: "http://" in front
// of it would parse, as a proxy named after the scheme.
Result<Url> ParseProxyText(const std::string& value) {
  auto as_written = ParseUrl(value);
  if (as_written && as_written->scheme.starts_with("http")) return as_written;
  std::optional<Result<Url>> with_scheme;
  if (!HasSchemeAndAuthority(value)) {
    with_scheme = ParseUrl("http://" + value);
    if (*with_scheme) return std::move(**with_scheme);
  }
  if (auto port = PortText(value); port && !AllDigits(*port)) {
    return Error{"invalid proxy URL port " + Quote(*port)};
  }
  // The http reading's failure says more than the first ("proxy.example:3128/%zz"
  // reads as scheme "proxy.example").
  if (with_scheme) return InvalidProxy(value, with_scheme->error().message);
  if (!as_written) return InvalidProxy(value, as_written.error().message);
  return InvalidProxy(value, "unsupported proxy scheme " + Quote(as_written->scheme));
}

// ParseProxyText, with no byte of a password in any error: the parser's causes may
// quote the bytes they stumbled on, so a cause is taken from the value without its
// password, and a fault of the password itself is named without showing it.
Result<Url> ParseProxy(const std::string& value) {
  auto span = FindPassword(value);
  if (!span) return ParseProxyText(value);
  std::string shown = RedactProxyValue(value);
  // The parser would cut the authority inside the password and read a port there.
  std::string_view password = std::string_view(value).substr(span->colon + 1, span->at - span->colon - 1);
  if (password.find_first_of("/?#") != std::string_view::npos) {
    return InvalidProxy(shown, "parse " + WithScheme(shown) + ": invalid port after host");
  }
  auto parsed = ParseProxyText(value);
  if (parsed) return parsed;
  auto without = ParseProxyText(shown);
  if (!without) return without.error();
  return InvalidProxy(shown, "parse " + WithScheme(shown) + ": invalid userinfo");
}

}  // namespace

ProxyEnv ProxyEnv::FromEnvironment() {
  ProxyEnv env;
  env.https_proxy = Getenv("HTTPS_PROXY", "https_proxy");
  env.http_proxy = Getenv("HTTP_PROXY", "http_proxy", &env.http_proxy_from);
  env.no_proxy = Getenv("NO_PROXY", "no_proxy");
  const char* method = std::getenv("REQUEST_METHOD");
  env.request_method = method == nullptr ? "" : method;
  return env;
}

Result<std::optional<Url>> ProxyFor(const ProxyEnv& env, const Url& target) {
  if (target.scheme != "http" && target.scheme != "https") return std::optional<Url>();
  std::string value;
  if (target.scheme == "https") value = env.https_proxy;
  if (value.empty()) {
    value = env.http_proxy;
    // Under CGI a client's "Proxy:" header arrives as HTTP_PROXY: never obey it.
    if (!value.empty() && !env.request_method.empty()) {
      return Error{"refusing to use the " + env.http_proxy_from +
                   " value while REQUEST_METHOD is set (a CGI environment, where a request header can set "
                   "HTTP_PROXY)"};
    }
  }
  if (value.empty()) return std::optional<Url>();

  std::string host = AsciiLower(TrimAsciiWhitespace(HostToAscii(target.Hostname()).value_or(target.Hostname())));
  if (IsLoopback(host) || Excluded(env.no_proxy, host)) return std::optional<Url>();

  auto proxy = ParseProxy(value);
  if (!proxy) return proxy.error();
  if (proxy->scheme != "http" && proxy->scheme != "https") {
    return InvalidProxy(value, "unsupported proxy scheme " + Quote(proxy->scheme));
  }
  if (proxy->Hostname().empty()) return InvalidProxy(value, "no host in proxy address");
  // The parser takes any run of digits; a port needs 16 bits.
  if (PortOutOfRange(proxy->Port())) return Error{"invalid proxy URL port " + Quote(proxy->Port())};
  return std::optional<Url>(std::move(*proxy));
}

}  // namespace qv::pager
