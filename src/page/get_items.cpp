#include "css/selector.h"
#include "log/log.h"
#include "page/built_in_selector.h"
#include "page/page.h"
#include "page/tree_readers.h"

namespace qv::page {

namespace {

const css::Selector& ItemLinks() {
  static const css::Selector selector = CompileOrDie(".Timestream-item a");
  return selector;
}

}  // namespace

LinkMap& Page::GetItems() {
  auto matches = ItemLinks().MatchAll(Dom().root());
  Hrefs.reserve(Hrefs.size() + matches.size());
  NodeHrefReader read;
  for (const html::Node* a : matches) {
    auto href = read(a);
    if (!href) log::Fatal({href.error()});
    Hrefs.try_emplace(*href, std::move(*href));  // the key is copied before the move
  }
  return Hrefs;
}

}  // namespace qv::page
