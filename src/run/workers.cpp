#include "run/workers.h"

#include "log/log.h"

namespace qv::run {

int64_t FanOutFanIn(const page::LinkMap& items, int64_t total, const Worker& worker,
                    const std::function<void()>& idle) {
  Completions ch;
  int64_t size = total;
  for (const auto& [link, url] : items) {
    if (size <= 0) break;
    worker(url, ch);
    --size;
  }
  const int64_t started = total - size;
  log::Info({"Waiting ..."});
  if (idle) idle();
  while (size < total) {
    std::string url = ch.Receive();
    log::Info({"Received: ", url});
    ++size;
  }
  // Every task has ended: each one's last step was its taken send.
  return started;
}

}  // namespace qv::run
