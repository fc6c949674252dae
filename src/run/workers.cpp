#include "run/workers.h"

#include <optional>

namespace qv::run {

void FanOut::Held(const std::string& link) {
  if (static_cast<int64_t>(lines_.size()) >= total_) return;
  worker_(link, ch_, lines_.emplace_back());
}

int64_t FanOut::FanIn() {
  // The plain order starts every task, each logging "Fetcher" first, and only then logs
  // "Waiting ...": a task's failure there comes after every "Fetcher" line at the
  // latest, and before "Waiting ...".
  std::optional<std::string> fatal;
  for (log::HeldLines& lines : lines_) {
    std::optional<std::string> held = lines.Release();
    if (held && !fatal) fatal = std::move(held);
  }
  if (fatal) log::WriteFatal(*fatal);
  const int64_t started = static_cast<int64_t>(lines_.size());
  log::Info({"Waiting ..."});
  for (int64_t taken = 0; taken < started; ++taken) {
    std::string url = ch_.Receive();
    log::Info({"Received: ", url});
  }
  // Every task has handed over its link, its last step: none logs any more.
  std::deque<log::HeldLines>().swap(lines_);
  return started;
}

}  // namespace qv::run
