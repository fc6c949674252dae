// Parser speed and memory: throughput over the page corpus against gumbo in the
// same run, the arena's size for the largest page against the page's size, and
// adversarial inputs (markup that makes a naive tree builder quadratic) at two sizes
// each, parsed in a child process for its peak memory, to show time and memory grow
// linearly.
#include <gumbo.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "html/dump.h"
#include "html/parser.h"

#include "../tests/support/numbered.h"
#include "corpus.h"

namespace {

using qvbench::CorpusBytes;
using qvbench::CorpusPage;
using qvbench::CorpusPages;
using qvtest::Numbered;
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

struct Adversarial {
  const char* name;
  size_t n;
  std::function<std::string(size_t n)> page;
  size_t large_n = 0;  // the n of a page of up to 2 MB, for --large
};

struct PageCost {
  size_t bytes = 0;
  double seconds = 0;     // median of three parses
  size_t arena = 0;       // the tree's arena
  long peak_rss_kib = 0;  // the whole child process's
};

// Builds and parses the page in a child process, so that its peak RSS is the page's.
bool MeasureInChild(const Adversarial& a, size_t n, PageCost& cost) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    std::string page = a.page(n);
    PageCost c;
    c.bytes = page.size();
    c.seconds = MedianOf(3, [&] { c.arena = qv::html::Parse(page).BytesReserved(); });
    bool written = write(fds[1], &c, sizeof c) == static_cast<ssize_t>(sizeof c);
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  bool read_ok = read(fds[0], &cost, sizeof cost) == static_cast<ssize_t>(sizeof cost);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !read_ok || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return false;
  }
  cost.peak_rss_kib = usage.ru_maxrss;
  return true;
}

