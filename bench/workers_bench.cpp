// The run's machinery without the network: fan-out and fan-in of N stand-in workers
// as tasks through the rendezvous channel, and the gallery of N records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "gallery/gallery.h"
#include "run/workers.h"

namespace {

// Maps each address to itself; the index makes every key distinct, so the map holds exactly n
// entries.
qv::page::LinkMap Links(int64_t n) {
  qv::page::LinkMap m;
  for (int64_t i = 0; i < n; ++i) {
    std::string l = "http://timestream.example/video/" + std::to_string(i);
    m[l] = l;
  }
  return m;
}

// The log goes to standard error; keep it out of the figures' output.
class QuietLog {
 public:
  // Duplicates the current standard error first, because dup2 then makes that descriptor number
  // refer to /dev/null and the destructor needs the original to put back.
  QuietLog() : saved_(dup(STDERR_FILENO)) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(null);
  }
  ~QuietLog() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// Takes url by value so that the coroutine's frame owns the text while Send is suspended; ch is
// only a reference and must outlive the coroutine.
qv::task::Detached SendAtOnce(std::string url, qv::run::Completions& ch) { co_await ch.Send(std::move(url)); }

void BM_FanOutFanIn(benchmark::State& state) {
  const int64_t n = state.range(0);
  qv::page::LinkMap links = Links(n);
  // Declared outside the loop, so the redirection happens once, untimed, and lasts until the
  // function returns.
  QuietLog quiet;
  for (auto _ : state) {
    qv::run::FanOut posts(n, [](const std::string& url, qv::run::Completions& ch, qv::log::HeldLines&) {
      SendAtOnce(url, ch);
    });
    for (const auto& [link, same] : links) posts.Held(link);
    int64_t started = posts.FanIn();
    benchmark::DoNotOptimize(started);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
// Rates and times are based on wall-clock time instead of the main thread's CPU time.
BENCHMARK(BM_FanOutFanIn)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GalleryOfPosts(benchmark::State& state) {
  const int64_t n = state.range(0);
  qv::page::Page front;
  front.Url = qv::page::EscapedLink::FromAddress("http://timestream.example");
  for (int64_t i = 0; i < n; ++i) {
    auto p = std::make_unique<qv::page::Page>();
    p->Url = qv::page::EscapedLink::FromMarkup("http://timestream.example/video/" + std::to_string(i) + "?a=1&amp;b=2");
    p->Type = "video";
    // Quotes, an ampersand, angle brackets and an apostrophe put HTML's special characters in
    // every title.
    p->Title = "Clip " + std::to_string(i) + ": \"waves\" & <sand> it's";
    p->Thumbnail = "http://timestream.example/thumb/" + std::to_string(i) + ".png?w=16&h=9";
    p->VideoUri = "http://timestream.example/media/" + std::to_string(i) + ".mp4?q=hd&t=0";
    front.SubPages.Add(std::move(p));
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = qv::gallery::GetHTML(front, 0);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  // bytes already sums over all iterations, so unlike the item count it isn't multiplied by them.
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GalleryOfPosts)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
