// The record made from a text: its tree is built only when something reads it, and
// the map of sub-pages takes additions from many threads.
#include "page/page.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qv::page {
namespace {

pager::PageText TextOf(const std::string& s) { return std::make_shared<const std::string>(s); }

TEST(PageOfText, KeepsTheTextAndParsesOnFirstRead) {
  pager::PageText text = TextOf(R"(<div class="Timestream-item"><a href="/v/1">x</a></div>)");
  auto p = PageOfText("http://h/video/1", text);
  EXPECT_EQ(p->Url, "http://h/video/1");
  EXPECT_EQ(p->Type, "video");
  EXPECT_EQ(p->Text, text);  // the same text, not a copy
  EXPECT_FALSE(p->IsParsed());
  const html::Document* first = &p->Dom();
  EXPECT_TRUE(p->IsParsed());
  EXPECT_EQ(&p->Dom(), first);  // parsed once
  EXPECT_EQ(p->GetItems(), (LinkMap{{"/v/1", "/v/1"}}));
}

TEST(PageOfText, EmptyTextGivesTheBareTree) {
  auto p = PageOfText("http://h", TextOf(""));
  const html::Node* html = p->Dom().root()->first_child;
  ASSERT_NE(html, nullptr);
  EXPECT_TRUE(html->IsElement("html"));
  ASSERT_NE(html->first_child, nullptr);
  EXPECT_TRUE(html->first_child->IsElement("head"));
  ASSERT_NE(html->last_child, nullptr);
  EXPECT_TRUE(html->last_child->IsElement("body"));
  EXPECT_EQ(html->last_child->first_child, nullptr);
}

TEST(VideoUriOf, ReadsTheRawTextAndNeverBuildsTheTree) {
  auto embedPage = PageOfText("http://h/embed/1",
                              TextOf(R"(<html><script>var c = {"videoUri": "http://v/1.mp4"};</script>)"));
  EXPECT_EQ(VideoUriOf(*embedPage), "http://v/1.mp4");
  EXPECT_FALSE(embedPage->IsParsed());
}

std::unique_ptr<Page> Post(const std::string& url, const std::string& title = "") {
  auto p = PageOfText(url, TextOf(""));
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
    EXPECT_EQ(link, sub->Url);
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