// Each page at n and 2n, in a child process each; run before the corpus is loaded so
// that the children start small. The target: well under a second, and peak memory
// under 100 MB plus 20 times the page's size.
bool AdversarialTable(bool large) {
  const Adversarial inputs[] = {
      {"<body aN=x> repeated", 20000, [](size_t n) { return Numbered("<body a#=x>", n); }},
      {"<html aN=x> repeated", 20000, [](size_t n) { return Numbered("<html a#=x>", n); }},
      {"foster text, comments", 40000,
       [](size_t n) { return "<table>" + Numbered("x<!---->", n); }},
      {"after-head text, metas", 40000,
       [](size_t n) { return "<head></head>" + Numbered(" <meta>", n); }},
      {"n <b aN> reopened n times", 4000,
       [](size_t n) {
         return "<div>" + Numbered("<b a#>", n) + "</div>" + Numbered("<p>x</p>", n);
       }},
      {"5 <b>.. reopened n times", 50000,
       [](size_t n) { return "<b><i><u><s><em>" + Numbered("<p>x", n); }},
      {"nested <div>", 500000, [](size_t n) { return Numbered("<div>", n) + "x"; }},
      {"unclosed <b>", 50000, [](size_t n) { return Numbered("<b>", n) + "x"; }},
      {"unclosed <b aN>", 50000, [](size_t n) { return Numbered("<b a#>", n) + "x"; }},
      {"nested tables", 5000, [](size_t n) { return Numbered("<table><tr><td>", n) + "x"; }},
      {"attributes on one tag", 100000,
       [](size_t n) { return "<div" + Numbered(" a#=x", n) + ">"; }},
      {"foster-parented <b>", 40000,
       [](size_t n) { return "<table>" + Numbered("<b>x</b>", n); }},
      {"</a> after n <div>", 10000,
       [](size_t n) { return "<a>" + Numbered("<div>", n) + Numbered("</a>", n); }},
      {"<a>x<p>y</a> misnested", 20000, [](size_t n) { return Numbered("<a>x<p>y</a>z", n); }},
      {"<b><p></b> misnested", 20000, [](size_t n) { return Numbered("<b>x<p>y</b>z", n); }},
      // n attributes on one formatting element that is then copied n times: every copy
      // must share the attributes, not walk them.
      {"<b n attrs> reopened n", 5000,
       [](size_t n) { return "<p><b" + Numbered(" a#=x", n) + "></p>" + Numbered("<p>x</p>", n); },
       100000},
      // Text reopens the element, then </b> runs the adoption agency's eight rounds,
      // each copying it: nine copies a repeat.
      {"<b n attrs> adopted 8n", 2000,
       [](size_t n) {
         return "<b" + Numbered(" a#=x", n) + ">" +
                Numbered("x<div><div><div><div><div><div><div><div><div></b>"
                         "</div></div></div></div></div></div></div></div></div>", n);
       },
       17000},
      {"<b n attrs> Noah's Ark x8", 2000,
       [](size_t n) { return Numbered("<b" + Numbered(" a#=x", n) + ">", 8) + "x"; }, 28000},
  };
  if (large) {
    // One page of up to 2 MB for each input that has one: target under half a second.
    bool all_ok = true;
    std::printf("Adversarial inputs of up to 2 MB (median of 3 parses in a child)\n");
    std::printf("  %-26s %7s %8s %8s %8s %6s\n", "input", "n", "KB", "ms", "RSS MiB", "target");
    for (const Adversarial& a : inputs) {
      if (a.large_n == 0) continue;
      PageCost c;
      bool ok = MeasureInChild(a, a.large_n, c) && c.bytes <= 2000000 && c.seconds < 0.5;
      all_ok = all_ok && ok;
      std::printf("  %-26s %7zu %8.1f %8.1f %8.1f %6s\n", a.name, a.large_n,
                  static_cast<double>(c.bytes) / 1e3, c.seconds * 1e3,
                  static_cast<double>(c.peak_rss_kib) / 1024, ok ? "met" : "MISSED");
    }
    return all_ok;
  }
  std::printf("Adversarial inputs (each parsed in a child: median of 3 parses, the child's peak "
              "RSS, arena / page; at n and 2n, linear growth doubles the time)\n");
  std::printf("  %-26s %7s %8s %8s %8s %6s %9s %8s %6s %6s\n", "input", "n", "KB", "ms",
              "RSS MiB", "arena", "2n KB", "2n ms", "ratio", "target");
  bool all_ok = true;
  for (const Adversarial& a : inputs) {
    PageCost one, two;
    if (!MeasureInChild(a, a.n, one) || !MeasureInChild(a, 2 * a.n, two)) {
      std::printf("  %-26s failed\n", a.name);
      all_ok = false;
      continue;
    }
    bool ok = true;
    for (const PageCost& c : {one, two}) {
      double limit_kib = (100e6 + 20.0 * static_cast<double>(c.bytes)) / 1024;
      ok = ok && c.seconds < 1.0 && static_cast<double>(c.peak_rss_kib) < limit_kib;
    }
    all_ok = all_ok && ok;
    std::printf("  %-26s %7zu %8.1f %8.1f %8.1f %5.1fx %9.1f %8.1f %6.2f %6s\n", a.name, a.n,
                static_cast<double>(one.bytes) / 1e3, one.seconds * 1e3,
                static_cast<double>(one.peak_rss_kib) / 1024,
                static_cast<double>(one.arena) / static_cast<double>(one.bytes),
                static_cast<double>(two.bytes) / 1e3, two.seconds * 1e3, two.seconds / one.seconds,
                ok ? "met" : "MISSED");
  }
  std::printf("\n");
  return all_ok;
}

}  // namespace

int main(int argc, char** argv) {
  // --large: only the attribute-heavy inputs, each at up to 2 MB.
  if (argc > 1 && std::string_view(argv[1]) == "--large") return AdversarialTable(true) ? 0 : 1;
  bool adversarial_ok = AdversarialTable(false);
  const std::vector<CorpusPage>& pages = CorpusPages();
  if (pages.empty()) {
    std::printf("parse_bench: %s\n", qvbench::NoCorpus().c_str());
    return adversarial_ok ? 0 : 1;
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

  return sink == 0 || !adversarial_ok ? 1 : 0;
}
