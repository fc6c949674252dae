// The sheet that holds the gallery's sections as the posts are read: exact text,
// numbering in the order of the text, blocks, and appends from many threads.
#include "gallery/sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gallery/gallery.h"
#include "gallery/record.h"

namespace {

using qv::gallery::Sheet;
using qv::page::Page;
using qvtest::Record;

// The frame's head and the front page's section, the parts in the sub-page map's
// order, the footer: the text GetHTML makes of the front page with its sub-pages,
// byte for byte, numbers of two digits, a framed sub-page and a nested one included.
TEST(Sheet, PartsInTheMapsOrderAreTheGalleryOfTheFrontPage) {
  const std::string base = "http://timestream.example";
  auto front = Record(base, "");
  for (int i = 0; i < 12; ++i) {
    const std::string id = std::to_string(i);
    auto post = Record(base + "/video/" + id + "?a&amp;b", i == 3 ? "" : "video", "<b>" + id + "</b> & \"it's\"",
                       base + "/t/" + id + ".png?w=1&h=2", i % 2 ? "javascript:x" : "https://m/" + id + "&");
    if (i == 5) post->SubPages.Add(Record(base + "/video/50", "video", "inner"));
    front->SubPages.Add(std::move(post));
  }
  Sheet sheet;
  int64_t expected = 0;
  for (const auto& [link, sub] : front->SubPages) EXPECT_EQ(sheet.AddPart(*sub), ++expected);
  std::string head;
  std::string tail;
  qv::gallery::AppendHead(head, *front, 0);
  qv::gallery::AppendTail(tail, *front);
  EXPECT_EQ(head + sheet.Text() + tail, qv::gallery::GetHTML(*front, 0));
  EXPECT_EQ(sheet.Parts(), 12);
  EXPECT_EQ(sheet.Size(), sheet.Text().size());
}

// Texts that fill blocks exactly, cross their ends and pass a whole block: the text is
// kept byte for byte, each block but the last is full, and each new block takes the
// least size or an eighth of what was held before it.
TEST(Sheet, BlocksGrowByAnEighthAndHoldTheTextWhole) {
  Sheet sheet;
  std::string want;
  auto add = [&](std::string text) {
    sheet.Append(text);
    want += text;
  };
  add(std::string(Sheet::kLeastBlock, 'a'));  // exactly one block
  add("b");                                    // opens the second
  add(std::string(3 * Sheet::kLeastBlock, 'c'));
  for (int i = 0; want.size() < 40 * Sheet::kLeastBlock; ++i) add(std::string(1000 + i % 7919, static_cast<char>('d' + i % 20)));
  EXPECT_TRUE(sheet.Text() == want) << sheet.Text().size() << " of " << want.size();
  EXPECT_EQ(sheet.Size(), want.size());

  const std::vector<iovec> pieces = sheet.Pieces();
  ASSERT_EQ(pieces.size(), sheet.Blocks());
  size_t before = 0;
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const size_t capacity = std::max(Sheet::kLeastBlock, before / Sheet::kGrowthShare);
    if (i + 1 < pieces.size()) {
      EXPECT_EQ(pieces[i].iov_len, capacity) << "block " << i;
    } else {
      EXPECT_LE(pieces[i].iov_len, capacity);
      EXPECT_GT(pieces[i].iov_len, 0u);
    }
    before += pieces[i].iov_len;
    joined.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
  }
  EXPECT_TRUE(joined == want);
  // 40 blocks' worth of the least size: eight of them, then growth of an eighth.
  EXPECT_EQ(pieces.size(), 22u);
}

TEST(Sheet, EmptyHoldsNoBlock) {
  Sheet sheet;
  sheet.Append("");
  EXPECT_EQ(sheet.Blocks(), 0u);
  EXPECT_TRUE(sheet.Pieces().empty());
  EXPECT_EQ(sheet.Text(), "");
  EXPECT_EQ(sheet.Parts(), 0);
}

// Posts read on many threads at once: every part lands once and whole, and the numbers
// run 1, 2, ... in the order of the text, each part as GetHTML renders its record.
TEST(Sheet, PartsFromManyThreadsAreWholeAndNumberedInTextOrder) {
  constexpr int kThreads = 8;
  constexpr int kEach = 400;
  const std::string base = "http://timestream.example/video/";
  std::vector<std::unique_ptr<Page>> records;
  for (int i = 0; i < kThreads * kEach; ++i) {
    const std::string id = std::to_string(i);
    // Titles of many lengths, so parts cross block ends at every offset.
    records.push_back(Record(base + id, "video", std::string(static_cast<size_t>(i % 97), 'x') + " & " + id,
                             "http://img/" + id + ".png", "http://cdn/" + id + ".mp4"));
  }
  Sheet sheet;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = t; i < kThreads * kEach; i += kThreads) sheet.AddPart(*records[static_cast<size_t>(i)]);
      });
    }
  }
  ASSERT_EQ(sheet.Parts(), kThreads * kEach);
  ASSERT_GT(sheet.Blocks(), 1u);
  const std::string text = sheet.Text();
  const std::string open = "<hr><section><a href=\"" + base;
  std::set<int> seen;
  size_t at = 0;
  for (int n = 1; n <= kThreads * kEach; ++n) {
    ASSERT_EQ(text.compare(at, open.size(), open), 0) << "part " << n << " at " << at;
    const int id = std::stoi(text.substr(at + open.size()));
    ASSERT_TRUE(seen.insert(id).second) << "post " << id << " twice";
    const std::string want = qv::gallery::GetHTML(*records[static_cast<size_t>(id)], n);
    ASSERT_EQ(text.compare(at, want.size(), want), 0) << "part " << n << ", post " << id;
    at += want.size();
  }
  EXPECT_EQ(at, text.size());
}

}  // namespace
