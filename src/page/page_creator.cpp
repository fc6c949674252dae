#include <utility>

#include "log/log.h"
#include "page/page.h"

namespace qv::page {

std::string KindOf(std::string_view url) {
  if (url.find("/video/") != std::string_view::npos) return "video";
  if (url.find("/pictures/") != std::string_view::npos) return "pictures";
  return "";
}

std::unique_ptr<Page> PageOfText(EscapedLink url, pager::PageText text) {
  auto p = std::make_unique<Page>();
  p->Type = KindOf(url.Markup());
  p->Url = std::move(url);
  p->Text = std::move(text);
  return p;
}

task::Task<std::unique_ptr<Page>> PageCreator(pager::Transport& transport, EscapedLink url, pager::Lane lane) {
  Result<pager::FetchedPage> fetched = co_await pager::Fetch(transport, url.Address(), lane);
  if (!fetched) log::Fatal({fetched.error()});
  std::unique_ptr<Page> page = PageOfText(std::move(url), std::move(fetched->Text));
  page->StatusLine = std::move(fetched->StatusLine);
  co_return page;
}

}  // namespace qv::page
