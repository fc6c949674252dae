#include "run/run.h"

#include <algorithm>

#include "gallery/gallery.h"
#include "run/fetcher.h"
#include "run/listing_walk.h"
#include "task/sync_wait.h"

namespace qv::run {
namespace {

// A gallery section takes some 250 to 350 bytes with a typical post's fields; a larger
// gallery grows once, as it is made.
constexpr size_t kSectionBytes = 384;

// Makes the gallery's block and writes to it once, so its pages are in memory before
// the last answer rather than faulted in after it.
void Prepare(std::string& gallery, int64_t posts) {
  gallery.resize(static_cast<size_t>(posts + 1) * kSectionBytes);
  gallery.clear();
}

}  // namespace

Finished Run(int64_t total, pager::Transport& transport) {
  Finished run;
  run.cpu = std::make_unique<task::CpuPool>();
  run.mainPage = task::SyncWait(page::PageCreator(transport, page::EscapedLink::FromAddress(BaseUrl)));
  page::Page& mainPage = *run.mainPage;
  const page::LinkMap& items = ListingWalk(mainPage, total, transport);
  // Its links are gathered; the gallery reads none of its text or tree.
  mainPage.ReleaseContent();
  const PostServices services{transport, *run.cpu};
  const int64_t posts = std::min<int64_t>(total, static_cast<int64_t>(items.size()));
  FanOutFanIn(
      items, total, [&](const std::string& url, Completions& ch) { fetcher(url, mainPage, ch, services); },
      [&] { Prepare(run.gallery, posts); });
  gallery::GetHTML(mainPage, 0, run.gallery);
  return run;
}

}  // namespace qv::run
