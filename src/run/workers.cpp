#include "run/workers.h"

#include "log/log.h"

namespace qv::run {

int64_t FanOutFanIn(const page::LinkMap& items, int64_t total, const Worker& worker,
                    size_t maxRunning) {
  Channel ch;
  TaskPool pool(maxRunning);  // joined before `ch` goes
  return FanOutFanIn(items, total, worker, pool, ch);
}

int64_t FanOutFanIn(const page::LinkMap& items, int64_t total, const Worker& worker,
                    TaskPool& pool, Channel& ch) {
  int64_t size = total;
  for (const auto& [link, url] : items) {
    if (size <= 0) break;
    // A copy of `worker`: the threads may still be returning from it after this call.
    pool.Start([worker, &ch, url = url] { worker(url, ch); });
    --size;
  }
  const int64_t started = total - size;
  log::Info({"Waiting ..."});
  while (size < total) {
    std::string url = ch.Receive();
    log::Info({"Received: ", url});
    ++size;
  }
  return started;
}

}  // namespace qv::run
