// The conformance suite's tree-construction tests, run through Parse and DumpTree.
// Tests listed in known-deviations.txt must differ from the expected tree, and
// only by what the listed reason allows; every other test must match.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "html/dump.h"
#include "html/parser.h"

namespace qv::html {
namespace {

namespace fs = std::filesystem;

struct Case {
  std::string file;
  int index = 0;  // 1-based within the file
  std::string data;
  std::string expected;
  bool fragment = false;
  bool script_on = true;
  bool script_off = true;
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits a .dat file into its tests. A test starts at a "#data" line that opens
// the file or follows an empty line.
std::vector<Case> ReadCases(const fs::path& path) {
  std::string text = ReadFile(path);
  std::vector<size_t> starts;
  for (size_t p = 0; (p = text.find("#data\n", p)) != std::string::npos; p += 6) {
    if (p == 0 || (p >= 2 && text[p - 1] == '\n' && text[p - 2] == '\n')) starts.push_back(p);
  }
  std::vector<Case> cases;
  for (size_t i = 0; i < starts.size(); ++i) {
    size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    std::string chunk = text.substr(starts[i], end - starts[i]);
    Case c;
    c.file = path.filename().string();
    c.index = static_cast<int>(i) + 1;
    size_t errors = chunk.find("\n#errors\n");
    size_t document = chunk.find("\n#document\n");
    if (errors == std::string::npos || document == std::string::npos) continue;
    c.data = chunk.substr(6, errors - 6);
    std::string headers = chunk.substr(errors, document - errors + 1);
    c.fragment = headers.find("\n#document-fragment\n") != std::string::npos;
    if (headers.find("\n#script-off\n") != std::string::npos) c.script_on = false;
    if (headers.find("\n#script-on\n") != std::string::npos) c.script_off = false;
    c.expected = chunk.substr(document + 11);
    while (!c.expected.empty() && c.expected.back() == '\n') c.expected.pop_back();
    c.expected.push_back('\n');
    cases.push_back(std::move(c));
  }
  return cases;
}

// Keeps the first attribute of each name on every element: the tree the suite
// expects from a parser that drops repeated attributes.
void DropRepeatedAttributes(Document& doc) {
  std::vector<const Node*> todo{doc.root()};
  std::vector<NewAttribute> kept;
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    for (Node* c = n->first_child; c; c = c->next_sibling) {
      todo.push_back(c);
      kept.clear();
      for (const Attribute& a : c->attributes()) {
        bool seen = std::any_of(kept.begin(), kept.end(), [&](const NewAttribute& k) {
          return k.ns == a.ns_id() && k.key == a.key();
        });
        if (!seen) kept.push_back({a.ns_id(), a.key(), a.value()});
      }
      if (kept.size() != c->attributes().size()) doc.SetAttributes(c, kept);
    }
    if (n->template_contents()) todo.push_back(n->template_contents());
  }
}

struct Deviation {
  std::string reason;  // "repeated-attributes"
  bool seen = false;
};

// Lines "<file>:<index> <reason> <why...>"; "#" starts a comment.
std::map<std::string, Deviation> ReadDeviations(const fs::path& path) {
  std::map<std::string, Deviation> out;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string id, reason;
    fields >> id >> reason;
    out[id] = Deviation{reason};
  }
  return out;
}

TEST(TreeConstruction, ConformanceSuite) {
  fs::path dir = fs::path(QV_SOURCE_DIR) / "tests" / "html" / "html5lib-tests" / "tree-construction";
  // The suite is part of the repository: its absence is a fault, not a skip.
  ASSERT_TRUE(fs::is_directory(dir)) << "no conformance suite at " << dir;
  auto deviations =
      ReadDeviations(fs::path(QV_SOURCE_DIR) / "tests" / "html" / "known-deviations.txt");
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".dat") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  int passed = 0, failed = 0, skipped = 0, deviating = 0;
  for (const fs::path& file : files) {
    for (const Case& c : ReadCases(file)) {
      if (c.fragment) {
        ++skipped;
        continue;
      }
      std::string id = c.file + ":" + std::to_string(c.index);
      auto dev = deviations.find(id);
      for (bool scripting : {true, false}) {
        if (scripting ? !c.script_on : !c.script_off) continue;
        Document doc = Parse(c.data, ParseOptions{scripting});
        std::string got = DumpTree(doc.root());
        if (dev == deviations.end()) {
          if (got == c.expected) {
            ++passed;
          } else {
            ++failed;
            ADD_FAILURE() << id << (scripting ? " (scripting on)" : " (scripting off)")
                          << "\n#data\n" << c.data << "\n#expected\n" << c.expected
                          << "#got\n" << got;
          }
          continue;
        }
        dev->second.seen = true;
        ++deviating;
        EXPECT_NE(got, c.expected) << id << " is listed as a deviation but now passes";
        ASSERT_EQ(dev->second.reason, "repeated-attributes") << id << ": unknown reason";
        DropRepeatedAttributes(doc);
        EXPECT_EQ(DumpTree(doc.root()), c.expected)
            << id << " differs by more than its repeated attributes\n#data\n" << c.data;
      }
    }
  }
  for (const auto& [id, dev] : deviations) {
    EXPECT_TRUE(dev.seen) << id << " is listed in known-deviations.txt but was not run";
  }
  std::printf("%d passed, %d failed, %d skipped (%d listed deviations behaved as listed)\n",
              passed, failed, skipped, deviating);
}

}  // namespace
}  // namespace qv::html
