#pragma once
// The compiled form of a selector list, shared by the parser and the matcher.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Answers of the compounds' attribute tests per attribute array, for one walk. The
// parser's copies of a formatting element share its array, so one answer serves
// every copy however many attributes it has. Short arrays are tested directly.
class TestMemo {
 public:
  static constexpr size_t kFrom = 8;  // attributes

  // Whether `n` passes every attribute test of compound `index`, `c`.
  bool Passes(size_t index, const Compound& c, const html::Node* n);

 private:
  struct Key {
    const html::Attribute* attrs;
    size_t index;
    bool html;  // which of a test's keys applies
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.attrs) * 31 + k.index * 2 + k.html;
    }
  };
  std::unordered_map<Key, bool, KeyHash> answers_;
};

// Whether element `n` matches compound `index`, `c`, of the list.
bool MatchesCompound(size_t index, const Compound& c, const html::Node* n, TestMemo& memo);

}  // namespace qv::css::detail
