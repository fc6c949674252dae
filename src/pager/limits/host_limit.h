#pragma once
// An adaptive limit on the requests in flight to each host, for servers that cannot
// take many connections at once (a short listen queue, a small worker pool).
//
// A host starts unlimited, so a strong server sees every request at once. The limit
// works like TCP's congestion window (RFC 5681, section 3.1):
// - multiplicative decrease: when the host shows it is overloaded (see
//   TransferOutcome and BusyWait), the limit drops to half the requests then in flight (at least
//   1). The requests already in flight when it drops belong to the old window: their
//   ends, overloaded or answered, neither drop nor raise it again. Which request ends
//   is not known, so the first ends after a drop are counted as the old window's.
// - additive increase: every later answer raises it by 1/limit, about one more
//   request in flight for each window of answers.
//
// Invariants, per host:
// - in flight <= floor(limit) for requests admitted since the last drop; requests
//   admitted before it may exceed it until they end. A multiplexed host has none.
// - waiters are admitted in the order they came (FIFO), each exactly once, and only
//   while in flight < floor(limit).
// - Waiter::Admitted() runs outside the lock, on the thread whose Done() or
//   Multiplexed() made room.
// Memory: one entry per host ever seen and one queue slot per waiting request.
#include <chrono>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "pager/limits/answer_time.h"
#include "pager/limits/limits.h"  // kAnswerFloor, kNewAnswersKept

namespace qv::pager {

class HostLimit {
 public:
  using Clock = std::chrono::steady_clock;

  class Waiter {
   public:
    // The request may go now. Called once, outside the limit's lock.
    virtual void Admitted() = 0;

   protected:
    ~Waiter() = default;
  };

  enum class Outcome {
    kAnswered,    // a byte of the answer came
    kOverloaded,  // not processed: the host refused or reset a new connection
    // Not processed: a new connection stayed unmade past a short bound, or its request
    // got no byte of an answer past the host's answer timeout, while the host answered
    // others. Drops the limit as kOverloaded does; the host is alive.
    kOverdue,
    // Answered, and the answer says the host is overloaded (see BusyWait). Drops the
    // limit as kOverloaded does; the request goes again after a wait.
    kBusy,
    kOther,       // any other end: says nothing of the host's load
  };

  // True: the request may go now. False: `waiter` is queued and its Admitted() is
  // called later; it must live until then.
  bool Admit(const std::string& host, Waiter& waiter);

  // An admitted request to `host` has ended with `outcome`. Returns whether it should
  // be sent again: an overdue or busy end always; an overloaded end only while the host is
  // alive (it has answered before) and the limit still had room to drop or other
  // requests are in flight. A host that never answered, or that fails one request at
  // a time, does not get it again.
  bool Done(const std::string& host, Outcome outcome);

  // `host` multiplexes its requests on one connection (HTTP/2): the server's stream
  // limit bounds them, so it is unlimited from now on and its waiters go.
  void Multiplexed(const std::string& host);

  // Whether `host` has answered before and has another request in flight than the
  // caller's: a new connection it leaves unanswered is then a sign of overload.
  bool Answering(const std::string& host) const;

  // The host's limit; none while unlimited.
  std::optional<size_t> Limit(const std::string& host) const;

  // A request to `host` sent at `sent` got its answer's first byte at `at`, on a new
  // connection or on one `reused`.
  void Answered(const std::string& host, Clock::time_point sent, Clock::time_point at, bool reused);
  // Its answer ended at `at`, leaving its connection idle and holding one of the
  // server's slots.
  void Ended(const std::string& host, Clock::time_point sent, Clock::time_point at, bool reused);

  // How a request sent at `sent` on a new connection to `host`, with no byte of its
  // answer at `now`, stands against the host's answer timeout (its smoothed answer
  // time, see AnswerTime, and kAnswerFloor at least). The answers on reused
  // connections give that time once there are any: they measure the server alone,
  // where an answer on a new connection also holds the listen queue's wait that is
  // being judged. A multiplexed host's requests are always in time.
  //   kOverdue: past it, and the host has answered another request since (a first
  //     byte, or an answer's end) on an older connection: one it had served before,
  //     or a new one whose request went out no later than this one. The host is
  //     alive and serving, but has not taken up this connection, which waits in its
  //     listen queue behind the few it serves at once. A newer connection answered
  //     first says nothing of that: the server may simply be slow to answer some
  //     requests.
  //   kLate: past it with no answer since: a slow answer, or a server whose few slots
  //     are all held by connections of ours left idle.
  enum class Lateness { kInTime, kLate, kOverdue };
  Lateness AnswerLateness(const std::string& host, Clock::time_point sent, Clock::time_point now) const;
  bool AnswerOverdue(const std::string& host, Clock::time_point sent, Clock::time_point now) const {
    return AnswerLateness(host, sent, now) == Lateness::kOverdue;
  }

  // Whether the connection of a request to `host` whose answer ends now may be kept
  // for another request. Not while more requests are in flight than the limit, as
  // after a drop: an idle connection beyond the limit holds one of the server's few
  // slots, and the requests admitted later would find none.
  bool KeepConnection(const std::string& host) const;

 private:
  struct Host {
    double limit = std::numeric_limits<double>::infinity();
    size_t in_flight = 0;
    size_t old_window = 0;  // requests in flight from before the last drop
    bool answered = false;  // ever
    bool multiplexed = false;
    AnswerTime on_reused;  // answer times on reused connections
    AnswerTime on_new;     // and on new ones
    // The latest first byte or end of an answer on a reused connection, and those on
    // new connections as (sent, at) with both rising: an earlier one sent no earlier
    // than a later one says nothing more (see AnswerLateness).
    Clock::time_point reused_answer{};
    std::deque<std::pair<Clock::time_point, Clock::time_point>> new_answers;
    std::deque<Waiter*> waiting;
  };

  static bool HasRoom(const Host& h);
  static void Serving(Host& h, Clock::time_point sent, Clock::time_point at, bool reused);
  // Whether `h` answered on an older connection than a new one whose request went out
  // at `sent`, after that.
  static bool ServedSince(const Host& h, Clock::time_point sent);
  // Takes the waiters that now have room, counting them in flight.
  static std::deque<Waiter*> TakeAdmitted(Host& h);
  static void Notify(std::deque<Waiter*> admitted);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Host> hosts_;
};

}  // namespace qv::pager
