#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "page/page.h"
#include "pager/transport.h"
#include "run/base_url.h"
#include "run/held_budget.h"
#include "task/cpu_pool.h"

namespace qv::run {

// What a run leaves: the gallery text and everything it was made from. The entry
// point writes the text and ends the process without taking the rest apart;
// destroying it joins the CPU pool's idle threads and frees the records.
struct Finished {
  std::unique_ptr<task::CpuPool> cpu;
  std::unique_ptr<page::Page> mainPage;
  std::string gallery;
};

// Everything between the start line and the output: the front page, the listing
// walk, the post tasks, and the gallery text they make. Fetches through `transport`,
// which must outlive the call. The links and post records held count against
// `heldLimit` (tests lower it).
Finished Run(int64_t total, pager::Transport& transport, size_t heldLimit = kHeldLimit);

}  // namespace qv::run
