#include <utility>

#include "html/parser.h"
#include "log/log.h"
#include "page/page.h"

namespace qv::page {

std::string KindOf(std::string_view url) {
  if (url.find("/video/") != std::string_view::npos) return "video";
  if (url.find("/pictures/") != std::string_view::npos) return "pictures";
  return "";
}

std::unique_ptr<Page> PageCreator(std::string_view url) { return PageCreator(url, url); }

std::unique_ptr<Page> PageCreator(std::string_view url, std::string_view fetchAddress) {
  auto p = std::make_unique<Page>();
  p->Url = std::string(url);
  p->Type = KindOf(url);
  Result<pager::PageText> text = pager::GetPage(fetchAddress);
  if (!text) log::Fatal({text.error()});
  p->Text = std::move(*text);
  p->Dom = std::make_unique<html::Document>(html::Parse(*p->Text, {.scripting = true}));
  return p;
}

}  // namespace qv::page
