// The page's readers, the serializer and the selector engine on arbitrary bytes: nothing
// may crash, and the results keep the properties callers rely on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "css/selector.h"
#include "html/escape.h"
#include "html/parser.h"
#include "html/serialize.h"
#include "page/stupid_json.h"
#include "page/tree_readers.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

const qv::css::Selector& Fixed(int i) {
  static const qv::css::Selector selectors[] = {
      std::move(qv::css::Selector::Compile(".Timestream-item a")).value(),
      std::move(qv::css::Selector::Compile("meta[name=\"description\"]")).value(),
      std::move(qv::css::Selector::Compile("meta[property=\"og:image\"]")).value(),
      std::move(qv::css::Selector::Compile("div > a, [href], *")).value(),
  };
  return selectors[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  auto href = qv::page::ParseHref(in);
  if (href) Check(href->find('"') == std::string::npos);
  qv::page::StupidJson("videoUri", in);

  std::string escaped = qv::html::EscapeMarkup(in);
  Check(escaped.find_first_of("'<>\"\r") == std::string::npos);

  // The input as selector text: compiles or fails cleanly.
  auto own = qv::css::Selector::Compile(in.substr(0, 256));

  qv::html::Document doc = qv::html::Parse(in);
  qv::html::NodeString(doc.root());
  // The shortcut agrees with the long way (on the first elements: each check
  // serializes a subtree).
  int checked = 0;
  for (const qv::html::Node* n = doc.root(); n && checked < 64; n = qv::html::NextInPreOrder(n, doc.root())) {
    if (n->type != qv::html::NodeType::Element) continue;
    ++checked;
    auto fast = qv::page::NodeHref(n);
    auto slow = qv::page::ParseHref(qv::html::NodeString(n));
    Check(fast.ok() == slow.ok() && (!fast.ok() || *fast == *slow));
  }
  for (int i = 0; i < 4; ++i) {
    for (const qv::html::Node* n : Fixed(i).MatchAll(doc.root())) {
      Check(Fixed(i).Matches(n));
    }
  }
  if (own) {
    const qv::html::Node* first = own->MatchFirst(doc.root());
    auto all = own->MatchAll(doc.root());
    Check(all.empty() ? first == nullptr : first == all.front());
  }
  return 0;
}
