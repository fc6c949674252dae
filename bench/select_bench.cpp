// Selector matching over the corpus, and link gathering over a large listing, each
// against parsing the same pages: each should cost at most a quarter of the parse.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../tests/support/numbered.h"
#include "corpus.h"
#include "css/selector.h"
#include "html/parser.h"
#include "page/page.h"

namespace {

using qv::css::Selector;
using qvbench::CorpusPages;

Selector Compiled(const char* text) {
  auto s = Selector::Compile(text);
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error().message.c_str());
    std::exit(1);
  }
  return std::move(s).value();
}

void ParseCorpus(benchmark::State& state) {
  const auto& pages = CorpusPages();
  if (pages.empty()) return state.SkipWithError(qvbench::NoCorpus().c_str());
  for (auto _ : state)
    for (const auto& p : pages) benchmark::DoNotOptimize(qv::html::Parse(p.text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * qvbench::CorpusBytes()));
}

// The four selectors the tool runs on a page.
void SelectCorpus(benchmark::State& state) {
  const auto& pages = CorpusPages();
  if (pages.empty()) return state.SkipWithError(qvbench::NoCorpus().c_str());
  std::vector<qv::html::Document> docs;
  for (const auto& p : pages) docs.push_back(qv::html::Parse(p.text));
  const Selector items = Compiled(".Timestream-item a");
  const Selector metas[] = {Compiled("meta[name=\"description\"]"),
                            Compiled("meta[property=\"og:image\"]"),
                            Compiled("meta[name=\"embed_video_url\"]")};
  for (auto _ : state) {
    for (const auto& d : docs) {
      benchmark::DoNotOptimize(items.MatchAll(d.root()));
      for (const auto& m : metas) benchmark::DoNotOptimize(m.MatchFirst(d.root()));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * qvbench::CorpusBytes()));
}

// A listing page in the site's shape, with 1,000 entries of two links each.
const std::string& ListingPage() {
  static const std::string page = [] {
    std::string s = "<!DOCTYPE html><html><head><title>Listing</title></head><body><div id=\"list\">";
    for (int i = 0; i < 1000; ++i) {
      std::string n = std::to_string(i);
      s += "<div class=\"Timestream-item video\"><a class=\"thumb\" href=\"/video/" + n +
           "/title-" + n + "?ref=list&amp;p=1\"><img src=\"https://img.example/" + n +
           ".jpg\" alt=\"Title " + n + "\"><span class=\"dur\">12:34</span></a>"
           "<div class=\"info\"><a href=\"/video/" + n + "/title-" + n + "\">Title " + n +
           " &amp; more</a><span class=\"views\">1,234 views</span></div></div>\n";
    }
    s += "</div></body></html>";
    return s;
  }();
  return page;
}

void ParseListing(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qv::html::Parse(ListingPage()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ListingPage().size()));
}

void GetItemsListing(benchmark::State& state) {
  std::unique_ptr<qv::page::Page> record =
      qv::page::PageOfText({}, std::make_shared<const std::string>(ListingPage()));
  qv::page::Page& page = *record;
  page.Dom();  // parsed here, outside the timing
  for (auto _ : state) {
    state.PauseTiming();  // a fresh map, as on a new record; freeing it is not the call's
    qv::page::LinkMap old;
    old.swap(page.Hrefs);
    old.clear();
    state.ResumeTiming();
    benchmark::DoNotOptimize(page.GetItems().size());
  }
  if (page.Hrefs.size() != 2000) state.SkipWithError("unexpected number of links");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ListingPage().size()));
}

// A listing item whose link carries n attributes and is reopened in n paragraphs: n
// copies of one element, all sharing its attributes, each tested for the item's class.
std::string ReopenedListing(size_t n) {
  return "<div class=\"Timestream-item\"><p><a href=\"/video/1\"" +
         qvtest::Numbered(" data-#=x", n) + "></p>" + qvtest::Numbered("<p>x</p>", n) + "</div>";
}

void SelectReopenedListing(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  qv::html::Document doc = qv::html::Parse(ReopenedListing(n));
  const Selector items = Compiled(".Timestream-item a");
  size_t found = 0;
  for (auto _ : state) {
    found = items.MatchAll(doc.root()).size();
    benchmark::DoNotOptimize(found);
  }
  if (found != n + 1) state.SkipWithError("unexpected number of matches");
}

BENCHMARK(ParseCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(SelectCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseListing)->Unit(benchmark::kMillisecond);
BENCHMARK(GetItemsListing)->Unit(benchmark::kMillisecond);
BENCHMARK(SelectReopenedListing)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // CPU time: the machine may be busy with other work while this runs. With
    // repetitions, the median stands for the benchmark.
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
        times[r.run_name.str()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

void PrintRatio(const RatioReporter& r, const char* part, const char* whole) {
  auto p = r.times.find(part), w = r.times.find(whole);
  if (p == r.times.end() || w == r.times.end() || w->second <= 0) return;
  double ratio = p->second / w->second;
  std::printf("%s / %s = %.3f (target at most 0.25: %s)\n", part, whole, ratio,
              ratio <= 0.25 ? "met" : "missed");
}

// Time at 2n over time at n: linear work doubles.
void PrintDoubling(const RatioReporter& r, const char* two, const char* one) {
  auto t = r.times.find(two), o = r.times.find(one);
  if (t == r.times.end() || o == r.times.end() || o->second <= 0) return;
  double ratio = t->second / o->second;
  std::printf("%s / %s = %.2f (target at most 2.3: %s)\n", two, one, ratio,
              ratio <= 2.3 ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "SelectCorpus", "ParseCorpus");
  PrintRatio(reporter, "GetItemsListing", "ParseListing");
  PrintDoubling(reporter, "SelectReopenedListing/8000", "SelectReopenedListing/4000");
  benchmark::Shutdown();
  return 0;
}
