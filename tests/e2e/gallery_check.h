#pragma once
// The check that a run gave a complete gallery of the sample site's video posts.
#include <gtest/gtest.h>

#include <set>

#include "e2e/sample_site.h"

namespace qvtest {

inline std::string IdOf(const std::string& link) { return link.substr(link.rfind('/') + 1); }

// A complete gallery of `count` ordinary video posts of the site.
inline void ExpectCompleteGallery(const Outcome& o, long count) {
  EXPECT_FALSE(o.timed_out);
  ASSERT_EQ(o.status, 0) << o.err.substr(0, 2000);
  std::vector<std::string> m = LogMessages(o.err);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back(), "END");
  std::string problem;
  auto sections = PostSections(o.out, &problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(static_cast<long>(sections.size()), count);
  std::set<long> numbers;
  for (const auto& [link, s] : sections) {
    numbers.insert(s.number);
    const std::string id = IdOf(link);
    EXPECT_EQ(s.text, Section(link, s.number, Escaped(VideoTitle(id)),
                              Escaped(VideoFile(kSiteHost, id)), Escaped(Thumb(kSiteHost, id))))
        << link;
  }
  EXPECT_EQ(static_cast<long>(numbers.size()), count);
  if (!numbers.empty()) {
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), count);
  }
}

}  // namespace qvtest
