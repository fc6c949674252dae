#include "run/fetcher.h"

#include <coroutine>
#include <memory>
#include <utility>

#include "page/parse_slots.h"

namespace qv::run {
namespace {

// The page of `url`, as PageCreator makes it, with the failure of its fetch among the
// post's own lines: while they are held, the task stops there for good, holding no
// thread, and its fatal line waits for its turn.
task::Task<std::unique_ptr<page::Page>> PostPage(pager::Transport& transport, page::EscapedLink url,
                                                 log::HeldLines& lines) {
  Result<pager::FetchedPage> fetched = co_await pager::Fetch(transport, url.Address());
  if (!fetched) {
    if (lines.HoldFatal(log::FormatFatal({fetched.error()}))) co_await std::suspend_always{};
    log::Fatal({fetched.error()});
  }
  std::unique_ptr<page::Page> page = page::PageOfText(std::move(url), std::move(fetched->Text));
  page->StatusLine = std::move(fetched->StatusLine);
  co_return page;
}

// co_await Charge(held, bytes, lines): `bytes` charged to the run's held budget. Past
// its limit the run ends with the limit's line among the post's own lines: while they
// are held, the task stops here for good, holding no thread (it may be on a network
// thread, which must never park).
class Charge {
 public:
  Charge(HeldBudget& held, size_t bytes, log::HeldLines& lines) : held_(held), bytes_(bytes), lines_(lines) {}
  bool await_ready() { return held_.TryCharge(bytes_); }
  bool await_suspend(std::coroutine_handle<>) {
    if (lines_.HoldFatal(log::FormatFatal({held_.OverLimit()}))) return true;
    log::Fatal({held_.OverLimit()});
  }
  void await_resume() const noexcept {}

 private:
  HeldBudget& held_;
  const size_t bytes_;
  log::HeldLines& lines_;
};

// The post's record, read and complete: its page, its details, its embed page's video
// address. A task of its own, so that what it keeps across its fetches goes as soon as
// the record is whole.
task::Task<std::unique_ptr<page::Page>> ReadPost(const std::string& url, const PostServices& services,
                                                 log::HeldLines& lines) {
  // The link keeps its escaped form as Url and key; the site is asked for the address
  // it stands for.
  std::unique_ptr<page::Page> subPage =
      co_await PostPage(services.transport, page::EscapedLink::FromMarkup(url), lines);
  size_t charged = 0;
  {
    const task::Slots::Held slot = co_await page::ParseSlot(services.cpu, *subPage);
    const log::HoldLinesOf here(lines);
    subPage->GetByType();
    charged = PostTextBytes(*subPage);
  }
  // Charged as soon as they are read: the post may wait long for its embed page.
  co_await Charge(services.held, charged, lines);
  if (subPage->EmbedUrl) {
    std::unique_ptr<page::Page> embedPage =
        co_await PostPage(services.transport, page::EscapedLink::FromAddress(*subPage->EmbedUrl), lines);
    // A scan of the raw text, cheaper than receiving it: read where it arrived.
    subPage->VideoUri = page::VideoUriOf(*embedPage);
    subPage->EmbedUrl.reset();  // read: a run of many posts need not keep it
    if (const size_t now = PostTextBytes(*subPage); now > charged) co_await Charge(services.held, now - charged, lines);
  }
  co_return subPage;
}

}  // namespace

task::Task<void> fetcher(std::string url, gallery::Sheet& gallery, Completions& ch, PostServices services,
                         log::HeldLines& lines) {
  {
    const log::HoldLinesOf here(lines);
    log::Info({"Fetcher: ", url});
  }
  // The record goes as soon as its section is made.
  gallery.AddPart(*co_await ReadPost(url, services, lines));
  // Nothing is left to do once the driver has the link: the task ends now, and only
  // the link waits for the driver, not the task's frame.
  ch.Leave(std::move(url));
}

}  // namespace qv::run
