#include <utility>

#include "log/log.h"
#include "page/page.h"

namespace qv::page {

std::string KindOf(std::string_view url) {
  if (url.find("/video/") != std::string_view::npos) return "video";
  if (url.find("/pictures/") != std::string_view::npos) return "pictures";
  return "";
}

std::unique_ptr<Page> PageOfText(std::string_view url, pager::PageText text) {
  auto p = std::make_unique<Page>();
  p->Url = std::string(url);
  p->Type = KindOf(url);
  p->Text = std::move(text);
  return p;
}

std::unique_ptr<Page> PageCreator(std::string_view url) { return PageCreator(url, url); }

std::unique_ptr<Page> PageCreator(std::string_view url, std::string_view fetchAddress) {
  Result<pager::PageText> text = pager::GetPage(fetchAddress);
  if (!text) log::Fatal({text.error()});
  return PageOfText(url, std::move(*text));
}

}  // namespace qv::page
