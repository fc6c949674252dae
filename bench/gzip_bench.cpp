// Decoding gzip bodies: the one-shot decoder and the streaming one fed in the pieces
// the network delivers, against two floors: zlib inflating straight into a buffer of
// the right size, and growing a string of the text's size without decoding.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <string>

#include "corpus.h"
#include "pager/answer/gzip.h"

namespace {

// Real pages from the corpus, repeated up to `size` bytes; generated markup when the
// corpus is absent.
std::string Body(size_t size) {
  std::string pages;
  for (const auto& p : qvbench::CorpusPages()) pages += p.text;
  if (pages.empty()) {
    for (int i = 0; pages.size() < (1u << 20); ++i) pages += "<p class=\"item\">" + std::to_string(i * 7919 % 1000) + "</p>\n";
  }
  std::string out;
  out.reserve(size);
  while (out.size() < size) out.append(pages, 0, std::min(pages.size(), size - out.size()));
  return out;
}

std::string Gzip(const std::string& text) {
  z_stream s{};
  deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, text.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

struct Sample {
  std::string text, gz;
};

const Sample& SampleOf(size_t size) {
  static std::map<size_t, Sample> samples;
  auto it = samples.find(size);
  if (it == samples.end()) {
    std::string text = Body(size);
    std::string gz = Gzip(text);
    it = samples.emplace(size, Sample{std::move(text), std::move(gz)}).first;
  }
  return it->second;
}

void BM_GunzipAll(benchmark::State& state) {
  const Sample& s = SampleOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto text = qv::pager::GunzipAll(s.gz);
    if (!text || text->size() != s.text.size()) state.SkipWithError("wrong text");
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.text.size()));
}

void BM_StreamedIn16KiBPieces(benchmark::State& state) {
  const Sample& s = SampleOf(static_cast<size_t>(state.range(0)));
  std::string_view gz = s.gz;
  for (auto _ : state) {
    qv::pager::GzipDecoder decoder;
    std::string out;
    for (size_t i = 0; i < gz.size(); i += 16384) {
      if (decoder.Write(gz.substr(i, 16384), out)) state.SkipWithError("decode error");
    }
    if (decoder.Finish() || out.size() != s.text.size()) state.SkipWithError("wrong text");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.text.size()));
}

// The floor: zlib alone, output buffer allocated once outside the loop.
void BM_ZlibIntoSizedBuffer(benchmark::State& state) {
  const Sample& s = SampleOf(static_cast<size_t>(state.range(0)));
  std::string out(s.text.size(), '\0');
  for (auto _ : state) {
    z_stream z{};
    inflateInit2(&z, 16 + MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.gz.data()));
    z.avail_in = static_cast<uInt>(s.gz.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
    inflateEnd(&z);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.text.size()));
}

// The other floor: growing a string of the text's size by appending 64 KiB pieces,
// no decoding at all. Above glibc's largest mmap threshold (32 MiB) every run gets
// fresh pages, and their first touch dominates on some machines.
void BM_AppendOnly(benchmark::State& state) {
  const Sample& s = SampleOf(static_cast<size_t>(state.range(0)));
  std::string_view text = s.text;
  for (auto _ : state) {
    std::string out;
    for (size_t i = 0; i < text.size(); i += 65536) out.append(text.substr(i, 65536));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.text.size()));
}

}  // namespace

BENCHMARK(BM_GunzipAll)->Arg(1 << 20)->Arg(10 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamedIn16KiBPieces)->Arg(50 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibIntoSizedBuffer)->Arg(1 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendOnly)->Arg(1 << 20)->Arg(10 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
