/*
 * Turns address text into a Url, a Url back into text, and a reference plus its base into a
 * target. ParseUrl cuts off the fragment, then ParseWithoutFragment takes scheme, query and
 * authority from a shrinking view and hands what is left to SetPath. Path and fragment are stored
 * decoded, with the escaped spelling beside them when default escaping would not reproduce it; the
 * writers use that spelling only while it still decodes to the stored text. Errors travel up as
 * bare messages, and ParseUrl alone adds the address, redacted.
 */
#include "pager/address/url.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "base/quote.h"
#include "pager/address/url_escape.h"

namespace qv::pager {
namespace {

using MaybeError = std::optional<Error>;

bool HasControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative,
    // below 0x20, and refuse UTF-8 text.
    auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  });
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the scheme at the start of `s` (letters, then letters, digits, "+-."),
// when a ':' ends it; 0 when there is none. A leading ':' is an error.
Result<size_t> SchemeLength(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (IsLetter(c)) continue;
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
      // No scheme starts with these, but the text may still be a relative path, so "1a" is not an
      // error here.
      if (i == 0) return size_t{0};
      continue;
    }
    if (c == ':') {
      if (i == 0) return Error{"missing protocol scheme"};
      return i;
    }
    return size_t{0};  // a byte no scheme may hold: no scheme at all
  }
  // The text ended without a ':', as in "index", so it is a relative reference.
  return size_t{0};
}

// "" or ":" followed by digits only.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  // A lone ":" passes, because all_of holds for an empty range: "host:" parses and has an empty
  // port. The number's size is not looked at; PortOutOfRange does that.
  return std::all_of(port.begin() + 1, port.end(), IsDigit);
}

// `show_port` is false where the port may be part of a password (UserPartCutsCleanly).
Error InvalidPort(std::string_view colon_port, bool show_port) {
  if (!show_port) return Error{"invalid port after host"};
  return Error{"invalid port " + Quote(colon_port) + " after host"};
}

// Returns the host decoded with its port still attached. The port is checked on the raw text,
// before anything is decoded.
Result<std::string> ParseHost(std::string_view host, bool show_port) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Error{"missing ']' in host"};
    std::string_view colon_port = host.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) return InvalidPort(colon_port, show_port);
    // An IPv6 zone ("[fe80::1%25en0]") allows more bytes than the rest of a host.
    size_t zone = host.substr(0, close).find("%25");
    // The three pieces follow different rules. "[fe80::1%25en0]:80" splits into "[fe80::1",
    // "%25en0" and "]:80", and the result is "[fe80::1%en0]:80".
    if (zone != std::string_view::npos) {
      auto before = Unescape(host.substr(0, zone), UrlPart::kHost);
      if (!before) return before.error();
      auto inside = Unescape(host.substr(zone, close - zone), UrlPart::kZone);
      if (!inside) return inside.error();
      auto after = Unescape(host.substr(close), UrlPart::kHost);
      if (!after) return after.error();
      return *before + *inside + *after;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colon_port = host.substr(colon);
    if (!ValidOptionalPort(colon_port)) return InvalidPort(colon_port, show_port);
  }
  return Unescape(host, UrlPart::kHost);
}

// Runs on the still escaped text, hence '%' in the set. '@' is there because the authority is
// split at its last '@', which leaves earlier ones in the user part.
bool ValidUserinfo(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    if (IsLetter(c) || IsDigit(c)) return true;
    return std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos;
  });
}

// The host is parsed before the user part, so when both are bad the host's error is the one
// reported.
MaybeError ParseAuthority(std::string_view authority, bool show_port, Url& url) {
  size_t at = authority.rfind('@');
  auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1), show_port);
  if (!host) return host.error();
  url.host = std::move(*host);
  if (at == std::string_view::npos) return std::nullopt;

  std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return Error{"invalid userinfo"};
  size_t colon = userinfo.find(':');
  // Without a colon, `colon` is npos and substr takes the whole user part. The first colon splits,
  // so "u:a:b" gives the password "a:b".
  auto user = Unescape(userinfo.substr(0, colon), UrlPart::kUserPassword);
  if (!user) return user.error();
  url.user = std::move(*user);
  url.has_user = true;
  if (colon != std::string_view::npos) {
    auto password = Unescape(userinfo.substr(colon + 1), UrlPart::kUserPassword);
    if (!password) return password.error();
    url.password = std::move(*password);
    // Set even for an empty password, so that "u:@h" and "u@h" stay distinct when written back.
    url.has_password = true;
  }
  return std::nullopt;
}

