#pragma once
// Values read out of document nodes: the links of listing entries and the "content"
// of meta elements.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "html/node.h"

namespace qv::page {

// The text between the first `href="` and the next '"'; the error "Not found"
// when there is none.
Result<std::string> ParseHref(std::string_view str);

// ParseHref(html::NodeString(n)), writing no more markup than it needs.
Result<std::string> NodeHref(const html::Node* n);

// NodeHref for many nodes: elements that share one attribute array (the copies the
// tree builder makes of a formatting element) are read from it once, so a page of
// many copies of a long start tag costs the tag once, not once a copy.
class NodeHrefReader {
 public:
  Result<std::string> operator()(const html::Node* n);

 private:
  const html::Attribute* attributes_ = nullptr;  // the array last read from
  std::string tag_;                              // and its element's name
  std::string href_;                             // and the link it gave
};

// A copy of the value of the first attribute of `n` whose key is `key`; none when
// `n` is null or has no such attribute.
std::optional<std::string> GetAttr(const html::Node* n, std::string_view key);

}  // namespace qv::page
