#pragma once
// The shared page corpus, read once per benchmark program.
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

// Every page of corpus/pages, whole; empty when the folder is absent.
inline const std::vector<std::string>& CorpusPages() {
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

}  // namespace qvbench
