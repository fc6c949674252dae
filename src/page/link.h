#pragma once
// A page's link in the escaped form the gallery writes into its markup. Only two
// ways make one, so no unescaped text can reach the gallery as a link.
#include <string>
#include <string_view>

namespace qv::page {

class EscapedLink {
 public:
  EscapedLink() = default;
  // A link taken from serialized markup, whose six escaped characters already stand
  // as &amp; &#39; &lt; &gt; &#34; and &#13;: kept byte for byte.
  static EscapedLink FromMarkup(std::string markup) { return EscapedLink(std::move(markup)); }
  // An address of our own (the site's base address and its listing pages): escaped.
  static EscapedLink FromAddress(std::string_view address);

  const std::string& Markup() const { return markup_; }
  // The address the link stands for: FetchAddress of the markup.
  std::string Address() const;

  friend bool operator==(const EscapedLink&, const EscapedLink&) = default;

 private:
  explicit EscapedLink(std::string markup) : markup_(std::move(markup)) {}
  std::string markup_;
};

// The address a post link stands for. Links are taken from serialized markup, so the
// six characters of the markup escaping stand in them as &amp; &#39; &lt; &gt; &#34;
// and &#13;; these turn back into their characters, in one pass from the left
// ("&amp;lt;" gives "&lt;"). Nothing else changes.
std::string FetchAddress(std::string_view link);

}  // namespace qv::page
