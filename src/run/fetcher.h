#pragma once
#include <string>

#include "page/page.h"
#include "pager/transport.h"
#include "run/held_budget.h"
#include "run/workers.h"
#include "task/cpu_pool.h"
#include "task/task.h"

namespace qv::run {

// What a post's task works with besides its link.
struct PostServices {
  pager::Transport& transport;
  task::CpuPool& cpu;  // parsing and reading go here, off the network threads
  HeldBudget& held;    // charged with what the post's record keeps
};

// One post's task: logs its link, fetches the post, reads its details on the CPU
// pool, charges the texts its record keeps to the run's held budget, fetches its embed
// page when it names one, registers its record in mainPage's
// SubPages under the link and sends the link on `ch`. Starts at once on the calling
// thread and runs there to its first fetch.
task::Detached fetcher(std::string url, page::Page& mainPage, Completions& ch, PostServices services);

}  // namespace qv::run
