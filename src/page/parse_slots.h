#pragma once
// How many pages are parsed and read at once. Parsing is CPU work, so more pages at
// once than there are cores gain nothing and hold a tree each; past a share of text,
// a page waits until the pages before it are done.
#include <cstddef>

#include "pager/limits/limits.h"
#include "task/cpu_pool.h"
#include "task/slots.h"

namespace qv::page {

// Text parsed at once: one page at the largest an answer may be. The CPU pool that
// parses pages is made with this as its slots' capacity.
inline constexpr size_t kTextAtOnce = pager::kMaxDecodedBody;

// co_await ParseSlot(cpu, textBytes), on a thread of `cpu`: one of its slots, held
// while a page is parsed and read and its tree released. The slots are one a thread
// of the pool; a page of `textBytes` also takes that much of kTextAtOnce, and a page
// larger than that parses alone. A page that finds no slot waits holding no thread,
// and goes on on the pool when its turn comes.
inline task::Slots::TakeAwaiter ParseSlot(task::CpuPool& cpu, size_t textBytes) {
  return cpu.slots().Take(textBytes);
}

}  // namespace qv::page
