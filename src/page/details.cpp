#include <optional>
#include <string_view>

#include "css/selector.h"
#include "log/log.h"
#include "page/built_in_selector.h"
#include "page/page.h"
#include "page/stupid_json.h"
#include "page/tree_readers.h"

namespace qv::page {
namespace {

// Compiled once, on first use; read-only afterwards, so all workers share them.
const css::Selector& DescriptionMeta() {
  static const css::Selector s = CompileOrDie("meta[name=\"description\"]");
  return s;
}
const css::Selector& ImageMeta() {
  static const css::Selector s = CompileOrDie("meta[property=\"og:image\"]");
  return s;
}
const css::Selector& EmbedMeta() {
  static const css::Selector s = CompileOrDie("meta[name=\"embed_video_url\"]");
  return s;
}

// The "content" of the first element matching `selector`; empty when either is missing.
std::string ContentOf(const css::Selector& selector, const html::Document& dom) {
  return GetAttr(selector.MatchFirst(dom.root()), "content").value_or(std::string());
}

}  // namespace

void Page::GetByType() {
  GetInfo();
  if (Type == "video") {
    EmbedUrl = GetAttr(EmbedMeta().MatchFirst(Dom().root()), "content");
    if (!EmbedUrl) log::Info({"embed_video_url Not found in page"});
  } else if (Type == "pictures") {
    log::Info({"Pictures not implemented yet"});
  } else {
    GetItems();
  }
  // Nothing reads the post's text or tree again: they go before the embed page is
  // fetched, which may take long while thousands of posts wait the same way.
  ReleaseContent();
}

void Page::GetInfo() {
  Title = ContentOf(DescriptionMeta(), Dom());
  Thumbnail = ContentOf(ImageMeta(), Dom());
}

std::string VideoUriOf(const Page& embedPage) {
  return embedPage.Text ? StupidJson("videoUri", *embedPage.Text) : std::string();
}

}  // namespace qv::page
