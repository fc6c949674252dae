#pragma once
#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gallery/sheet.h"
#include "page/page.h"
#include "pager/transport.h"
#include "run/base_url.h"
#include "run/held_budget.h"
#include "task/cpu_pool.h"

namespace qv::run {

// What a run leaves: the gallery text, in three pieces, and the front page's record.
// The entry point writes the text and ends the process without taking the rest apart;
// destroying it joins the CPU pool's idle threads. The posts' records went as soon as
// their sections were made.
struct Finished {
  std::unique_ptr<task::CpuPool> cpu;
  std::unique_ptr<page::Page> mainPage;  // its SubPages empty
  std::string head;                      // the frame's head and the front page's section
  std::unique_ptr<gallery::Sheet> sections = std::make_unique<gallery::Sheet>();  // 1, 2, ...
  std::string tail;                      // the footer

  // The gallery, head, sections and tail, as pieces for writev(2).
  std::vector<iovec> Pieces() const;
  // The gallery joined.
  std::string Gallery() const;
};

// Everything between the start line and the output: the front page, the listing
// walk, the post tasks, and the gallery text they make. Fetches through `transport`,
// which must outlive the call. The links and post records held count against
// `heldLimit` (tests lower it).
Finished Run(int64_t total, pager::Transport& transport, size_t heldLimit = kHeldLimit);

}  // namespace qv::run
