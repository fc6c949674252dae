#include "run/run.h"

#include "gallery/gallery.h"
#include "run/fetcher.h"
#include "run/listing_walk.h"

namespace qv::run {

Finished Run(int64_t total) {
  Finished run;
  run.ch = std::make_unique<Channel>();
  run.workers = std::make_unique<TaskPool>(kMaxRunningWorkers);
  // The walk mostly waits on the network; the workers' threads are made meanwhile.
  run.workers->Prepare(static_cast<size_t>(total));
  run.mainPage = page::PageCreator(BaseUrl);
  page::Page& mainPage = *run.mainPage;
  const page::LinkMap& items = ListingWalk(mainPage, total);
  // Its links are gathered; the gallery reads none of its text or tree.
  mainPage.ReleaseContent();
  FanOutFanIn(items, total, [&](const std::string& url, Channel& ch) {
    fetcher(url, mainPage, ch);
  }, *run.workers, *run.ch);
  run.gallery = gallery::GetHTML(mainPage, 0);
  return run;
}

}  // namespace qv::run
