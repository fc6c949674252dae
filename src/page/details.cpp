#include <string_view>

#include "css/selector.h"
#include "log/log.h"
#include "page/page.h"
#include "page/stupid_json.h"
#include "page/tree_readers.h"

namespace qv::page {
namespace {

css::Selector CompileOrDie(std::string_view text) {
  Result<css::Selector> s = css::Selector::Compile(text);
  if (!s) log::Fatal({s.error()});
  return std::move(*s);
}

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
std::string ContentOf(const css::Selector& selector, const html::Document* dom) {
  const html::Node* meta = dom ? selector.MatchFirst(dom->root()) : nullptr;
  return GetAttr(meta, "content").value_or(std::string());
}

}  // namespace

void Page::GetByType() {
  GetInfo();
  if (Type == "video") {
    GetVideo();
  } else if (Type == "pictures") {
    log::Info({"Pictures not implemented yet"});
  } else {
    GetItems();
  }
}

void Page::GetInfo() {
  Title = ContentOf(DescriptionMeta(), Dom.get());
  Thumbnail = ContentOf(ImageMeta(), Dom.get());
}

void Page::GetVideo() {
  const html::Node* meta = Dom ? EmbedMeta().MatchFirst(Dom->root()) : nullptr;
  std::optional<std::string> address = GetAttr(meta, "content");
  if (!address) {
    log::Info({"embed_video_url Not found in page"});
    return;
  }
  std::unique_ptr<Page> embedPage = PageCreator(*address);
  VideoUri = StupidJson("videoUri", *embedPage->Text);
}

void Page::ReleaseContent() {
  Text.reset();
  Dom.reset();
}

}  // namespace qv::page
