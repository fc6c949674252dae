// Tokenizer throughput over the page corpus, and on adversarial inputs at two sizes
// each: the time per byte must not grow with the size (no quadratic paths).
#include <benchmark/benchmark.h>

#include <string>

#include "corpus.h"
#include "html/tokenizer.h"

namespace {

using qv::html::Token;
using qv::html::Tokenizer;
using qvbench::CorpusPages;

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
    state.SkipWithError(qvbench::NoCorpus().c_str());
    return;
  }
  for (auto _ : state) {
    CountingSink sink;
    for (const auto& p : pages) {
      Tokenizer tokenizer(p.text, sink);
      tokenizer.Run();
    }
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * qvbench::CorpusBytes()));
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

// Appends rather than `literal + string`, which trips a false -Wrestrict in g++ 12.
std::string Wrap(std::string_view before, std::string body, std::string_view after = {}) {
  std::string s(before);
  s += body;
  s += after;
  return s;
}

std::string Make(Shape shape, size_t n) {
  switch (shape) {
    case kAmpersands: return Repeat("&", n);
    case kUnterminatedRefs: return Repeat("&amp", n);
    case kAttributes: return Wrap("<a", Repeat(" x=1", n), ">");
    case kHugeTagName: return Wrap("<", Repeat("a", n));
    case kLessThans: return Repeat("<", n);
    case kEndTagNamesInRcdata: return Repeat("</titl", n);
    case kNestedComments: return Wrap("<!--", Repeat("<!--", n));
    case kAttributeRefs: return Wrap("<a v=\"", Repeat("&amp", n), "\">");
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
