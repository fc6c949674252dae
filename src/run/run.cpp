#include "run/run.h"

#include <vector>

#include "base/quote.h"
#include "gallery/gallery.h"
#include "log/log.h"
#include "page/parse_slots.h"
#include "run/fetcher.h"
#include "run/listing_walk.h"
#include "task/scope.h"
#include "task/sync_wait.h"

namespace qv::run {
namespace {

// The most of the front page's status line that the fatal line shows: a reason phrase
// may run to the client's header line limit.
constexpr size_t kShownStatusLine = 200;

// N is at least 1, so an empty gallery is never what was asked for: the front page was
// not the site's (a proxy's 401 or 407 page, a body in a coding not asked for) or its
// markup no longer matches. The line names what the front page answered and no
// address, so no user part or password can show in it.
[[noreturn]] void NoPostLinks(const page::Page& mainPage) {
  std::string shown = mainPage.StatusLine.substr(0, kShownStatusLine);
  if (shown.size() < mainPage.StatusLine.size()) shown += "...";
  log::Fatal({"no post links found: the front page answered ", Quote(shown)});
}

}  // namespace

Finished Run(int64_t total, pager::Transport& transport, size_t heldLimit) {
  Finished run;
  run.cpu = std::make_unique<task::CpuPool>(0, page::kTextAtOnce);
  run.mainPage = task::SyncWait(page::PageCreator(transport, page::EscapedLink::FromAddress(BaseUrl)));
  page::Page& mainPage = *run.mainPage;
  HeldBudget held(heldLimit);  // every post task has ended when the fan-in returns
  const PostServices services{transport, *run.cpu, held};
  task::Scope postTasks;
  // The first N links found are the N posts; each starts as soon as it is held, where
  // the walk cannot reach the held limit before N are held. Past that a walk may well
  // end at the limit, having started no post, so the posts wait for its end.
  FanOut posts(total, [&](const std::string& url, Completions& ch, log::HeldLines& lines) {
    postTasks.Spawn(fetcher(url, *run.sections, ch, services, lines));
  });
  const bool overlap = total <= static_cast<int64_t>(heldLimit / kPostRecordBytes);
  std::vector<const std::string*> afterWalk;  // the links' own texts, in the map
  const page::LinkMap& items = ListingWalk(mainPage, total, transport, held, [&](const std::string& link) {
    if (overlap) {
      posts.Held(link);
    } else if (static_cast<int64_t>(afterWalk.size()) < total) {
      afterWalk.push_back(&link);
    }
  });
  for (const std::string* link : afterWalk) posts.Held(*link);
  if (items.empty()) NoPostLinks(mainPage);
  // Its links are gathered; the gallery reads none of its text or tree.
  mainPage.ReleaseContent();
  // Each post's section is made as soon as it is read, numbered in that order (one
  // order of the sub-page map's walk, which has none defined), and its record goes:
  // the run keeps the sections' text, not the records.
  posts.FanIn();
  postTasks.Join();  // soon: each task ends as soon as it has left its link
  // Every completion is taken: no task appends any more.
  gallery::AppendHead(run.head, mainPage, 0);
  gallery::AppendTail(run.tail, mainPage);
  return run;
}

std::vector<iovec> Finished::Pieces() const {
  std::vector<iovec> pieces = sections->Pieces();
  // writev(2) only reads them.
  pieces.insert(pieces.begin(), iovec{const_cast<char*>(head.data()), head.size()});
  pieces.push_back({const_cast<char*>(tail.data()), tail.size()});
  return pieces;
}

std::string Finished::Gallery() const { return head + sections->Text() + tail; }

}  // namespace qv::run