// Sets a part from its escaped form, keeping that form in `raw` when the default
// escaping of the decoded text would differ from it.
MaybeError SetEscaped(std::string_view escaped, UrlPart part, std::string& decoded, std::string& raw) {
  auto text = Unescape(escaped, part);
  if (!text) return text.error();
  decoded = std::move(*text);
  // "a%2Fb" decodes to "a/b", which escapes to "a/b" again, so the original spelling is kept in
  // `raw`. "a%20b" survives the round trip and leaves `raw` empty.
  raw = Escape(decoded, part) == escaped ? "" : std::string(escaped);
  return std::nullopt;
}

MaybeError SetPath(Url& url, std::string_view escaped) {
  return SetEscaped(escaped, UrlPart::kPath, url.path, url.raw_path);
}

// Everything but the fragment.
MaybeError ParseWithoutFragment(std::string_view text, bool show_port, Url& url) {
  if (text == "*") {
    url.path = "*";
    return std::nullopt;
  }
  auto scheme_length = SchemeLength(text);
  if (!scheme_length) return scheme_length.error();
  std::string_view rest = text;
  if (*scheme_length > 0) {
    url.scheme = AsciiLower(text.substr(0, *scheme_length));
    rest = text.substr(*scheme_length + 1);
  }

  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    url.force_query = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (rest.empty() || rest[0] != '/') {
    if (!url.scheme.empty()) {
      url.opaque = std::string(rest);
      return std::nullopt;
    }
    // "a:b/c" without a scheme would read as one on the next parse.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      // Reached when SchemeLength found no scheme before the colon, as in "1a:b" or "a_b:c".
      // "./1a:b" passes, since its colon comes after the first slash.
      return Error{"first path segment in URL cannot contain colon"};
    }
  }

  bool has_authority = rest.substr(0, 2) == "//" && (!url.scheme.empty() || rest.substr(0, 3) != "///");
  if (has_authority) {
    std::string_view authority = rest.substr(2);
    // Looking for '/' is enough to end the authority, because the fragment and query are already
    // cut off.
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    if (auto error = ParseAuthority(authority.substr(0, slash), show_port, url)) return error;
  } else if (!url.scheme.empty() && !rest.empty() && rest[0] == '/') {
    url.omit_host = true;
  }
  return SetPath(url, rest);
}

// RFC 3986, section 5.2.4, over an escaped path.
std::string RemoveDotSegments(std::string_view in) {
  // Works on escaped text, so "%2F" does not separate segments and "%2E%2E" is not a dot segment.
  // "/a/b/../c" builds "/a/b", falls back to "/a" at "/../", and ends as "/a/c".
  std::string out;
  auto drop_last_segment = [&out] {
    size_t slash = out.rfind('/');
    // With no slash left the whole output is cleared, so "/../x" becomes "/x" and cannot climb
    // above the root.
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      // Removes two of the three bytes: the second slash stays to open the next segment.
      in.remove_prefix(2);
    } else if (in == "/.") {
      out += '/';
      break;
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      drop_last_segment();
    } else if (in == "/..") {
      drop_last_segment();
      out += '/';
      break;
    } else if (in == "." || in == "..") {
      break;
    } else {
      // Searching from index 1 keeps a leading slash with its segment and makes `end` at least 1,
      // so the loop always advances.
      size_t end = in.find('/', 1);
      if (end == std::string_view::npos) end = in.size();
      out.append(in.substr(0, end));
      in.remove_prefix(end);
    }
  }
  return out;
}

// Sets a path produced from escaped paths that already parsed.
void SetResolvedPath(Url& url, const std::string& escaped) {
  // A value returned by SetPath means failure. The escaped text then becomes the path as it
  // stands, and the raw form is cleared so that it cannot disagree.
  if (SetPath(url, escaped)) {
    url.path = escaped;
    url.raw_path.clear();
  }
}

bool HasQuery(const Url& u) { return u.force_query || !u.raw_query.empty(); }

// Where the authority of `text` begins: after the scheme's ":" and "//"; none when
// the text has no "//" there.
std::optional<size_t> AuthorityStart(std::string_view text) {
  auto scheme_length = SchemeLength(text);
  size_t start = scheme_length && *scheme_length > 0 ? *scheme_length + 1 : 0;
  if (text.substr(start, 2) != "//") return std::nullopt;
  return start + 2;
}

}  // namespace

