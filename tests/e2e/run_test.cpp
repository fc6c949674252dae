// Whole runs of the tool against the sample site.
#include <gtest/gtest.h>

#include <set>

#include "e2e/sample_site.h"

namespace {

using namespace qvtest;

// The order rules of a complete run's log; returns the links of the "Fetcher" lines.
std::set<std::string> CheckRunLog(const std::vector<std::string>& m, long workers, long found) {
  std::set<std::string> fetched;
  EXPECT_GE(m.size(), 4u);
  if (m.size() < 4) return fetched;
  EXPECT_EQ(m.front(), "START Quorvane version:1.0");
  EXPECT_EQ(m[1], "Found  " + std::to_string(found) + "  items");
  EXPECT_EQ(m.back(), "END");
  auto waiting = std::find(m.begin(), m.end(), "Waiting ...");
  EXPECT_EQ(Count(m, "Waiting ..."), 1);
  std::vector<std::string> fetchers = After(m, "Fetcher:  ");
  std::vector<std::string> received = After(m, "Received:  ");
  fetched.insert(fetchers.begin(), fetchers.end());
  EXPECT_EQ(static_cast<long>(fetchers.size()), workers);
  EXPECT_EQ(fetched.size(), fetchers.size()) << "a link was fetched twice";
  EXPECT_EQ(std::multiset<std::string>(received.begin(), received.end()),
            std::multiset<std::string>(fetchers.begin(), fetchers.end()));
  for (auto it = m.begin(); it != m.end(); ++it) {
    if (it->rfind("Received:", 0) == 0) {
      EXPECT_GT(it, waiting) << *it;
    }
  }
  return fetched;
}

// Numbers 1..n each once; every section as `expect` builds it for its link and number.
template <class Expect>
void CheckSections(const std::string& out, const std::set<std::string>& links, Expect expect) {
  std::string problem;
  auto sections = PostSections(out, &problem);
  EXPECT_EQ(problem, "");
  std::set<long> numbers;
  std::set<std::string> seen;
  for (const auto& [link, s] : sections) {
    numbers.insert(s.number);
    seen.insert(link);
    EXPECT_EQ(s.text, expect(link, s.number));
  }
  EXPECT_EQ(seen, links);
  EXPECT_EQ(numbers.size(), links.size());
  if (!numbers.empty()) {
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), static_cast<long>(links.size()));
  }
}

std::string IdOf(const std::string& link) {
  std::string id = link.substr(link.rfind('/') + 1);
  return id.substr(0, id.find('?'));
}

