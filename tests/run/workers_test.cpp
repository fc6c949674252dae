// Fan-out and fan-in with stand-in post tasks: no network.
#include "run/workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "run/deadline.h"
#include "support/log_lines.h"
#include "task/cpu_pool.h"

namespace {

using qv::page::LinkMap;
using qv::run::Completions;
using qv::task::CpuPool;
using qv::task::Detached;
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

// Each link held in the map's order, then the fan-in.
Outcome FanOut(const LinkMap& links, int64_t total, const qv::run::Worker& worker) {
  testing::internal::CaptureStderr();
  qv::run::FanOut fanOut(total, worker);
  for (const auto& [link, url] : links) fanOut.Held(url);
  int64_t started = fanOut.FanIn();
  return {started, qvtest::LogMessages(testing::internal::GetCapturedStderr())};
}

// The links of the "Received" lines, in order, after checking that each comes after
// "Waiting ...".
std::vector<std::string> Received(const std::vector<std::string>& messages) {
  auto waiting = std::find(messages.begin(), messages.end(), "Waiting ...");
  EXPECT_NE(waiting, messages.end());
  std::vector<std::string> got;
  for (auto it = messages.begin(); it != messages.end(); ++it) {
    if (it->rfind("Received:  ", 0) != 0) continue;
    EXPECT_GT(it, waiting) << *it;
    got.push_back(it->substr(11));
  }
  return got;
}

// A stand-in post task that sends its link at once, on the driver's thread.
Detached SendAtOnce(std::string url, Completions& ch) { co_await ch.Send(std::move(url)); }

TEST(FanOutFanIn, StartsTotalTasksAndTakesEachLinkOnce) {
  Watchdog watchdog;
  struct Case {
    int links;
    int64_t total;
    int64_t started;
  } cases[] = {
      {1, 1, 1}, {24, 3, 3}, {24, 24, 24}, {10, 50, 10},  // fewer links held than asked for
      {5, INT64_MAX, 5}, {10000, 10000, 10000},
  };
  for (const auto& c : cases) {
    LinkMap links = Links(c.links);
    std::vector<std::string> started;
    Outcome o = FanOut(links, c.total, [&](const std::string& url, Completions& ch, qv::log::HeldLines&) {
      started.push_back(url);
      SendAtOnce(url, ch);
    });
    EXPECT_EQ(o.started, c.started) << c.links << " " << c.total;
    // Every task waited at its send until the driver took it: first the one started
    // first, and so on, after "Waiting ...".
    EXPECT_EQ(o.messages.front(), "Waiting ...");
    EXPECT_EQ(Received(o.messages), started);
    EXPECT_EQ(static_cast<int64_t>(started.size()), c.started);
    EXPECT_EQ(std::set<std::string>(started.begin(), started.end()).size(), started.size());
    for (const auto& l : started) EXPECT_EQ(links.count(l), 1u) << l;
  }
}

// Tasks that go on on other threads and send from there: each link once, the driver
// waiting at its take meanwhile, and all of it on the pool's threads.
TEST(FanOutFanIn, TasksSendingFromAPoolAreEachTakenOnce) {
  Watchdog watchdog;
  constexpr int kTasks = 2000;
  LinkMap links = Links(kTasks);
  CpuPool pool(2);
  std::mutex mu;
  std::set<std::thread::id> senders;
  // The first two tasks meet on the pool, so each of its two threads sends.
  qvtest::Rendezvous bothThreads(2);
  int started = 0;
  auto task = [&](std::string url, Completions& ch, bool meet) -> Detached {
    co_await pool.Schedule();
    if (meet) bothThreads.ArriveAndWait();
    {
      std::lock_guard lock(mu);
      senders.insert(std::this_thread::get_id());
    }
    co_await ch.Send(std::move(url));
  };
  Outcome o = FanOut(links, kTasks, [&](const std::string& url, Completions& ch, qv::log::HeldLines&) {
    task(url, ch, started++ < 2);
  });
  EXPECT_EQ(o.started, kTasks);
  std::vector<std::string> got = Received(o.messages);
  std::set<std::string> unique(got.begin(), got.end());
  EXPECT_EQ(got.size(), static_cast<size_t>(kTasks));
  EXPECT_EQ(unique.size(), got.size());
  EXPECT_EQ(senders.size(), 2u);
  EXPECT_EQ(senders.count(std::this_thread::get_id()), 0u);
}

}  // namespace
