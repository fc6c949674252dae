#include "run/run.h"

#include "gallery/gallery.h"
#include "page/page.h"
#include "run/fetcher.h"
#include "run/listing_walk.h"
#include "run/workers.h"

namespace qv::run {

std::string Run(int64_t total) {
  std::unique_ptr<page::Page> mainPage = page::PageCreator(BaseUrl);
  const page::LinkMap& items = ListingWalk(*mainPage, total);
  // Its links are gathered; the gallery reads none of its text or tree.
  mainPage->ReleaseContent();
  FanOutFanIn(items, total, [&](const std::string& url, Channel& ch) {
    fetcher(url, *mainPage, ch);
  });
  return gallery::GetHTML(*mainPage, 0);
}

}  // namespace qv::run
