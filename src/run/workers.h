#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "page/page.h"
#include "run/channel.h"
#include "run/task_pool.h"

namespace qv::run {

// Most workers that run at once. Each holds a fetch and often a connection, so the
// cap keeps a run of any size within the process's threads, sockets and memory: 512
// connections in use and 100 idle stay under the usual limit of 1,024 open files.
constexpr size_t kMaxRunningWorkers = 512;

// What a worker does with one link; `fetcher` in a run.
using Worker = std::function<void(const std::string& url, Channel& ch)>;

// Starts one worker for each of up to `total` links of `items` (in the map's order),
// logs "Waiting ...", then takes one completion per started worker from the channel,
// logging each. Returns how many workers were started. `maxRunning` workers at most
// run at once; the rest wait their turn in order, so the fan-out never blocks.
int64_t FanOutFanIn(const page::LinkMap& items, int64_t total, const Worker& worker,
                    size_t maxRunning = kMaxRunningWorkers);

// The same on the caller's threads and channel, which outlive the call: a worker may
// still be leaving its send when the last completion has been taken, so `ch` must
// live until `pool` has been joined.
int64_t FanOutFanIn(const page::LinkMap& items, int64_t total, const Worker& worker,
                    TaskPool& pool, Channel& ch);

}  // namespace qv::run
