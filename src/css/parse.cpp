// Selector text to compounds. Covers the subset the matcher supports and names
// everything else as an error, so an unsupported selector never silently matches
// nothing.
#include <cstdint>
#include <optional>

#include "base/ascii.h"
#include "css/compound.h"
#include "html/utf8.h"

namespace qv::css::detail {

namespace {

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c) || c == '-'; }

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Result<std::vector<Compound>> ParseList() {
    SkipWhitespace();
    while (true) {
      if (!ParseComplex()) return Failure();
      if (AtEnd()) return std::move(out_);
      ++i_;  // the comma
      SkipWhitespace();
    }
  }

 private:
  bool AtEnd() const { return i_ >= s_.size(); }
  char Peek(size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

  bool SkipWhitespace() {
    size_t start = i_;
    while (!AtEnd() && IsWhitespace(s_[i_])) ++i_;
    return i_ != start;
  }

  bool Fail(std::string what) {
    if (error_.empty()) error_ = std::move(what) + " at offset " + std::to_string(i_);
    return false;
  }
  Error Failure() const { return Error{"selector \"" + std::string(s_) + "\": " + error_}; }

  // Compounds joined by combinators, up to a comma or the end.
  bool ParseComplex() {
    Combinator combinator = Combinator::None;
    while (true) {
      Compound c;
      c.combinator = combinator;
      if (!ParseCompound(c)) return false;
      out_.push_back(std::move(c));
      bool blank = SkipWhitespace();
      if (AtEnd() || Peek() == ',') {
        out_.back().last = true;
        return true;
      }
      if (Peek() == '>') {
        ++i_;
        SkipWhitespace();
        combinator = Combinator::Child;
      } else if (Peek() == '+' || Peek() == '~') {
        return Fail(std::string("sibling combinator '") + Peek() + "' is not supported");
      } else if (blank) {
        combinator = Combinator::Descendant;
      } else {
        return Unexpected();
      }
    }
  }

  bool ParseCompound(Compound& c) {
    size_t start = i_;
    if (Peek() == '*') {
      ++i_;
    } else if (StartsIdent()) {
      std::string name;
      if (!ParseIdent(name)) return false;
      c.any_type = false;
      c.type_html = AsciiLower(name);
      c.type_other = std::move(name);
    }
    if (Peek() == '|') return Fail("namespace prefixes are not supported");
    while (!AtEnd()) {
      char ch = Peek();
      if (ch == '#' || ch == '.') {
        ++i_;
        Test t{ch == '#' ? Test::Kind::Id : Test::Kind::Class, ch == '#' ? "id" : "class",
               ch == '#' ? "id" : "class", {}};
        if (!ParseIdent(t.value)) return false;
        c.tests.push_back(std::move(t));
      } else if (ch == '[') {
        if (!ParseAttribute(c)) return false;
      } else if (ch == ':') {
        return Fail("pseudo-classes and pseudo-elements are not supported");
      } else {
        break;
      }
    }
    if (i_ == start) return AtEnd() ? Fail("expected a selector") : Unexpected();
    return true;
  }

  bool ParseAttribute(Compound& c) {
    ++i_;  // '['
    SkipWhitespace();
    if (Peek() == '*' || Peek() == '|') return Fail("namespace prefixes are not supported");
    std::string key;
    if (!ParseIdent(key)) return false;
    SkipWhitespace();
    Test t{Test::Kind::Has, AsciiLower(key), key, {}};
    if (Peek() == '|' && Peek(1) != '=') return Fail("namespace prefixes are not supported");
    if (Peek() == '=') {
      ++i_;
      SkipWhitespace();
      t.kind = Test::Kind::Equals;
      if (Peek() == '"' || Peek() == '\'') {
        if (!ParseString(t.value)) return false;
      } else if (StartsIdent()) {
        if (!ParseIdent(t.value)) return false;
      } else {
        return Fail("expected an attribute value (a name or a quoted string)");
      }
      SkipWhitespace();
    } else if (std::string_view("~|^$*").find(Peek()) != std::string_view::npos && !AtEnd()) {
      return Fail(std::string("attribute operator '") + Peek() + "=' is not supported");
    }
    if (Peek() != ']') {
      if (t.kind == Test::Kind::Equals && StartsIdent())
        return Fail("attribute flags are not supported");
      return AtEnd() ? Fail("missing ']'") : Unexpected();
    }
    ++i_;
    c.tests.push_back(std::move(t));
    return true;
  }

  bool Unexpected() { return Fail(std::string("unexpected '") + Peek() + "'"); }

  bool StartsEscape(size_t ahead) const {
    return Peek(ahead) == '\\' && i_ + ahead + 1 < s_.size() && Peek(ahead + 1) != '\n' &&
           Peek(ahead + 1) != '\r' && Peek(ahead + 1) != '\f';
  }
  bool StartsIdent() const {
    size_t k = Peek() == '-' ? 1 : 0;
    if (k == 1 && Peek(1) == '-') return true;
    return (i_ + k < s_.size() && IsNameStart(Peek(k))) || StartsEscape(k);
  }

  bool ParseIdent(std::string& out) {
    if (!StartsIdent()) return AtEnd() ? Fail("expected a name") : Unexpected();
    while (!AtEnd()) {
      if (IsNameChar(Peek())) {
        out += s_[i_++];
      } else if (StartsEscape(0)) {
        ParseEscape(out);
      } else {
        break;
      }
    }
    return true;
  }

  // A backslash and what follows it: up to six hex digits and one optional
  // whitespace for a code point, any other character for itself.
  void ParseEscape(std::string& out) {
    ++i_;
    if (!IsHex(Peek())) {
      out += s_[i_++];
      return;
    }
    uint32_t cp = 0;
    for (int n = 0; n < 6 && IsHex(Peek()); ++n) {
      char h = s_[i_++];
      cp = cp * 16 + static_cast<uint32_t>(IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
    }
    if (Peek() == '\r' && Peek(1) == '\n') ++i_;
    if (IsWhitespace(Peek())) ++i_;
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    html::AppendUtf8(out, cp);
  }

  bool ParseString(std::string& out) {
    char quote = s_[i_++];
    while (true) {
      if (AtEnd()) return Fail("unterminated string");
      char ch = Peek();
      if (ch == quote) {
        ++i_;
        return true;
      }
      if (ch == '\n' || ch == '\r' || ch == '\f') return Fail("line break in string");
      if (ch != '\\') {
        out += ch;
        ++i_;
      } else if (i_ + 1 >= s_.size()) {
        return Fail("unterminated string");
      } else if (Peek(1) == '\n' || Peek(1) == '\f') {
        i_ += 2;  // an escaped line break continues the string
      } else if (Peek(1) == '\r') {
        i_ += Peek(2) == '\n' ? 3 : 2;
      } else {
        ParseEscape(out);
      }
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  std::vector<Compound> out_;
  std::string error_;
};

}  // namespace

Result<std::vector<Compound>> ParseSelectorList(std::string_view text) {
  return Parser(text).ParseList();
}

}  // namespace qv::css::detail