TEST(Run, TypicalRunPrintsTheGalleryOfNVideoPosts) {
  struct Case {
    const char* label;
    std::vector<std::string> options;
    std::string count;
    bool direct;
  } cases[] = {
      {"three through the proxy", {}, "3", false},
      {"one", {}, "1", false},
      {"all 24, gzip", {"--gzip"}, "24", false},
      {"links straight to 127.0.0.1", {"--direct"}, "5", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SampleSite site(c.options);
    const std::string base = c.direct ? site.Direct() : kSiteHost;
    Outcome o = site.RunTool(c.count);
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> m = LogMessages(o.err);
    std::set<std::string> links = CheckRunLog(m, std::stol(c.count), 24);
    for (const auto& l : links) EXPECT_EQ(l.rfind(base + "/video/", 0), 0u) << l;
    CheckSections(o.out, links, [&](const std::string& link, long n) {
      std::string id = IdOf(link);
      return Section(link, n, Escaped(VideoTitle(id)), Escaped(VideoFile(base, id)),
                     Escaped(Thumb(base, id)));
    });
    // One post and one embed page per worker, and no listing page.
    std::vector<SiteRequest> reqs = site.Requests();
    EXPECT_EQ(reqs.size(), 1 + 2 * links.size());
    for (const auto& r : reqs) EXPECT_EQ(r.target.find("/embed/") != std::string::npos ||
                                             r.target.find("/video/") != std::string::npos ||
                                             r.target == kSiteHost + "/",
                                         true) << r.target;
  }
}

struct KindCase {
  std::string entry;        // front page entry
  std::string title;        // raw
  std::string imageLink;    // raw; "" for the post's own link
  std::string thumbnail;    // raw
};

TEST(Run, EachKindOfPostAndItsLogLine) {
  const std::string b = kSiteHost;
  std::vector<KindCase> cases = {
      {"video/1", VideoTitle("1"), VideoFile(b, "1"), Thumb(b, "1")},
      {"pictures/2", "Album 2 & more", "", Thumb(b, "2")},
      {"video/4?v=noembed", VideoTitle("4"), "", Thumb(b, "4")},
      {"video/5?v=nokey", VideoTitle("5"), "", Thumb(b, "5")},
      {"video/6?v=nodesc", "", VideoFile(b, "6"), Thumb(b, "6")},
      {"video/7?v=noimage", VideoTitle("7"), VideoFile(b, "7"), ""},
      {"video/8?v=nocontent", "", VideoFile(b, "8"), ""},
      {"video/9?v=twodesc", "First 9", VideoFile(b, "9"), Thumb(b, "9")},
      {"video/10?v=upper", VideoTitle("10"), VideoFile(b, "10"), Thumb(b, "10")},
      {"video/11?v=gone", "", "", ""},
      {"redirect/video/12", VideoTitle("12"), VideoFile(b, "12"), Thumb(b, "12")},
      {"pictures/13", "Album 13 & more", "", Thumb(b, "13")},
  };
  std::string front;
  std::map<std::string, KindCase> byLink;
  for (const auto& c : cases) {
    front += (front.empty() ? "" : ",") + c.entry;
    byLink[b + "/" + c.entry] = c;
  }
  SampleSite site({"--front", front});
  Outcome o = site.RunTool(std::to_string(cases.size()));
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::string> m = LogMessages(o.err);
  std::set<std::string> links = CheckRunLog(m, cases.size(), cases.size());
  EXPECT_EQ(Count(m, "Pictures not implemented yet"), 2);
  EXPECT_EQ(Count(m, "embed_video_url Not found in page"), 2);  // noembed, gone
  CheckSections(o.out, links, [&](const std::string& link, long n) {
    const KindCase& c = byLink.at(link);
    return Section(link, n, Escaped(c.title), c.imageLink.empty() ? link : Escaped(c.imageLink),
                   Escaped(c.thumbnail));
  });
}

TEST(Run, PostOfNeitherKindIsFramedAndKeepsItsLinksToItself) {
  SampleSite site({"--front", "channel/3"});
  Outcome o = site.RunTool("1");
  ASSERT_EQ(o.status, 0) << o.err;
  CheckRunLog(LogMessages(o.err), 1, 1);
  const std::string link = kSiteHost + "/channel/3";
  EXPECT_EQ(o.out, Prefix() + FrontSection() + Prefix() +
                       Section(link, 1, "Channel 3", link, Escaped(Thumb(kSiteHost, "3"))) +
                       Footer() + Footer() + "\n");
  // Its listing links are gathered but never fetched.
  for (const auto& r : site.Requests()) EXPECT_EQ(r.target.find("/video/"), std::string::npos);
}

TEST(Run, EscapedLinkIsFetchedAtTheAddressItStandsFor) {
  struct Case {
    std::string entry;   // the front page's entry, as the site's markup holds it
    std::string link;    // as held: log, gallery
    std::string target;  // as the site sees it
  } cases[] = {
      {"video/20?a=1&b=2", kSiteHost + "/video/20?a=1&amp;b=2", kSiteHost + "/video/20?a=1&b=2"},
      // A blank cannot stand in a request line: it goes out as browsers send it.
      {"video/20?from=front page", kSiteHost + "/video/20?from=front page",
       kSiteHost + "/video/20?from=front%20page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    SampleSite site({"--front", c.entry});
    Outcome o = site.RunTool("1");
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> m = LogMessages(o.err);
    EXPECT_EQ(CheckRunLog(m, 1, 1), std::set<std::string>{c.link});
    EXPECT_EQ(o.out, Prefix() + FrontSection() +
                         Section(c.link, 1, Escaped(VideoTitle("20")),
                                 Escaped(VideoFile(kSiteHost, "20")), Escaped(Thumb(kSiteHost, "20"))) +
                         Footer() + "\n");
    std::vector<SiteRequest> reqs = site.Requests();
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].target, c.target);
  }
}

TEST(Run, ReaderThatQuitEarlyChangesNothing) {
  // As `quorvane 3 | head -c 0`: the failed write is ignored, the run ends as usual.
  SampleSite site;
  Outcome o = site.RunTool("3", 1);
  EXPECT_EQ(o.status, 0) << o.err;
  CheckRunLog(LogMessages(o.err), 3, 24);

  // The log's reader gone: the gallery still comes whole.
  o = site.RunTool("3", 2);
  EXPECT_EQ(o.status, 0);
  std::string problem;
  EXPECT_EQ(PostSections(o.out, &problem).size(), 3u);
  EXPECT_EQ(problem, "");
}

TEST(Run, VideoAddressThatIsNoWebAddressIsNotLinked) {
  SampleSite site({"--front", "video/21?v=jsvideo"});
  Outcome o = site.RunTool("1");
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string link = kSiteHost + "/video/21?v=jsvideo";
  EXPECT_EQ(o.out, Prefix() + FrontSection() +
                       Section(link, 1, Escaped(VideoTitle("21")), link,
                               Escaped(Thumb(kSiteHost, "21"))) +
                       Footer() + "\n");
  EXPECT_EQ(o.out.find("javascript"), std::string::npos);
}

// Runs `posts` posts on the site with `options`; returns the most requests the site
// had in flight at once.
int MostInFlight(int posts, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"--per-page", std::to_string(posts)};
  args.insert(args.end(), options.begin(), options.end());
  SampleSite site(args);
  Outcome o = site.RunTool(std::to_string(posts));
  EXPECT_EQ(o.status, 0) << o.err;
  CheckRunLog(LogMessages(o.err), posts, posts);
  int most = 0;
  for (const auto& r : site.Requests()) most = std::max(most, r.inflight);
  return most;
}

// The site answers no post until all N are asked for at once; a tool that asks for
// fewer at a time is let through after a minute, and fails here. Each task holds only
// its fetch, so 1,000 posts are in flight on a few threads.
TEST(Run, PostsHeldBackByTheSiteAreAllInFlightAtOnce) {
  struct Case {
    int posts;
    std::string listing_pages;
  } cases[] = {{20, "3"}, {1000, "42"}};
  for (const auto& c : cases) {
    EXPECT_EQ(MostInFlight(c.posts, {"--hold-posts", std::to_string(c.posts), "--hold-seconds", "60",
                                     "--listing-pages", c.listing_pages}),
              c.posts);
  }
}

}  // namespace
