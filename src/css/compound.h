#pragma once
// The compiled form of a selector list, shared by the parser and the matcher.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "html/node.h"

namespace qv::css::detail {

enum class Combinator : uint8_t { None, Descendant, Child };

struct Test {
  enum class Kind : uint8_t { Id, Class, Has, Equals };
  Kind kind;
  // Attribute key: lower case for HTML elements, as written for foreign ones.
  std::string key_html;
  std::string key_other;
  std::string value;
};

struct Compound {
  // How this compound joins the one before it; None starts a complex selector.
  Combinator combinator = Combinator::None;
  bool last = false;  // ends its complex selector
  bool any_type = true;
  std::string type_html;  // lower case
  std::string type_other;  // as written
  std::vector<Test> tests;
};

// The compounds of every complex selector of the list, left to right, one after
// the other.
Result<std::vector<Compound>> ParseSelectorList(std::string_view text);

bool MatchesCompound(const Compound& c, const html::Node* n);

}  // namespace qv::css::detail
