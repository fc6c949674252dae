// Tokenizer throughput over the page corpus, and on adversarial inputs at two sizes
// each: the time per byte must not grow with the size (no quadratic paths).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html/tokenizer.h"

#ifndef QV_SHARED_DIR
#define QV_SHARED_DIR ""
#endif

namespace {

using qv::html::Token;
using qv::html::Tokenizer;

std::string SharedDir() {
  if (const char* env = std::getenv("QUORVANE_SHARED_DIR")) return env;
  return QV_SHARED_DIR;
}

const std::vector<std::string>& CorpusPages() {
  static const std::vector<std::string> pages = [] {
    std::vector<std::string> out;
    std::filesystem::path dir = std::filesystem::path(SharedDir()) / "corpus" / "pages";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      out.push_back(s.str());
    }
    return out;
  }();
  return pages;
}

// Counts tokens and touches their bytes, as a consumer would.
class CountingSink : public qv::html::TokenSink {
 public:
  void ProcessToken(const Token& t) override {
    ++tokens;
    bytes += t.data.size() + t.name.size() + t.attributes.size();
  }
  bool AdjustedCurrentNodeIsForeign() const override { return false; }
  size_t tokens = 0;
  size_t bytes = 0;
};

void BM_TokenizeCorpus(benchmark::State& state) {
  const auto& pages = CorpusPages();
  if (pages.empty()) {
    state.SkipWithError("no corpus under QUORVANE_SHARED_DIR");
    return;
  }
  size_t total = 0;
  for (const auto& p : pages) total += p.size();
  for (auto _ : state) {
    CountingSink sink;
    for (const auto& p : pages) {
      Tokenizer tokenizer(p, sink);
      tokenizer.Run();
    }
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_TokenizeCorpus)->Unit(benchmark::kMillisecond);

std::string Repeat(std::string_view unit, size_t bytes) {
  std::string s;
  s.reserve(bytes + unit.size());
  while (s.size() < bytes) s.append(unit);
  return s;
}

// Each shape is tokenized at 64 KiB and 1 MiB; bytes per second should match.
enum Shape {
  kAmpersands,       // &&&&...
  kUnterminatedRefs, // &amp&amp... (legacy names without ';')
  kAttributes,       // <a x=1 x=1 ... one tag
  kHugeTagName,      // <aaaa...
  kLessThans,        // <<<<...
  kEndTagNamesInRcdata,  // </titl</titl... in RCDATA
  kNestedComments,   // <!--<!--<!--...
  kAttributeRefs,    // <a v="&amp&amp..."
};

std::string Make(Shape shape, size_t n) {
  switch (shape) {
    case kAmpersands: return Repeat("&", n);
    case kUnterminatedRefs: return Repeat("&amp", n);
    case kAttributes: return "<a" + Repeat(" x=1", n) + ">";
    case kHugeTagName: return "<" + Repeat("a", n);
    case kLessThans: return Repeat("<", n);
    case kEndTagNamesInRcdata: return Repeat("</titl", n);
    case kNestedComments: return "<!--" + Repeat("<!--", n);
    case kAttributeRefs: return "<a v=\"" + Repeat("&amp", n) + "\">";
  }
  return {};
}

void BM_Adversarial(benchmark::State& state) {
  auto shape = static_cast<Shape>(state.range(0));
  std::string input = Make(shape, static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    CountingSink sink;
    Tokenizer tokenizer(input, sink);
    if (shape == kEndTagNamesInRcdata) {
      tokenizer.SwitchTo(Tokenizer::State::RCDATA);
      tokenizer.SetLastStartTag("title");
    }
    tokenizer.Run();
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_Adversarial)
    ->ArgsProduct({{kAmpersands, kUnterminatedRefs, kAttributes, kHugeTagName, kLessThans,
                    kEndTagNamesInRcdata, kNestedComments, kAttributeRefs},
                   {1 << 16, 1 << 20}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
