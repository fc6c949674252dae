// The map of sub-pages: additions from many threads at once under its lock, and a
// teardown that does not nest once per level.
#include "page/page.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qv::page {
namespace {

std::unique_ptr<Page> Post(const std::string& url, const std::string& title = "") {
  auto p = PageOfText(EscapedLink::FromMarkup(url), std::make_shared<const std::string>());
  p->Title = title;
  return p;
}

TEST(SubPageMap, AddsFromManyThreadsAtOnce) {
  constexpr int kThreads = 8, kEach = 200;
  Page front;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&front, t] {
      for (int i = 0; i < kEach; ++i) front.SubPages.Add(Post("http://h/video/" + std::to_string(t * kEach + i)));
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(front.SubPages.size(), size_t{kThreads * kEach});
  for (const auto& [link, sub] : front.SubPages) {
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(link, sub->Url.Markup());
  }
}

TEST(SubPageMap, ALinkAddedAgainHoldsTheLastRecord) {
  Page front;
  front.SubPages.Add(Post("http://h/video/1", "first"));
  front.SubPages.Add(Post("http://h/video/1", "second"));
  ASSERT_EQ(front.SubPages.size(), 1u);
  EXPECT_EQ(front.SubPages.begin()->second->Title, "second");
}

// Destroys a chain of records nested `depth` deep on a thread with a small stack: a
// destructor that nested once per level would run out of it and crash the test.
void* DestroyChain(void* arg) {
  std::unique_ptr<Page> root(static_cast<Page*>(arg));
  root.reset();
  return nullptr;
}

TEST(SubPageMap, DeepChainIsTakenApartWithoutNesting) {
  constexpr int kDepth = 50000;
  auto root = Post("r");
  Page* tail = root.get();
  for (int i = 0; i < kDepth; ++i) {
    auto next = Post("p");
    Page* raw = next.get();
    tail->SubPages.Add(std::move(next));
    tail = raw;
  }
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, DestroyChain, root.release()), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
}

}  // namespace
}  // namespace qv::page
