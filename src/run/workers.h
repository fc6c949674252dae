#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "page/page.h"
#include "task/rendezvous.h"

namespace qv::run {

// The completion channel: each post task sends its link once it is done, and its send
// completes only when the driver takes it.
using Completions = task::Rendezvous<std::string>;

// Starts one post's task with its link; the task sends the link on `ch` as its last
// step. `fetcher` in a run.
using Worker = std::function<void(const std::string& url, Completions& ch)>;

// Starts one task for each of up to `total` links of `items` (in the map's order),
// logs "Waiting ...", then takes one completion per started task from the channel,
// logging each. Returns how many were started. Starting never waits: a task runs on
// the calling thread only to its first suspension.
// `idle` runs once on the calling thread after "Waiting ...", before the first take,
// while the started tasks wait on the network.
int64_t FanOutFanIn(const page::LinkMap& items, int64_t total, const Worker& worker,
                    const std::function<void()>& idle = {});

}  // namespace qv::run
