/*
 * Keeps a count of requests in flight for each host under one mutex and moves the host's limit
 * with the outcomes reported to it. Admit takes a slot or queues the waiter; Done and Multiplexed
 * make room, collect the waiters that fit under the lock, and notify them after releasing it, so a
 * waiter can call back in without deadlock. Each admission needs one Done, or its slot stays
 * taken. Answered and Ended feed a separate record of answer times, which AnswerLateness reads and
 * which leaves the limit alone.
 */
#include "pager/limits/host_limit.h"

#include <algorithm>
#include <cmath>

namespace qv::pager {

bool HostLimit::HasRoom(const Host& h) {
  // The + 1 is the request asking. A fractional limit acts as its floor: at 2.5 a second request
  // fits (2 <= 2.5), a third does not.
  return h.multiplexed || static_cast<double>(h.in_flight + 1) <= h.limit;
}

std::deque<HostLimit::Waiter*> HostLimit::TakeAdmitted(Host& h) {
  std::deque<Waiter*> admitted;
  while (!h.waiting.empty() && HasRoom(h)) {
    admitted.push_back(h.waiting.front());
    h.waiting.pop_front();
    // Counted before the lock is released, so neither the next pass nor a concurrent Admit can
    // give the same slot away twice.
    ++h.in_flight;
  }
  return admitted;
}

void HostLimit::Notify(std::deque<Waiter*> admitted) {
  for (Waiter* w : admitted) w->Admitted();
}

bool HostLimit::Admit(const std::string& host, Waiter& waiter) {
  std::lock_guard lock(mutex_);
  Host& h = hosts_[host];
  // A newcomer queues behind earlier waiters even when there is room, which keeps the order FIFO.
  if (h.waiting.empty() && HasRoom(h)) {
    ++h.in_flight;
    return true;
  }
  h.waiting.push_back(&waiter);
  return false;
}

bool HostLimit::Done(const std::string& host, Outcome outcome) {
  std::deque<Waiter*> admitted;
  bool again = false;
  {
    std::lock_guard lock(mutex_);
    Host& h = hosts_[host];
    const size_t in_flight = h.in_flight;  // this request included
    h.in_flight = in_flight > 0 ? in_flight - 1 : 0;
    const bool old_window = h.old_window > 0;
    if (old_window) --h.old_window;
    switch (outcome) {
      case Outcome::kAnswered:
        h.answered = true;
        if (!old_window && std::isfinite(h.limit)) h.limit += 1.0 / h.limit;
        break;
      case Outcome::kOverloaded:
      case Outcome::kOverdue:
      case Outcome::kBusy:
        // An overdue request was ended only while the host answered others, which may
        // have ended since; a busy host answered.
        if (outcome == Outcome::kBusy) h.answered = true;
        // Decided before the limit drops below: at limit 2 with nothing else in flight an
        // overloaded request still goes again, at limit 1 it does not.
        again = outcome != Outcome::kOverloaded || (h.answered && (h.limit >= 2 || h.in_flight > 0));
        if (!old_window && !h.multiplexed) {
          // With no limit yet and 9 in flight, the limit becomes floor(4.5) = 4 and the other 8
          // form the old window.
          h.limit = std::max(1.0, std::floor(std::min(h.limit, static_cast<double>(in_flight)) / 2));
          h.old_window = h.in_flight;
        }
        break;
      case Outcome::kOther:
        break;
    }
    admitted = TakeAdmitted(h);
  }
  Notify(std::move(admitted));
  return again;
}

void HostLimit::Multiplexed(const std::string& host) {
  std::deque<Waiter*> admitted;
  {
    std::lock_guard lock(mutex_);
    Host& h = hosts_[host];
    h.multiplexed = true;
    h.limit = std::numeric_limits<double>::infinity();
    admitted = TakeAdmitted(h);
  }
  Notify(std::move(admitted));
}

bool HostLimit::Answering(const std::string& host) const {
  std::lock_guard lock(mutex_);
  auto found = hosts_.find(host);
  return found != hosts_.end() && found->second.answered && found->second.in_flight > 1;
}

std::optional<size_t> HostLimit::Limit(const std::string& host) const {
  std::lock_guard lock(mutex_);
  auto found = hosts_.find(host);
  if (found == hosts_.end() || !std::isfinite(found->second.limit)) return std::nullopt;
  return static_cast<size_t>(found->second.limit);
}

void HostLimit::Answered(const std::string& host, Clock::time_point sent, Clock::time_point at, bool reused) {
  std::lock_guard lock(mutex_);
  Host& h = hosts_[host];
  if (at >= sent) (reused ? h.on_reused : h.on_new).Add(at - sent);
  Serving(h, sent, at, reused);
}

void HostLimit::Ended(const std::string& host, Clock::time_point sent, Clock::time_point at, bool reused) {
  std::lock_guard lock(mutex_);
  Serving(hosts_[host], sent, at, reused);
}

void HostLimit::Serving(Host& h, Clock::time_point sent, Clock::time_point at, bool reused) {
  if (reused) {
    h.reused_answer = std::max(h.reused_answer, at);
    return;
  }
  auto& answers = h.new_answers;
  // Keeps both times rising: after (1,5) and (3,6), adding (2,7) removes (3,6), as the later
  // answer to an earlier request is stronger evidence.
  if (!answers.empty()) at = std::max(at, answers.back().second);
  while (!answers.empty() && answers.back().first >= sent) answers.pop_back();
  answers.emplace_back(sent, at);
  if (answers.size() > kNewAnswersKept) answers.pop_front();
}

bool HostLimit::ServedSince(const Host& h, Clock::time_point sent) {
  if (h.reused_answer > sent) return true;
  // The first answer after `sent` went to the earliest request among those after it.
  for (const auto& [answered_sent, at] : h.new_answers) {
    // Send times rise along the queue, so if this entry was sent too late, those after it were
    // too.
    if (at > sent) return answered_sent <= sent;
  }
  return false;
}

HostLimit::Lateness HostLimit::AnswerLateness(const std::string& host, Clock::time_point sent,
                                              Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  auto found = hosts_.find(host);
  if (found == hosts_.end()) return Lateness::kInTime;
  const Host& h = found->second;
  const AnswerTime& times = h.on_reused.Measured() ? h.on_reused : h.on_new;
  if (h.multiplexed || now - sent <= times.Timeout(kAnswerFloor)) return Lateness::kInTime;
  return ServedSince(h, sent) ? Lateness::kOverdue : Lateness::kLate;
}

bool HostLimit::KeepConnection(const std::string& host) const {
  std::lock_guard lock(mutex_);
  auto found = hosts_.find(host);
  if (found == hosts_.end()) return true;
  const Host& h = found->second;
  // No + 1 here: the ending request is still counted until its Done.
  return h.multiplexed || static_cast<double>(h.in_flight) <= h.limit;
}

}  // namespace qv::pager
