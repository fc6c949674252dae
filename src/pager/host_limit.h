#pragma once
// An adaptive limit on the requests in flight to each host, for servers that cannot
// take many connections at once (a short listen queue, a small worker pool).
//
// A host starts unlimited, so a strong server sees every request at once. The limit
// works like TCP's congestion window (RFC 5681, section 3.1):
// - multiplicative decrease: when the host shows it is overloaded (see
//   TransferOutcome), the limit drops to half the requests then in flight (at least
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
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace qv::pager {

class HostLimit {
 public:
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
    // Not processed: a new connection stayed unmade past a short bound while the host
    // answered others. Drops the limit as kOverloaded does; the host is alive.
    kOverdue,
    kOther,       // any other end: says nothing of the host's load
  };

  // True: the request may go now. False: `waiter` is queued and its Admitted() is
  // called later; it must live until then.
  bool Admit(const std::string& host, Waiter& waiter);

  // An admitted request to `host` has ended with `outcome`. Returns whether it should
  // be sent again: an overdue end always; an overloaded end only while the host is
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

 private:
  struct Host {
    double limit = std::numeric_limits<double>::infinity();
    size_t in_flight = 0;
    size_t old_window = 0;  // requests in flight from before the last drop
    bool answered = false;  // ever
    bool multiplexed = false;
    std::deque<Waiter*> waiting;
  };

  static bool HasRoom(const Host& h);
  // Takes the waiters that now have room, counting them in flight.
  static std::deque<Waiter*> TakeAdmitted(Host& h);
  static void Notify(std::deque<Waiter*> admitted);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Host> hosts_;
};

}  // namespace qv::pager
