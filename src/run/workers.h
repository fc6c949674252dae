#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "log/log.h"
#include "page/page.h"
#include "task/rendezvous.h"

namespace qv::run {

// The completion channel: each post task sends or leaves its link once it is done, and
// the driver takes the links in the order they came.
using Completions = task::Rendezvous<std::string>;

// Starts one post's task with its link; the task sends or leaves the link on `ch` as
// its last step, and logs through `lines` (log::HoldLinesOf) wherever it may log. `fetcher` in
// a run.
using Worker = std::function<void(const std::string& url, Completions& ch, log::HeldLines& lines)>;

// The fan-out and the fan-in, with the fan-out overlapping the walk: a post's task
// starts as soon as its link is held, while later listing pages are still fetched, and
// its log lines wait until the plain order would have written them.
class FanOut {
 public:
  FanOut(int64_t total, Worker worker) : total_(total), worker_(std::move(worker)) {}
  FanOut(const FanOut&) = delete;
  FanOut& operator=(const FanOut&) = delete;

  // A link newly held, in the order found: the first `total` of them start their
  // tasks at once, on the calling thread to their first suspension. Never waits.
  void Held(const std::string& link);

  // After the walk's "Found" line: each task's lines held so far, in the order the
  // tasks started (their "Fetcher" lines first), then "Waiting ...", then one
  // completion taken per started task, each logged. A task whose fatal line was held
  // ends the run with it once every task's lines before "Waiting ..." are written.
  // Returns how many tasks were started.
  int64_t FanIn();

 private:
  Completions ch_;
  const int64_t total_;
  const Worker worker_;
  std::deque<log::HeldLines> lines_;  // one a started task, in order; never moved
};

}  // namespace qv::run
