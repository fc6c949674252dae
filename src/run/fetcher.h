#pragma once
#include <string>

#include "gallery/sheet.h"
#include "log/log.h"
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
  task::CpuPool& cpu;  // its slots bound the parsing; large pages are parsed on it
  HeldBudget& held;    // charged with what the post's record keeps
};

// One post's task: logs its link, fetches the post, reads its details in one of the
// CPU pool's parse slots (where the post arrived when it is small, page/parse_slots.h),
// charges the texts its record keeps to the run's held budget, fetches its embed page
// when it names one, appends its record's gallery part to `gallery` (numbered in the
// order the posts are read), drops the record and leaves the link on `ch`. Started (by
// a task::Scope, in a run) it runs on the starting thread to its first fetch. Its log
// lines, its fatal ones too, go through `lines`, which hold them while the walk goes
// on.
task::Task<void> fetcher(std::string url, gallery::Sheet& gallery, Completions& ch, PostServices services,
                         log::HeldLines& lines);

}  // namespace qv::run
