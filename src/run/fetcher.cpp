#include "run/fetcher.h"

#include <memory>
#include <utility>

#include "log/log.h"

namespace qv::run {

task::Detached fetcher(std::string url, page::Page& mainPage, Completions& ch, PostServices services) {
  log::Info({"Fetcher: ", url});
  // The link keeps its escaped form as Url and key; the site is asked for the address
  // it stands for.
  std::unique_ptr<page::Page> subPage =
      co_await page::PageCreator(services.transport, page::EscapedLink::FromMarkup(url));
  co_await services.cpu.Schedule();
  subPage->GetByType();
  if (subPage->EmbedUrl) {
    std::unique_ptr<page::Page> embedPage =
        co_await page::PageCreator(services.transport, page::EscapedLink::FromAddress(*subPage->EmbedUrl));
    co_await services.cpu.Schedule();
    subPage->VideoUri = page::VideoUriOf(*embedPage);
    subPage->EmbedUrl.reset();  // read: a run of many posts need not keep it
  }
  services.held.Charge(PostTextBytes(*subPage));
  mainPage.SubPages.Add(std::move(subPage));
  co_await ch.Send(std::move(url));
}

}  // namespace qv::run
