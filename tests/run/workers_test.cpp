// Fan-out and fan-in with stand-in workers: no network.
#include "run/workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "run/deadline.h"
#include "support/log_lines.h"

namespace {

using qv::page::LinkMap;
using qv::run::Channel;
using qvtest::Rendezvous;
using qvtest::Watchdog;

LinkMap Links(int n) {
  LinkMap m;
  for (int i = 0; i < n; ++i) {
    std::string l = "http://h/video/" + std::to_string(i);
    m[l] = l;
  }
  return m;
}

struct Outcome {
  int64_t started;
  std::vector<std::string> messages;
};

Outcome FanOut(const LinkMap& links, int64_t total, const qv::run::Worker& worker, size_t cap) {
  testing::internal::CaptureStderr();
  int64_t started = qv::run::FanOutFanIn(links, total, worker, cap);
  return {started, qvtest::LogMessages(testing::internal::GetCapturedStderr())};
}

// Checks the order rules of the driver's lines and returns the received links.
std::multiset<std::string> Received(const std::vector<std::string>& messages) {
  auto waiting = std::find(messages.begin(), messages.end(), "Waiting ...");
  EXPECT_NE(waiting, messages.end());
  std::multiset<std::string> got;
  for (auto it = messages.begin(); it != messages.end(); ++it) {
    if (it->rfind("Received:  ", 0) != 0) continue;
    EXPECT_GT(it, waiting) << *it;
    got.insert(it->substr(11));
  }
  return got;
}

TEST(FanOutFanIn, StartsTotalWorkersAndTakesEachLinkOnce) {
  Watchdog watchdog;
  struct Case {
    int links;
    int64_t total;
    size_t cap;
    int64_t started;
  } cases[] = {
      {1, 1, 256, 1},
      {24, 3, 256, 3},
      {24, 24, 256, 24},
      {10, 50, 256, 10},  // fewer links held than asked for
      {300, 300, 4, 300},  // far more workers than may run at once
      {5, INT64_MAX, 2, 5},
  };
  for (const auto& c : cases) {
    LinkMap links = Links(c.links);
    std::mutex mu;
    std::multiset<std::string> worked;
    Outcome o = FanOut(links, c.total, [&](const std::string& url, Channel& ch) {
      {
        std::lock_guard lock(mu);
        worked.insert(url);
      }
      ch.Send(url);
    }, c.cap);
    EXPECT_EQ(o.started, c.started) << c.links << " " << c.total;
    std::multiset<std::string> got = Received(o.messages);
    EXPECT_EQ(got, worked);
    EXPECT_EQ(static_cast<int64_t>(got.size()), c.started);
    for (const auto& l : got) EXPECT_EQ(links.count(l), 1u) << l;
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size());
  }
}

TEST(FanOutFanIn, WaitingIsLoggedWhileWorkersAreStillHeldAtTheirSend) {
  Watchdog watchdog;
  // Every worker is stuck at its send until the driver receives, and more workers are
  // queued than may run: the fan-out must still finish and log "Waiting ..." first.
  constexpr size_t kCap = 3;
  LinkMap links = Links(40);
  // A worker's thread is free for the next one only after a take, so until the first
  // take no more workers than the cap can have started.
  std::atomic<int> taken{0}, ran{0}, before_waiting{0};
  Outcome o = FanOut(links, 40, [&](const std::string& url, Channel& ch) {
    ++ran;
    if (taken.load() == 0) ++before_waiting;
    ch.Send(url);
    ++taken;
  }, kCap);
  EXPECT_EQ(o.started, 40);
  EXPECT_EQ(o.messages[0], "Waiting ...") << "no completion can precede it";
  EXPECT_EQ(Received(o.messages).size(), 40u);
  EXPECT_EQ(ran.load(), 40);
  EXPECT_GE(before_waiting.load(), 1);
  EXPECT_LE(before_waiting.load(), static_cast<int>(kCap));
}

TEST(FanOutFanIn, WorkersUpToTheCapAreInFlightTogether) {
  Watchdog watchdog;
  constexpr int kWorkers = 20;
  LinkMap links = Links(kWorkers);
  Rendezvous all(kWorkers);
  std::atomic<int> met{0};
  Outcome o = FanOut(links, kWorkers, [&](const std::string& url, Channel& ch) {
    if (all.ArriveAndWait()) ++met;  // all meet only when all run at once
    ch.Send(url);
  }, qv::run::kMaxRunningWorkers);
  EXPECT_EQ(met.load(), kWorkers);
  EXPECT_EQ(Received(o.messages).size(), static_cast<size_t>(kWorkers));
}

TEST(FanOutFanIn, TenThousandWorkersOnAFewThreads) {
  Watchdog watchdog;
  constexpr int kWorkers = 10000;
  LinkMap links = Links(kWorkers);
  Outcome o = FanOut(links, kWorkers, [](const std::string& url, Channel& ch) { ch.Send(url); },
                  qv::run::kMaxRunningWorkers);
  EXPECT_EQ(o.started, kWorkers);
  EXPECT_EQ(Received(o.messages).size(), static_cast<size_t>(kWorkers));
}

}  // namespace
