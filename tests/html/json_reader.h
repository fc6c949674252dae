#pragma once
// A small JSON reader for the conformance test files. Strings come out as UTF-8;
// a \u escape that is a lone surrogate cannot be UTF-8, so it is written as its
// three-byte form and the string is marked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "html/utf8.h"

namespace qv::test {

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  bool lone_surrogate = false;  // String: held a lone surrogate
  std::vector<Json> array;
  std::vector<std::pair<std::string, Json>> object;  // in file order

  const Json* Find(std::string_view key) const {
    for (const auto& [k, v] : object) {
      if (k == key) return &v;
    }
    return nullptr;
  }
};

// Reads four hex digits at s[i]; nullopt if they are not there.
inline std::optional<uint32_t> Hex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return std::nullopt;
  uint32_t v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    char c = s[k];
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<uint32_t>(c - '0');
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      v |= static_cast<uint32_t>((c | 0x20) - 'a' + 10);
    } else {
      return std::nullopt;
    }
  }
  return v;
}

// Decodes the \uXXXX at s[i] (i at the backslash), joining a surrogate pair.
// Advances i past what it used; sets `lone` for a lone surrogate.
inline bool DecodeUnicodeEscape(std::string_view s, size_t& i, std::string& out, bool& lone) {
  auto hi = Hex4(s, i + 2);
  if (!hi) return false;
  i += 6;
  uint32_t cp = *hi;
  if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') {
    auto lo = Hex4(s, i + 2);
    if (lo && *lo >= 0xDC00 && *lo <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
      i += 6;
    }
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) lone = true;
  html::AppendUtf8(out, cp);  // a lone surrogate too: its three-byte form
  return true;
}

// The second round of unescaping that "doubleEscaped" tests ask for.
inline std::string UnescapeUnicode(std::string_view s, bool& lone) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'u' &&
        DecodeUnicodeEscape(s, i, out, lone)) {
      continue;
    }
    out += s[i++];
  }
  return out;
}

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : s_(text) {}

  std::optional<Json> Parse() {
    Json v;
    if (!Value(v)) return std::nullopt;
    Space();
    if (i_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool Value(Json& v) {
    Space();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '{') return Object(v);
    if (c == '[') return Array(v);
    if (c == '"') {
      v.kind = Json::Kind::String;
      return String(v.string, v.lone_surrogate);
    }
    if (Literal("null")) return true;
    if (Literal("true")) {
      v.kind = Json::Kind::Bool;
      v.boolean = true;
      return true;
    }
    if (Literal("false")) {
      v.kind = Json::Kind::Bool;
      return true;
    }
    size_t start = i_;
    while (i_ < s_.size() && std::string_view("+-.0123456789eE").find(s_[i_]) != std::string_view::npos) ++i_;
    if (start == i_) return false;
    v.kind = Json::Kind::Number;
    v.number = std::stod(std::string(s_.substr(start, i_ - start)));
    return true;
  }
  bool String(std::string& out, bool& lone) {
    ++i_;  // the opening quote
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c != '\\') {
        out += c;
        ++i_;
        continue;
      }
      if (i_ + 1 >= s_.size()) return false;
      char e = s_[i_ + 1];
      if (e == 'u') {
        if (!DecodeUnicodeEscape(s_, i_, out, lone)) return false;
        continue;
      }
      i_ += 2;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: return false;
      }
    }
    return false;
  }
  bool Array(Json& v) {
    v.kind = Json::Kind::Array;
    ++i_;
    Space();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      v.array.emplace_back();
      if (!Value(v.array.back())) return false;
      Space();
      if (i_ >= s_.size()) return false;
      if (s_[i_++] == ']') return true;
      if (s_[i_ - 1] != ',') return false;
    }
  }
  bool Object(Json& v) {
    v.kind = Json::Kind::Object;
    ++i_;
    Space();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      Space();
      if (i_ >= s_.size() || s_[i_] != '"') return false;
      std::string key;
      bool lone = false;
      if (!String(key, lone)) return false;
      Space();
      if (i_ >= s_.size() || s_[i_++] != ':') return false;
      v.object.emplace_back(std::move(key), Json{});
      if (!Value(v.object.back().second)) return false;
      Space();
      if (i_ >= s_.size()) return false;
      if (s_[i_++] == '}') return true;
      if (s_[i_ - 1] != ',') return false;
    }
  }

  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace qv::test
