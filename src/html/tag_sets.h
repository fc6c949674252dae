#pragma once
// The element categories of tree construction, by tag and namespace.
#include <initializer_list>
#include <string_view>

#include "base/ascii.h"
#include "html/node.h"
#include "html/tag.h"
#include "html/token.h"

namespace qv::html {

inline bool IsHtml(const Node* n, Tag tag) { return n->ns == Namespace::Html && n->tag == tag; }

inline bool IsHtmlOneOf(const Node* n, std::initializer_list<Tag> tags) {
  if (n->ns != Namespace::Html) return false;
  for (Tag t : tags) if (n->tag == t) return true;
  return false;
}

inline bool TagIn(Tag tag, std::initializer_list<Tag> tags) {
  for (Tag t : tags) if (tag == t) return true;
  return false;
}

inline bool IsHeading(Tag t) {
  return t == Tag::H1 || t == Tag::H2 || t == Tag::H3 || t == Tag::H4 || t == Tag::H5 ||
         t == Tag::H6;
}

// Per-tag category bits, looked up in one table.
enum TagFlag : uint8_t {
  kFormattingTag = 1, kImpliedEndTag = 2, kImpliedEndThoroughTag = 4, kSpecialTag = 8,
  kDefaultScopeTag = 16,
};
uint8_t TagFlags(Tag t);

inline bool IsFormatting(Tag t) { return TagFlags(t) & kFormattingTag; }
// End tags implied by "generate implied end tags".
inline bool IsImpliedEnd(Tag t) { return TagFlags(t) & kImpliedEndTag; }
inline bool IsImpliedEndThorough(Tag t) { return TagFlags(t) & kImpliedEndThoroughTag; }

inline bool IsMathMlTextIntegrationPoint(const Node* n) {
  return n->ns == Namespace::MathMl &&
         TagIn(n->tag, {Tag::Mi, Tag::Mo, Tag::Mn, Tag::Ms, Tag::Mtext});
}

inline bool IsWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

inline size_t LeadingWhitespace(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsWhitespace(s[i])) ++i;
  return i;
}

bool IsHtmlIntegrationPoint(const Node* n);
// The lower-case token name of an SVG element whose name the parser adjusted
// ("clipPath" gives "clippath"); other names are returned as they are.
std::string_view LowerCaseSvgTagName(std::string_view name);
bool IsSpecial(const Node* n);
// An input start tag whose type is "hidden" (any case).
bool IsHiddenInput(const Token& t);

}  // namespace qv::html
