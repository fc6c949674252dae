#pragma once
// The shared page corpus, read once per benchmark program.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef QV_SHARED_DIR
#define QV_SHARED_DIR ""
#endif

namespace qvbench {

// QUORVANE_SHARED_DIR in the environment overrides the folder the build names.
inline std::string SharedDir() {
  if (const char* env = std::getenv("QUORVANE_SHARED_DIR")) return env;
  return QV_SHARED_DIR;
}

inline std::filesystem::path CorpusDir() {
  return std::filesystem::path(SharedDir()) / "corpus" / "pages";
}

// What a benchmark over the corpus says when the corpus (kept outside the
// repository) is absent.
inline std::string NoCorpus() { return "skipped: no page corpus at " + CorpusDir().string(); }

struct CorpusPage {
  std::string name;  // the file name
  std::string text;
};

// Every page of corpus/pages, whole, in name order; empty when the folder is absent.
inline const std::vector<CorpusPage>& CorpusPages() {
  static const std::vector<CorpusPage> pages = [] {
    std::vector<CorpusPage> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(CorpusDir(), ec)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      out.push_back({e.path().filename().string(), std::move(s).str()});
    }
    std::sort(out.begin(), out.end(),
              [](const CorpusPage& a, const CorpusPage& b) { return a.name < b.name; });
    return out;
  }();
  return pages;
}

inline size_t CorpusBytes() {
  size_t n = 0;
  for (const CorpusPage& p : CorpusPages()) n += p.text.size();
  return n;
}

}  // namespace qvbench
