#include "gallery/gallery.h"

#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "html/escape.h"

namespace qv::gallery {
namespace {

constexpr std::string_view kPrefixOpen = "<!doctype html><html><head><title>";
constexpr std::string_view kPrefixMiddle =
    "</title><style>html {text-align: center} footer {padding: 40px}</style></head><body><h1>";
constexpr std::string_view kPrefixClose = "</h1>";
constexpr std::string_view kFooter =
    "<br><br><footer>Made by Quorvane (Ormundvale)</footer></body></html>";

constexpr std::string_view kHeadingOpen = "<hr><section><a href=\"";
constexpr std::string_view kHeadingTarget = "\" target=\"blank\"><h1>";
constexpr std::string_view kNumberEnd = ". ";
constexpr std::string_view kHeadingClose = "</a></h1>";
constexpr std::string_view kImageOpen = "<br><a href=\"";
constexpr std::string_view kImageTarget = "\" target=\"blank\"><img src=\"";
constexpr std::string_view kImageClose = "\" style=\"width:25%\"></a>";
constexpr std::string_view kSectionClose = "</section>";

// Returns where the number starts in `out`.
size_t AppendSection(std::string& out, const page::Page& p, int64_t n) {
  out += kHeadingOpen;
  out += p.Url.Markup();
  out += kHeadingTarget;
  const size_t number = out.size();
  out += std::to_string(n);
  out += kNumberEnd;
  html::AppendEscapedMarkup(out, p.Title);
  out += kHeadingClose;
  out += kImageOpen;
  if (IsWebAddress(p.VideoUri)) {
    html::AppendEscapedMarkup(out, p.VideoUri);
  } else {
    out += p.Url.Markup();
  }
  out += kImageTarget;
  html::AppendEscapedMarkup(out, p.Thumbnail);
  out += kImageClose;
  out += kSectionClose;
  return number;
}

// One section's markup around its fields, the number left out.
constexpr size_t kSectionLiterals = kHeadingOpen.size() + kHeadingTarget.size() + kNumberEnd.size() +
                                    kHeadingClose.size() + kImageOpen.size() + kImageTarget.size() +
                                    kImageClose.size() + kSectionClose.size();

// The digits of `n` in decimal, its sign included.
size_t Digits(int64_t n) {
  size_t digits = n < 0 ? 2 : 1;
  for (; n <= -10 || n >= 10; n /= 10) ++digits;
  return digits;
}

// The length of AppendSection's text for `p` under a number of `digits` digits.
size_t SectionLength(const page::Page& p, size_t digits) {
  const size_t link = p.Url.Markup().size();
  const size_t image = IsWebAddress(p.VideoUri) ? html::EscapedMarkupLength(p.VideoUri) : link;
  return kSectionLiterals + digits + link + html::EscapedMarkupLength(p.Title) + image +
         html::EscapedMarkupLength(p.Thumbnail);
}

// The frame and the section of `front` numbered `n`.
size_t FrameLength(const page::Page& front, int64_t n) {
  return kPrefixOpen.size() + kPrefixMiddle.size() + kPrefixClose.size() + kFooter.size() +
         2 * std::string_view(PageHeading).size() + SectionLength(front, Digits(n));
}

// The gallery's length, and the line end the caller adds: the text is then made in one
// block, written once. Growing it step by step copied it about as many times as it
// doubled and faulted in every new block, a good part of the time between the last
// answer and the exit.
size_t LengthEstimate(const page::Page& p, int64_t n) {
  size_t total = FrameLength(p, n) + 1;
  int64_t number = 0;  // as GetHTML numbers them
  for (const auto& [link, sub] : p.SubPages) {
    if (sub) total += SectionLength(*sub, Digits(++number));
  }
  return total;
}

}  // namespace

bool IsWebAddress(std::string_view uri) {
  return StartsWithIgnoreCase(uri, "http://") || StartsWithIgnoreCase(uri, "https://");
}

std::string GetHTML(const page::Page& p, int64_t n) {
  std::string out;
  GetHTML(p, n, out);
  return out;
}

void GetHTML(const page::Page& p, int64_t n, std::string& out) {
  out.clear();
  out.reserve(LengthEstimate(p, n));
  AppendWhole(out, p, n);
}

size_t AppendHead(std::string& out, const page::Page& p, int64_t n) {
  if (p.Type.empty()) {
    out += kPrefixOpen;
    out += PageHeading;
    out += kPrefixMiddle;
    out += PageHeading;
    out += kPrefixClose;
  }
  return AppendSection(out, p, n);
}

void AppendTail(std::string& out, const page::Page& p) {
  if (p.Type.empty()) out += kFooter;
}

size_t AppendWhole(std::string& out, const page::Page& p, int64_t n) {
  // An explicit stack of the records whose parts are open, each with the next of its
  // sub-pages to go: no recursion however the records nest, and no list of every
  // sub-page made at the end of a run.
  struct Open {
    const page::Page* page;
    page::SubPageMap::Map::const_iterator next;
    int64_t numbered;  // its sub-pages so far
  };
  std::vector<Open> open;
  const size_t number = AppendHead(out, p, n);
  open.push_back({&p, p.SubPages.begin(), 0});
  while (!open.empty()) {
    Open& top = open.back();
    const page::Page& cur = *top.page;
    while (top.next != cur.SubPages.end() && !top.next->second) ++top.next;
    if (top.next == cur.SubPages.end()) {
      AppendTail(out, cur);
      open.pop_back();
      continue;
    }
    // Numbered 1, 2, ... in the map's walking order.
    const page::Page& sub = *top.next->second;
    ++top.next;
    const int64_t number = ++top.numbered;
    AppendHead(out, sub, number);
    open.push_back({&sub, sub.SubPages.begin(), 0});
  }
  return number;
}

}  // namespace qv::gallery
