#pragma once
// How many pages are parsed and read at once, and where. Parsing is CPU work, so more
// pages at once than there are cores gain nothing and hold a tree each; past a share
// of text, a page waits until the pages before it are done.
#include <cstddef>

#include "page/page.h"
#include "pager/limits/limits.h"
#include "task/cpu_pool.h"
#include "task/slots.h"

namespace qv::page {

// Text parsed at once: one page at the largest an answer may be. The CPU pool that
// parses pages is made with this as its slots' capacity.
inline constexpr size_t kTextAtOnce = pager::kMaxDecodedBody;

// The largest page parsed and read on the thread where it arrived (a network thread,
// as a rule) rather than on the pool: waking a pool thread for a post of 3.6 KB costs
// about as much as parsing it (15 us). At that rate a page of this size holds its
// network thread for about 0.3 ms, little beside a site's answer times, while a page
// at the answer limit would hold it for seconds.
inline constexpr size_t kReadWhereItArrives = 64 * 1024;

// co_await ParseSlot(cpu, textBytes): one of the slots of `cpu`, held while a page is
// parsed and read and its tree released. The slots are one a thread the pool may
// start; a page of `textBytes` also takes that much of kTextAtOnce, and a page larger
// than that parses alone. A slot free at once goes on on the calling thread. A page
// that finds no slot waits holding no thread, and goes on on the pool when its turn
// comes.
inline task::Slots::TakeAwaiter ParseSlot(task::CpuPool& cpu, size_t textBytes) {
  return cpu.slots().Take(textBytes);
}

// Whether `post` is parsed and read where it arrived. Only a small page, and only one
// whose reading cannot end the run: a post of neither kind is read for its listing
// links, and one without a link ends the run, parking its thread while the walk goes
// on, which a network thread must never do.
inline bool ReadWhereItArrives(const Page& post) {
  return (post.Text ? post.Text->size() : 0) <= kReadWhereItArrives && !post.Type.empty();
}

// co_await ParseSlot(cpu, post): as above for `post`'s text, going on where the task
// is when ReadWhereItArrives(post) and a slot is free at once, else on the pool.
inline task::Slots::TakeAwaiter ParseSlot(task::CpuPool& cpu, const Page& post) {
  const size_t textBytes = post.Text ? post.Text->size() : 0;
  return ReadWhereItArrives(post) ? cpu.slots().Take(textBytes) : cpu.slots().TakeOnPool(textBytes);
}

}  // namespace qv::page
