#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "page/page.h"
#include "pager/transport.h"
#include "run/held_budget.h"

namespace qv::run {

// Listing pages that may add no new link in a row before the walk gives up.
constexpr int kMaxBarrenListingPages = 5;

// Gathers links into mainPage's Hrefs: the front page's own, then listing pages 1, 2,
// ... while fewer than `total` are held. Past the site's last listing page no page
// adds a link, so the walk stops after kMaxBarrenListingPages such pages in a row and
// the run goes on with what it holds. Fetches through `transport`, one page at a time,
// and waits for each on the calling thread. Every link held is charged to `held`, with
// the reservation of its post while fewer than `total` are held, so an endless listing
// ends the run at the limit. Each link newly held goes to `found` as it is added (the
// front page's first, in its map's order, then each listing page's new ones), so the
// fan-out can start while the walk goes on. Logs the "Found" line; returns Hrefs.
using FoundLink = std::function<void(const std::string& link)>;
page::LinkMap& ListingWalk(page::Page& mainPage, int64_t total, pager::Transport& transport, HeldBudget& held,
                           const FoundLink& found = {});

}  // namespace qv::run