std::string Url::Hostname() const {
  std::string_view h = host;
  size_t colon = h.rfind(':');
  // The port goes before the brackets: "[::1]:80" becomes "[::1]", then "::1". In a bare "[::1]"
  // the last colon is followed by "1]", which is no port, so nothing is cut.
  if (colon != std::string_view::npos && ValidOptionalPort(h.substr(colon))) h = h.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return std::string(h);
}

std::string Url::Port() const {
  size_t colon = host.rfind(':');
  if (colon == std::string::npos || !ValidOptionalPort(std::string_view(host).substr(colon))) return "";
  return host.substr(colon + 1);
}

namespace {

// The escaped form kept in `raw`, when it still decodes to `decoded`.
std::optional<std::string> KeptEscaping(const std::string& decoded, const std::string& raw, UrlPart part) {
  // The fields are public, so `decoded` may have been changed since parsing; a raw form that no
  // longer matches it is dropped in favour of default escaping.
  if (raw.empty() || !ValidEncoded(raw, part)) return std::nullopt;
  auto text = Unescape(raw, part);
  if (!text || *text != decoded) return std::nullopt;
  return raw;
}

}  // namespace

std::string Url::EscapedPath() const {
  if (auto kept = KeptEscaping(path, raw_path, UrlPart::kPath)) return *kept;
  // Default escaping would turn this into "%2A".
  if (path == "*") return "*";
  return Escape(path, UrlPart::kPath);
}

std::string Url::EscapedFragment() const {
  if (auto kept = KeptEscaping(fragment, raw_fragment, UrlPart::kFragment)) return *kept;
  return Escape(fragment, UrlPart::kFragment);
}

std::string Url::RequestTarget() const {
  // Appends throughout: `"literal" + string` trips a false -Wrestrict in g++ 12 at -O3.
  std::string target;
  if (opaque.empty()) {
    target = EscapedPath();
    if (target.empty()) target += '/';
  } else {
    if (opaque.starts_with("//")) target.append(scheme).append(":");
    target += opaque;
  }
  // Browsers send a blank in a query as %20; curl refuses it, and a server would
  // misread the request line.
  if (HasQuery(*this)) target.append("?").append(EscapeNonUriBytes(raw_query));
  return target;
}

std::string Url::String() const {
  std::string out;
  if (!scheme.empty()) out.append(scheme).append(":");
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if ((!scheme.empty() || !host.empty() || has_user) && !(omit_host && host.empty() && !has_user)) {
      if (!host.empty() || !path.empty() || has_user) out += "//";
      if (has_user) {
        out += Escape(user, UrlPart::kUserPassword);
        if (has_password) out.append(":").append(Escape(password, UrlPart::kUserPassword));
        out += '@';
      }
      out += Escape(host, UrlPart::kHost);
    }
    std::string escaped_path = EscapedPath();
    // Without this slash the host "h" and the path "a" would run together as "ha".
    if (!escaped_path.empty() && escaped_path[0] != '/' && !host.empty()) out += '/';
    // A relative path whose first segment holds ':' would read as a scheme.
    if (out.empty() && escaped_path.substr(0, escaped_path.find('/')).find(':') != std::string::npos) {
      out += "./";
    }
    out += escaped_path;
  }
  // The query goes out as stored here, whereas RequestTarget escapes bytes that a URI may not
  // hold.
  if (HasQuery(*this)) out.append("?").append(raw_query);
  if (!fragment.empty()) out.append("#").append(EscapedFragment());
  return out;
}

std::string Url::Redacted() const {
  if (!has_password) return String();
  Url copy = *this;
  copy.password.clear();
  copy.has_password = false;
  return copy.String();
}

bool UserPartCutsCleanly(std::string_view authority_on) {
  size_t end = authority_on.find_first_of("/?#");
  if (end == std::string_view::npos) return true;
  size_t slash = authority_on.find('/');
  // Looks for an '@' between the parser's cut and the path. In "u:pa?ss@host" the cut is at 4 and
  // "?ss@host" holds one, so the answer is false. `end` is never past `slash`, so the subtraction
  // cannot wrap.
  return authority_on.substr(end, slash == std::string_view::npos ? slash : slash - end).find('@') ==
         std::string_view::npos;
}

bool PortOutOfRange(std::string_view digits) {
  // Texts of equal length compare like numbers, so "65536" is over. Leading zeros count as digits:
  // "000080" is refused for its length.
  return digits.size() > 5 || (digits.size() == 5 && digits > "65535");
}

