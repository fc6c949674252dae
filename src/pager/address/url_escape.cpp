/*
 * Converts between plain bytes and %XX escapes, one byte at a time and without shared state.
 * ShouldEscape holds the rules for each part: Escape and ValidEncoded follow it, and Unescape
 * consults it for hosts and zones, where a forbidden byte is an error. EscapeNonUriBytes stands
 * apart, with one fixed set of bytes that leaves existing escapes alone.
 */
#include "pager/address/url_escape.h"

#include "base/quote.h"

namespace qv::pager {
namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a digit that IsHex has accepted; other bytes would give a meaningless value.
unsigned char HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  return static_cast<unsigned char>(c - 'A' + 10);
}

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

Error InvalidHost(std::string_view s) {
  return Error{"invalid character " + Quote(s) + " in host name"};
}

}  // namespace

// Bytes that no rule names reach the final true, among them '%', the blank, controls and bytes
// outside ASCII. Since '%' is one of them, escaping twice changes the text: "%20" becomes "%2520".
bool ShouldEscape(unsigned char c, UrlPart part) {
  if (IsAlnum(c)) return false;
  if (part == UrlPart::kHost || part == UrlPart::kZone) {
    // Sub-delimiters, and the brackets and quotes that IPv6 literals and some
    // registries use, stand as they are in a host.
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
      case ',': case ';': case '=': case ':': case '[': case ']': case '<': case '>':
      case '"':
        return false;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=':
    case '?': case '@':
      switch (part) {
        // These four would otherwise be read as the end of the user, of the user part or of the
        // authority.
        case UrlPart::kUserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case UrlPart::kQueryComponent: return true;
        case UrlPart::kFragment: return false;
        case UrlPart::kPath: return c == '?';
        case UrlPart::kPathSegment: return c == '/' || c == ';' || c == ',' || c == '?';
        // A host or zone gets here with '/', '?' or '@', which then fall through to be escaped.
        default: break;
      }
      break;
  }
  if (part == UrlPart::kFragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
    }
  }
  return true;
}

namespace {

void AppendEscaped(std::string& out, unsigned char c) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  out += '%';
  // High half first: 0x3F gives "%3F". The parameter is unsigned so that bytes from 0x80 up cannot
  // produce a negative index.
  out += kUpperHex[c >> 4];
  out += kUpperHex[c & 15];
}

// RFC 3986, section 2: unreserved, reserved and '%' are the bytes a URI may hold.
bool IsUriByte(unsigned char c) {
  if (IsAlnum(c)) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string Escape(std::string_view s, UrlPart part) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    // Must come before the ShouldEscape test, which is true for a blank and would write "%20".
    if (c == ' ' && part == UrlPart::kQueryComponent) {
      out += '+';
    } else if (ShouldEscape(c, part)) {
      AppendEscaped(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string EscapeNonUriBytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    // '%' counts as a URI byte, so "a b%20c" becomes "a%20b%20c" and a second pass changes
    // nothing.
    if (!IsUriByte(c)) {
      AppendEscaped(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

Result<std::string> Unescape(std::string_view s, UrlPart part) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char ch = s[i];
    if (ch == '%') {
      // Both digits must lie inside the text, so a trailing "%4" fails; substr shortens the quoted
      // piece to what is there.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return Error{"invalid URL escape " + Quote(s.substr(i, 3))};
      }
      std::string_view escape = s.substr(i, 3);
      unsigned char v = static_cast<unsigned char>(HexValue(s[i + 1]) << 4 | HexValue(s[i + 2]));
      // In a host only bytes outside ASCII may be escaped; "%25" introduces an
      // IPv6 zone, inside which a few more are allowed.
      if (part == UrlPart::kHost && v < 0x80 && escape != "%25") return InvalidHost(escape);
      if (part == UrlPart::kZone && v < 0x80 && escape != "%25" && v != ' ' &&
          ShouldEscape(v, UrlPart::kHost)) {
        return InvalidHost(escape);
      }
      out += static_cast<char>(v);
      i += 3;
      continue;
    }
    auto c = static_cast<unsigned char>(ch);
    // Unescaped bytes outside ASCII are let through here, although ShouldEscape is true for them.
    if ((part == UrlPart::kHost || part == UrlPart::kZone) && c < 0x80 && ShouldEscape(c, part)) {
      return InvalidHost(s.substr(i, 1));
    }
    // '+' stands for a blank only in a query component; in a path it stays a plus.
    out += (ch == '+' && part == UrlPart::kQueryComponent) ? ' ' : ch;
    ++i;
  }
  return out;
}

bool ValidEncoded(std::string_view s, UrlPart part) {
  for (char ch : s) {
    switch (ch) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
      case ',': case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        // Accepts some bytes that Escape would encode, so a path written "/a[1]" can keep its
        // spelling. The digits after '%' are not checked; KeptEscaping calls Unescape afterwards,
        // which does.
        continue;
    }
    if (ShouldEscape(static_cast<unsigned char>(ch), part)) return false;
  }
  return true;
}

}  // namespace qv::pager
