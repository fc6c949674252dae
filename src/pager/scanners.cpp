#include "pager/scanners.h"

#include <array>
#include <cstdint>
#include <vector>

#include "html/utf8.h"

namespace qv::pager {

namespace {

using html::Node;
using html::NodeType;

// Replacement for each byte that needs one; null for every other byte.
constexpr std::array<const char*, 256> MakeEscapes() {
  std::array<const char*, 256> t{};
  t['&'] = "&amp;";
  t['\''] = "&#39;";
  t['<'] = "&lt;";
  t['>'] = "&gt;";
  t['"'] = "&#34;";
  t['\r'] = "&#13;";
  return t;
}
constexpr std::array<const char*, 256> kEscapes = MakeEscapes();

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

bool IsVoid(std::string_view name) {
  return OneOf(name, {"area", "base", "br", "col", "command", "embed", "hr", "img", "input",
                      "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

bool IsRawText(std::string_view name) {
  return OneOf(name,
               {"iframe", "noembed", "noframes", "noscript", "plaintext", "script", "style", "xmp"});
}

// The children written for `n`: a template's content stands in for its children.
const Node* FirstChildToWrite(const Node* n) {
  return n->template_contents() ? n->template_contents()->first_child : n->first_child;
}

void AppendQuotedId(std::string& out, std::string_view id) {
  char q = id.find('"') == std::string_view::npos ? '"' : '\'';
  out += q;
  out += id;
  out += q;
}

void AppendDoctype(std::string& out, const Node* n) {
  std::string_view pub, sys;
  for (const auto& a : n->attributes()) {
    if (a.key() == "public") pub = a.value();
    if (a.key() == "system") sys = a.value();
  }
  out += "<!DOCTYPE ";
  out += n->data();
  if (!pub.empty()) {
    out += " PUBLIC ";
    AppendQuotedId(out, pub);
    if (!sys.empty()) {
      out += ' ';
      AppendQuotedId(out, sys);
    }
  } else if (!sys.empty()) {
    out += " SYSTEM ";
    AppendQuotedId(out, sys);
  }
  out += '>';
}

void AppendStartTagOpen(std::string& out, const Node* n) {
  out += '<';
  out += n->data();
  for (const auto& a : n->attributes()) {
    out += ' ';
    if (a.ns_id() != html::AttrNs::None) {
      out += a.ns();
      out += ':';
    }
    out += a.key();
    out += "=\"";
    AppendEscapedMarkup(out, a.value());
    out += '"';
  }
}

// Writes `n`'s own opening markup. Returns false when serialization must stop here.
// Sets `enter` when `n`'s children (and later its end tag) follow.
bool WriteOpening(std::string& out, const Node* n, const Node* parent, bool& enter) {
  enter = false;
  switch (n->type) {
    case NodeType::Document:
      enter = true;
      return true;
    case NodeType::Text:
      if (parent && parent->type == NodeType::Element && IsRawText(parent->data())) out += n->data();
      else AppendEscapedMarkup(out, n->data());
      return true;
    case NodeType::Comment:
      out += "<!--";
      out += n->data();
      out += "-->";
      return true;
    case NodeType::Doctype:
      AppendDoctype(out, n);
      return true;
    case NodeType::Element: {
      AppendStartTagOpen(out, n);
      const Node* first = FirstChildToWrite(n);
      if (IsVoid(n->data())) {
        if (first) return false;  // left unfinished, as far as written
        out += "/>";
        return true;
      }
      out += '>';
      if (first && first->type == NodeType::Text && !first->data().empty() && first->data()[0] == '\n' &&
          OneOf(n->data(), {"pre", "listing", "textarea"}))
        out += '\n';
      enter = true;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void AppendEscapedMarkup(std::string& out, std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  for (; p != end; ++p) {
    const char* rep = kEscapes[static_cast<unsigned char>(*p)];
    if (!rep) continue;
    out.append(run, p);
    out += rep;
    run = p + 1;
  }
  out.append(run, end);
}

std::string EscapeMarkup(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscapedMarkup(out, s);
  return out;
}

Result<std::string> ParseHref(std::string_view str) {
  constexpr std::string_view kKey = "href=\"";
  size_t start = str.find(kKey);
  if (start == std::string_view::npos) return Error{"Not found"};
  start += kKey.size();
  size_t end = str.find('"', start);
  if (end == std::string_view::npos) return Error{"Not found"};
  return std::string(str.substr(start, end - start));
}

std::optional<std::string> GetAttr(const html::Node* n, std::string_view key) {
  if (!n) return std::nullopt;
  for (const auto& a : n->attributes())
    if (a.key() == key) return std::string(a.value());
  return std::nullopt;
}

std::string NodeString(const html::Node* n) {
  std::string out;
  // Elements whose end tag is still due, innermost last. A stack rather than parent
  // links, because a template's content nodes do not lead back to the template.
  std::vector<const Node*> open;
  const Node* cur = n;
  while (true) {
    bool enter;
    if (!WriteOpening(out, cur, open.empty() ? nullptr : open.back(), enter)) return out;
    if (enter) {
      if (const Node* first = FirstChildToWrite(cur)) {
        open.push_back(cur);
        cur = first;
        continue;
      }
    }
    // `cur` is complete: close what ends with it and move on to the next sibling.
    while (true) {
      if (cur->type == NodeType::Element) {
        if (cur->data() == "plaintext") return out;
        if (enter) {
          out += "</";
          out += cur->data();
          out += '>';
        }
      }
      if (open.empty()) return out;
      if (cur->next_sibling) {
        cur = cur->next_sibling;
        break;
      }
      cur = open.back();
      open.pop_back();
      enter = true;
    }
  }
}

Result<std::string> NodeHref(const html::Node* n) {
  // In the start tag, which opens the markup, `href="` can only end at the opening
  // quote of an attribute whose key ends in "href" (escaped values hold no quotation
  // mark; a key cannot hold '=' after its first byte), or at the closing quote of a
  // value ending in "href=". The first case gives the escaped value; the rare second
  // one, a tag name holding a quotation mark, and a start tag without any link are
  // left to the full markup.
  if (n->type == NodeType::Element && n->data().find('"') == std::string_view::npos) {
    for (const auto& a : n->attributes()) {
      if (a.key().ends_with("href")) return EscapeMarkup(a.value());
      if (a.value().ends_with("href=")) break;
    }
  }
  return ParseHref(NodeString(n));
}

namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `s[i]`, or -1.
int32_t Hex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return -1;
  int32_t v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    int h = HexValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Decodes the escape whose backslash is at `s[i]` into `out`; returns the number of
// bytes it took, or 0 when it is not a valid escape (a lone surrogate included, since
// it has no UTF-8 form).
size_t DecodeJsonEscape(std::string_view s, size_t i, std::string& out) {
  if (i + 1 >= s.size()) return 0;
  switch (s[i + 1]) {
    case '"': out += '"'; return 2;
    case '\\': out += '\\'; return 2;
    case '/': out += '/'; return 2;
    case 'b': out += '\b'; return 2;
    case 'f': out += '\f'; return 2;
    case 'n': out += '\n'; return 2;
    case 'r': out += '\r'; return 2;
    case 't': out += '\t'; return 2;
    case 'u': break;
    default: return 0;
  }
  int32_t cp = Hex4(s, i + 2);
  if (cp < 0) return 0;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return 0;
  if (cp < 0xD800 || cp > 0xDBFF) {
    html::AppendUtf8(out, static_cast<uint32_t>(cp));
    return 6;
  }
  if (i + 8 > s.size() || s[i + 6] != '\\' || s[i + 7] != 'u') return 0;
  int32_t low = Hex4(s, i + 8);
  if (low < 0xDC00 || low > 0xDFFF) return 0;
  html::AppendUtf8(out, 0x10000 + ((static_cast<uint32_t>(cp) - 0xD800) << 10) + (low - 0xDC00));
  return 12;
}

}  // namespace

std::string StupidJson(std::string_view key, std::string_view str) {
  std::string pattern;
  pattern.reserve(key.size() + 3);
  pattern += '"';
  pattern += key;
  pattern += "\":";
  size_t i = str.find(pattern);
  if (i == std::string_view::npos) return {};
  i += pattern.size();
  while (i < str.size() && IsJsonSpace(str[i])) ++i;
  if (i >= str.size() || str[i] != '"') return {};
  ++i;
  std::string out;
  while (i < str.size()) {
    size_t stop = str.find_first_of("\"\\", i);
    if (stop == std::string_view::npos) return {};
    out.append(str, i, stop - i);
    i = stop;
    if (str[i] == '"') return out;
    size_t used = DecodeJsonEscape(str, i, out);
    if (used == 0) {
      // Not an escape: the backslash stays, and the byte after it is read afresh,
      // so a backslash before the closing quote still lets it close.
      out += '\\';
      used = 1;
    }
    i += used;
  }
  return {};
}

}  // namespace qv::pager
