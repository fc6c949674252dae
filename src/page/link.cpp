#include "page/link.h"

#include "html/escape.h"

namespace qv::page {
namespace {

struct Reference {
  std::string_view text;
  char character;
};
constexpr Reference kReferences[] = {
    {"&amp;", '&'}, {"&#39;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#34;", '"'}, {"&#13;", '\r'},
};

}  // namespace

EscapedLink EscapedLink::FromAddress(std::string_view address) { return EscapedLink(html::EscapeMarkup(address)); }

std::string EscapedLink::Address() const { return FetchAddress(markup_); }

std::string FetchAddress(std::string_view link) {
  std::string out;
  out.reserve(link.size());
  size_t i = 0;
  while (i < link.size()) {
    size_t amp = link.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(link, i, amp - i);
    i = amp;
    bool replaced = false;
    for (const Reference& r : kReferences) {
      if (link.substr(i, r.text.size()) == r.text) {
        out += r.character;
        i += r.text.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += link[i++];
  }
  out.append(link, i);
  return out;
}

}  // namespace qv::page
