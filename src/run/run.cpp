#include "run/run.h"

#include "gallery/gallery.h"
#include "run/fetcher.h"
#include "run/listing_walk.h"
#include "task/sync_wait.h"

namespace qv::run {

Finished Run(int64_t total, pager::Transport& transport) {
  Finished run;
  run.cpu = std::make_unique<task::CpuPool>();
  run.mainPage = task::SyncWait(page::PageCreator(transport, page::EscapedLink::FromAddress(BaseUrl)));
  page::Page& mainPage = *run.mainPage;
  const page::LinkMap& items = ListingWalk(mainPage, total, transport);
  // Its links are gathered; the gallery reads none of its text or tree.
  mainPage.ReleaseContent();
  const PostServices services{transport, *run.cpu};
  FanOutFanIn(items, total, [&](const std::string& url, Completions& ch) { fetcher(url, mainPage, ch, services); });
  run.gallery = gallery::GetHTML(mainPage, 0);
  return run;
}

}  // namespace qv::run