std::string RedactAddress(std::string_view text) {
  std::optional<size_t> authority_start = AuthorityStart(text);
  if (!authority_start) return std::string(text);
  size_t start = *authority_start;
  // Up to the path, not the query or fragment: a password may hold a raw '?' or '#'.
  size_t end = text.find('/', start);
  std::string_view authority = text.substr(start, end == std::string_view::npos ? end : end - start);
  size_t at = authority.rfind('@');
  size_t colon = authority.find(':');
  // A first colon after the '@' belongs to the port, as in "u@h:80", and there is no password to
  // remove.
  if (at == std::string_view::npos || colon == std::string_view::npos || colon > at) {
    return std::string(text);
  }
  std::string out(text);
  out.erase(start + colon, at - colon);
  return out;
}

std::optional<std::string> TransportAddress(const Url& url) {
  std::string hostname = url.Hostname();
  std::string host;
  // The port is already off, so a remaining colon marks an IPv6 literal, which needs its brackets
  // back and is not passed to HostToAscii.
  if (hostname.find(':') != std::string::npos) {
    host.append("[").append(Escape(hostname, UrlPart::kHost)).append("]");  // IPv6, "%" of a zone escaped
  } else if (auto ascii = HostToAscii(hostname)) {
    host = std::move(*ascii);
  } else {
    return std::nullopt;
  }
  std::string port = url.Port();
  // An empty port, as in "h:", also loses its colon.
  if (!port.empty()) host += ":" + port;
  return url.scheme + "://" + host + url.RequestTarget();
}

Result<Url> ParseUrl(std::string_view text) {
  auto fail = [text](const Error& error) {
    return Error{"parse " + RedactAddress(text) + ": " + error.message};
  };
  if (HasControlByte(text)) return fail(Error{"invalid control character in URL"});
  std::optional<size_t> authority_start = AuthorityStart(text);
  bool show_port = !authority_start || UserPartCutsCleanly(text.substr(*authority_start));
  Url url;
  size_t hash = text.find('#');
  if (auto error = ParseWithoutFragment(text.substr(0, hash), show_port, url)) return fail(*error);
  if (hash != std::string_view::npos) {
    if (auto error = SetEscaped(text.substr(hash + 1), UrlPart::kFragment, url.fragment, url.raw_fragment)) {
      return fail(*error);
    }
  }
  return url;
}

Url ResolveReference(const Url& base, const Url& ref) {
  // Starting from a copy of `ref` means the fragment is always the reference's own; the base's is
  // not inherited.
  Url target = ref;
  if (!ref.scheme.empty() || !ref.host.empty() || ref.has_user) {
    if (ref.scheme.empty()) target.scheme = base.scheme;
    // A reference with its own scheme or authority keeps its own path and query; only dot segments
    // are removed.
    SetResolvedPath(target, RemoveDotSegments(ref.EscapedPath()));
    return target;
  }
  target.scheme = base.scheme;
  target.user = base.user;
  target.password = base.password;
  target.has_user = base.has_user;
  target.has_password = base.has_password;
  target.host = base.host;
  target.omit_host = base.omit_host;
  if (ref.path.empty()) {
    target.opaque = base.opaque;
    target.path = base.path;
    target.raw_path = base.raw_path;
    // "?q" keeps the base's path but replaces its query, while "" and "#f" take over both.
    if (!HasQuery(ref)) {
      target.raw_query = base.raw_query;
      target.force_query = base.force_query;
    }
    return target;
  }
  std::string ref_path = ref.EscapedPath();
  // Indexing is fine: ref.path is not empty here, and escaping never shortens a text to nothing.
  if (ref_path[0] == '/') {
    SetResolvedPath(target, RemoveDotSegments(ref_path));
    return target;
  }
  std::string base_path = base.EscapedPath();
  std::string merged;
  if (!base.host.empty() && base_path.empty()) {
    merged = "/" + ref_path;
  } else {
    size_t slash = base_path.rfind('/');
    // Everything after the base's last slash is replaced: "/a/b" with "../c" merges to "/a/../c",
    // which resolves to "/c".
    merged = (slash == std::string::npos ? "" : base_path.substr(0, slash + 1)) + ref_path;
  }
  SetResolvedPath(target, RemoveDotSegments(merged));
  return target;
}

}  // namespace qv::pager
