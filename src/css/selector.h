#pragma once
// A small CSS selector engine over the document tree.
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "html/node.h"

namespace qv::css {

class Selector {
 public:
  // Type, universal, class, id, [a], [a="v"], [a=v], compound selectors, the
  // descendant and child combinators and selector lists. Anything else is an error.
  static Result<Selector> Compile(std::string_view text);

  // Elements under `root` (not `root` itself) that match, in document order, each
  // once. Template contents are not entered.
  std::vector<const html::Node*> MatchAll(const html::Node* root) const;
  const html::Node* MatchFirst(const html::Node* root) const;
  bool Matches(const html::Node* element) const;

  ~Selector();
  Selector(Selector&&) noexcept;
  Selector& operator=(Selector&&) noexcept;

 private:
  struct Compiled;
  explicit Selector(std::unique_ptr<Compiled> c);
  std::unique_ptr<Compiled> c_;
};

}  // namespace qv::css
