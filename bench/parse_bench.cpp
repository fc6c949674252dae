// Parser speed and memory: throughput over the page corpus against gumbo in the
// same run, the arena's size for the largest page against the page's size, and
// the adversarial inputs at two sizes each to show the time grows linearly.
#include <gumbo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "html/dump.h"
#include "html/parser.h"

#include "corpus.h"

namespace {

using qvbench::CorpusBytes;
using qvbench::CorpusPage;
using qvbench::CorpusPages;
using Clock = std::chrono::steady_clock;

// Best of `rounds` wall times of `fn`, in seconds.
double BestOf(int rounds, const std::function<void()>& fn) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// The adversarial inputs allocate tens of megabytes, and whether the allocator
// hands back warm pages varies from round to round: the median is steadier.
double MedianOf(int rounds, const std::function<void()>& fn) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    fn();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
  return times[rounds / 2];
}

size_t sink = 0;  // keeps results observable

void ParseAllOurs(const std::vector<CorpusPage>& pages) {
  for (const CorpusPage& p : pages) {
    qv::html::Document doc = qv::html::Parse(p.text);
    sink += doc.root()->first_child != nullptr;
  }
}

void ParseAllGumbo(const std::vector<CorpusPage>& pages) {
  for (const CorpusPage& p : pages) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, p.text.data(), p.text.size());
    sink += out->root != nullptr;
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
}

std::string Repeat(std::string_view unit, size_t n, std::string_view tail = "x") {
  std::string s;
  s.reserve(unit.size() * n + tail.size());
  for (size_t i = 0; i < n; ++i) s.append(unit);
  s.append(tail);
  return s;
}

}  // namespace

int main() {
  const std::vector<CorpusPage>& pages = CorpusPages();
  if (pages.empty()) {
    std::printf("parse_bench: %s\n", qvbench::NoCorpus().c_str());
    return 0;
  }
  double mb = static_cast<double>(CorpusBytes()) / 1e6;

  const int rounds = 5;
  ParseAllOurs(pages);  // warm up
  ParseAllGumbo(pages);
  double ours = BestOf(rounds, [&] { ParseAllOurs(pages); });
  double gumbo = BestOf(rounds, [&] { ParseAllGumbo(pages); });
  std::printf("Parse throughput: %zu pages, %.1f MB, best of %d rounds\n", pages.size(), mb, rounds);
  std::printf("  %-8s %10s %10s\n", "parser", "seconds", "MB/s");
  std::printf("  %-8s %10.4f %10.1f\n", "ours", ours, mb / ours);
  std::printf("  %-8s %10.4f %10.1f\n", "gumbo", gumbo, mb / gumbo);
  std::printf("  ratio    %.2fx (target: at least 8x)\n\n", gumbo / ours);

  const CorpusPage& largest = *std::max_element(
      pages.begin(), pages.end(),
      [](const CorpusPage& a, const CorpusPage& b) { return a.text.size() < b.text.size(); });
  {
    qv::html::Document doc = qv::html::Parse(largest.text);
    double ratio = static_cast<double>(doc.BytesReserved()) / static_cast<double>(largest.text.size());
    std::printf("Tree memory on the largest page (%s, %zu bytes, %zu nodes)\n", largest.name.c_str(),
                largest.text.size(), qv::html::CountNodes(doc.root()));
    std::printf("  arena reserved %zu bytes = %.2fx the page (target: at most 3x)\n",
                doc.BytesReserved(), ratio);
    // The fixed-size records alone, whatever the strings cost.
    size_t nodes = 0, attrs = 0;
    std::vector<const qv::html::Node*> todo{doc.root()};
    while (!todo.empty()) {
      const qv::html::Node* n = todo.back();
      todo.pop_back();
      ++nodes;
      attrs += n->attributes().size();
      for (const qv::html::Node* c = n->first_child; c; c = c->next_sibling) todo.push_back(c);
      if (n->template_contents()) todo.push_back(n->template_contents());
    }
    size_t records = nodes * sizeof(qv::html::Node) + attrs * sizeof(qv::html::Attribute);
    std::printf("  of which %zu nodes x %zu B + %zu attributes x %zu B = %zu bytes = %.2fx the page\n\n",
                nodes, sizeof(qv::html::Node), attrs, sizeof(qv::html::Attribute), records,
                static_cast<double>(records) / static_cast<double>(largest.text.size()));
  }

  struct Adversarial {
    const char* name;
    std::string_view unit;
    size_t small;
  };
  const Adversarial inputs[] = {
      {"nested <div>", "<div>", 500000},
      {"unclosed <b>", "<b>", 50000},
      {"nested tables", "<table><tr><td>", 5000},
  };
  std::printf("Adversarial inputs (median time at n and 2n; linear growth doubles it)\n");
  std::printf("  %-14s %9s %10s %9s %10s %7s\n", "input", "n", "ms", "2n", "ms", "ratio");
  for (const Adversarial& a : inputs) {
    std::string one = Repeat(a.unit, a.small), two = Repeat(a.unit, 2 * a.small);
    double t1 = MedianOf(5, [&] { sink += qv::html::CountNodes(qv::html::Parse(one).root()); });
    double t2 = MedianOf(5, [&] { sink += qv::html::CountNodes(qv::html::Parse(two).root()); });
    std::printf("  %-14s %9zu %10.1f %9zu %10.1f %7.2f\n", a.name, a.small, t1 * 1e3, 2 * a.small,
                t2 * 1e3, t2 / t1);
  }
  return sink == 0 ? 1 : 0;
}
