// Prints the tree the parser builds for a file (or standard input) in the
// conformance suite's format; --count FILE... prints the total node count of
// parsing each file in turn, so that parsing can be timed from outside.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "html/dump.h"
#include "html/parser.h"

namespace {

// Arguments are sorted into options and file names first, so an option may stand before or after
// the files it governs. Each input is then read whole into memory and parsed from there. Counting
// takes one or more files and prints a single sum, while dumping takes at most one and falls back
// to standard input. Exit status 2 means a usage answer, 1 a failed read or write.
bool ReadAll(std::istream& in, std::string& out) {
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = std::move(buffer).str();
  return !in.bad();
}

bool ReadFile(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  return ReadAll(in, out);
}

int Usage() {
  std::fprintf(stderr, "usage: html5-dump [--script-off] [FILE]\n"
                       "       html5-dump [--script-off] --count FILE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qv::html::ParseOptions options;
  bool count = false;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    // Anything that matches no option is taken as a file name, a misspelt option included.
    if (std::strcmp(argv[i], "--script-off") == 0) options.scripting = false;
    else if (std::strcmp(argv[i], "--count") == 0) count = true;
    else if (std::strcmp(argv[i], "--help") == 0) return Usage();
    else files.push_back(argv[i]);
  }
  if (count) {
    if (files.empty()) return Usage();
    size_t total = 0;
    std::string text;
    // Each tree is freed before the next file is read. A file named twice is parsed and counted
    // twice: trees of 5 and 7 nodes print 12.
    for (const char* f : files) {
      if (!ReadFile(f, text)) {
        std::fprintf(stderr, "html5-dump: cannot read %s: %s\n", f, std::strerror(errno));
        return 1;
      }
      qv::html::Document doc = qv::html::Parse(text, options);
      total += qv::html::CountNodes(doc.root());
    }
    std::printf("%zu\n", total);
    return 0;
  }
  if (files.size() > 1) return Usage();
  std::string text;
  if (files.empty()) {
    // Must come before the first read from standard input.
    std::ios::sync_with_stdio(false);
    if (!ReadAll(std::cin, text)) {
      std::fprintf(stderr, "html5-dump: cannot read standard input\n");
      return 1;
    }
  } else if (!ReadFile(files[0], text)) {
    std::fprintf(stderr, "html5-dump: cannot read %s: %s\n", files[0], std::strerror(errno));
    return 1;
  }
  qv::html::Document doc = qv::html::Parse(text, options);
  std::string out = qv::html::DumpTree(doc.root());
  // Written by length, so a zero byte in the dump does not cut it short.
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Output may still sit in the buffer, so flushing here lets a late write failure reach the exit
  // status.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
