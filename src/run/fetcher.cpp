#include "run/fetcher.h"

#include <memory>
#include <utility>

#include "log/log.h"
#include "page/parse_slots.h"

namespace qv::run {

task::Task<void> fetcher(std::string url, page::Page& mainPage, Completions& ch, PostServices services) {
  log::Info({"Fetcher: ", url});
  // The link keeps its escaped form as Url and key; the site is asked for the address
  // it stands for.
  std::unique_ptr<page::Page> subPage =
      co_await page::PageCreator(services.transport, page::EscapedLink::FromMarkup(url));
  co_await services.cpu.Schedule();
  {
    const size_t textBytes = subPage->Text ? subPage->Text->size() : 0;
    const task::Slots::Held slot = co_await page::ParseSlot(services.cpu, textBytes);
    subPage->GetByType();
  }
  // Charged as soon as they are read: the post may wait long for its embed page.
  const size_t charged = PostTextBytes(*subPage);
  services.held.Charge(charged);
  if (subPage->EmbedUrl) {
    std::unique_ptr<page::Page> embedPage =
        co_await page::PageCreator(services.transport, page::EscapedLink::FromAddress(*subPage->EmbedUrl));
    co_await services.cpu.Schedule();
    subPage->VideoUri = page::VideoUriOf(*embedPage);
    subPage->EmbedUrl.reset();  // read: a run of many posts need not keep it
    if (const size_t now = PostTextBytes(*subPage); now > charged) services.held.Charge(now - charged);
  }
  mainPage.SubPages.Add(std::move(subPage));
  co_await ch.Send(std::move(url));
}

}  // namespace qv::run
