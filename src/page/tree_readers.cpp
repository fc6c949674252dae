#include "page/tree_readers.h"

#include "html/escape.h"
#include "html/serialize.h"

namespace qv::page {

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

namespace {

// The link of `n`'s start tag alone, when the tag settles it; none when the markup
// after it must be read too.
std::optional<std::string> StartTagHref(const html::Node* n) {
  // In the start tag, which opens the markup, `href="` can only end at the opening
  // quote of an attribute whose key ends in "href" (escaped values hold no quotation
  // mark; a key cannot hold '=' after its first byte), or at the closing quote of a
  // value ending in "href=". The first case gives the escaped value; the rare second
  // one, a tag name holding a quotation mark, and a start tag without any link are
  // left to the full markup.
  if (n->type == html::NodeType::Element && n->data().find('"') == std::string_view::npos) {
    for (const auto& a : n->attributes()) {
      if (a.key().ends_with("href")) return html::EscapeMarkup(a.value());
      if (a.value().ends_with("href=")) break;
    }
  }
  return std::nullopt;
}

// Arrays shorter than this are read again: cheaper than a comparison of names.
constexpr size_t kSharedArrayMin = 8;

}  // namespace

Result<std::string> NodeHref(const html::Node* n) {
  if (auto href = StartTagHref(n)) return std::move(*href);
  return ParseHref(html::NodeString(n));
}

Result<std::string> NodeHrefReader::operator()(const html::Node* n) {
  auto attributes = n->attributes();
  if (attributes.size() < kSharedArrayMin) return NodeHref(n);
  if (attributes.data() == attributes_ && n->data() == tag_) return href_;
  auto href = StartTagHref(n);
  if (!href) return ParseHref(html::NodeString(n));
  attributes_ = attributes.data();
  tag_ = n->data();
  href_ = *href;
  return std::move(*href);
}

}  // namespace qv::page
