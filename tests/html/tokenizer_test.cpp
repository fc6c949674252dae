// The tokenizer against the shared conformance suite: every test, in every initial
// state it names, compared token for token (parse errors are not reported).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "html/json_reader.h"
#include "html/token_recorder.h"
#include "html/tokenizer.h"

namespace qv::html {
namespace {

namespace fs = std::filesystem;
using test::Json;
using test::RecordedToken;

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string QuoteOrNull(bool present, std::string_view s) { return present ? Quote(s) : "null"; }

std::string Tag(std::string_view kind, std::string_view name,
                std::vector<std::pair<std::string, std::string>> attrs, bool self_closing) {
  std::sort(attrs.begin(), attrs.end());
  std::string out = std::string(kind) + " " + Quote(name);
  for (const auto& [k, v] : attrs) out += " " + Quote(k) + "=" + Quote(v);
  if (self_closing) out += " /";
  return out;
}

// One line per token, in a form both sides are brought to.
std::vector<std::string> Describe(const std::vector<RecordedToken>& tokens) {
  std::vector<std::string> out;
  for (const RecordedToken& t : tokens) {
    switch (t.type) {
      case TokenType::Doctype:
        out.push_back("DOCTYPE " + QuoteOrNull(!t.name.empty(), t.name) + " " +
                      QuoteOrNull(t.has_public_id, t.public_id) + " " +
                      QuoteOrNull(t.has_system_id, t.system_id) +
                      (t.force_quirks ? " quirks" : ""));
        break;
      case TokenType::StartTag: {
        // The suite follows the standard, which drops a repeated attribute; we
        // keep every one, so compare the first of each name.
        std::vector<std::pair<std::string, std::string>> first;
        for (const auto& a : t.attributes) {
          bool seen = std::any_of(first.begin(), first.end(),
                                  [&](const auto& f) { return f.first == a.first; });
          if (!seen) first.push_back(a);
        }
        out.push_back(Tag("StartTag", t.name, first, t.self_closing));
        break;
      }
      case TokenType::EndTag:
        out.push_back("EndTag " + Quote(t.name));
        break;
      case TokenType::Comment:
        out.push_back("Comment " + Quote(t.data));
        break;
      case TokenType::Character:
        out.push_back("Character " + Quote(t.data));
        break;
      case TokenType::EndOfFile:
        break;
    }
  }
  return out;
}

struct Expected {
  std::vector<std::string> lines;
  bool lone_surrogate = false;
  bool malformed = false;
};

// Expected tokens as lines, unescaping once more for doubleEscaped tests.
Expected ReadExpected(const Json& output, bool double_escaped) {
  Expected e;
  auto unescape = [&](const std::string& s) {
    return double_escaped ? test::UnescapeUnicode(s, e.lone_surrogate) : s;
  };
  auto str = [&](const Json& j) {
    if (j.lone_surrogate) e.lone_surrogate = true;
    return unescape(j.string);
  };
  std::string pending_chars;
  bool has_chars = false;
  auto flush = [&] {
    if (has_chars) e.lines.push_back("Character " + Quote(pending_chars));
    pending_chars.clear();
    has_chars = false;
  };
  for (const Json& tok : output.array) {
    if (tok.kind != Json::Kind::Array || tok.array.empty()) {
      e.malformed = true;
      continue;
    }
    const std::string& kind = tok.array[0].string;
    const auto& a = tok.array;
    if (kind == "Character" && a.size() == 2) {
      pending_chars += str(a[1]);
      has_chars = true;
      continue;
    }
    flush();
    if (kind == "DOCTYPE" && a.size() == 5) {
      auto opt = [&](const Json& j) {
        return j.kind == Json::Kind::Null ? std::string("null") : Quote(str(j));
      };
      e.lines.push_back("DOCTYPE " + opt(a[1]) + " " + opt(a[2]) + " " + opt(a[3]) +
                        (a[4].boolean ? "" : " quirks"));
    } else if (kind == "StartTag" && a.size() >= 3) {
      std::vector<std::pair<std::string, std::string>> attrs;
      for (const auto& [k, v] : a[2].object) attrs.emplace_back(unescape(k), str(v));
      e.lines.push_back(Tag("StartTag", str(a[1]), attrs, a.size() > 3 && a[3].boolean));
    } else if (kind == "EndTag" && a.size() >= 2) {
      e.lines.push_back("EndTag " + Quote(str(a[1])));
    } else if (kind == "Comment" && a.size() == 2) {
      e.lines.push_back("Comment " + Quote(str(a[1])));
    } else {
      e.malformed = true;
    }
  }
  flush();
  return e;
}

std::optional<Tokenizer::State> InitialState(std::string_view name) {
  static const std::map<std::string_view, Tokenizer::State> kStates = {
      {"Data state", Tokenizer::State::Data},
      {"PLAINTEXT state", Tokenizer::State::PLAINTEXT},
      {"RCDATA state", Tokenizer::State::RCDATA},
      {"RAWTEXT state", Tokenizer::State::RAWTEXT},
      {"Script data state", Tokenizer::State::ScriptData},
      {"CDATA section state", Tokenizer::State::CDATASection},
  };
  auto it = kStates.find(name);
  if (it == kStates.end()) return std::nullopt;
  return it->second;
}

struct Tally {
  int passed = 0;
  int failed = 0;
  std::map<std::string, int> skipped;  // by reason
  std::vector<std::string> failures;

  void Skip(const std::string& reason, int n = 1) { skipped[reason] += n; }
  int Skipped() const {
    int n = 0;
    for (const auto& [reason, count] : skipped) n += count;
    return n;
  }
};

void RunCase(const std::string& where, const Json& test, Tally& tally) {
  const Json* input = test.Find("input");
  const Json* output = test.Find("output");
  const Json* states = test.Find("initialStates");
  const Json* last = test.Find("lastStartTag");
  const Json* de = test.Find("doubleEscaped");
  bool double_escaped = de && de->boolean;
  std::vector<std::string> state_names = {"Data state"};
  if (states) {
    state_names.clear();
    for (const Json& s : states->array) state_names.push_back(s.string);
  }
  int runs = static_cast<int>(state_names.size());
  if (!input || !output) {
    tally.failed += runs;
    tally.failures.push_back(where + ": no input or output");
    return;
  }
  bool lone = input->lone_surrogate;
  std::string text = double_escaped ? test::UnescapeUnicode(input->string, lone) : input->string;
  Expected expected = ReadExpected(*output, double_escaped);
  if (lone || expected.lone_surrogate) {
    tally.Skip("lone surrogates are not bytes of valid UTF-8", runs);
    return;
  }
  for (const std::string& state_name : state_names) {
    auto state = InitialState(state_name);
    if (!state || expected.malformed) {
      ++tally.failed;
      tally.failures.push_back(where + " [" + state_name + "]: unreadable test");
      continue;
    }
    test::TokenRecorder sink;
    Tokenizer tokenizer(text, sink);
    tokenizer.SwitchTo(*state);
    if (last) tokenizer.SetLastStartTag(last->string);
    tokenizer.Run();
    std::vector<std::string> got = Describe(sink.tokens);
    if (got == expected.lines) {
      ++tally.passed;
      continue;
    }
    ++tally.failed;
    std::string report = where + " [" + state_name + "] input " + Quote(text) + "\n  expected:";
    for (const std::string& l : expected.lines) report += "\n    " + l;
    report += "\n  got:";
    for (const std::string& l : got) report += "\n    " + l;
    tally.failures.push_back(report);
  }
}

TEST(TokenizerConformance, Html5libTokenizerSuite) {
  fs::path dir = fs::path(QV_SOURCE_DIR) / "tests" / "html" / "html5lib-tests" / "tokenizer";
  // The suite is part of the repository: its absence is a fault, not a skip.
  ASSERT_TRUE(fs::is_directory(dir)) << "no conformance suite at " << dir;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".test") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  Tally tally;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    std::optional<Json> root = test::JsonParser(buf.str()).Parse();
    ASSERT_TRUE(root.has_value()) << "cannot read " << file;
    const Json* tests = root->Find("tests");
    if (!tests) {
      // These expect the coercions of an XML infoset, which an HTML tree never makes.
      if (const Json* xml = root->Find("xmlViolationTests")) {
        tally.Skip("XML infoset coercion", static_cast<int>(xml->array.size()));
        continue;
      }
      ADD_FAILURE() << "no tests in " << file;
      continue;
    }
    for (size_t i = 0; i < tests->array.size(); ++i) {
      const Json& t = tests->array[i];
      const Json* desc = t.Find("description");
      std::string where = file.filename().string() + " #" + std::to_string(i) + " " +
                          (desc ? Quote(desc->string) : "");
      RunCase(where, t, tally);
    }
  }

  std::cout << "tokenizer conformance: " << tally.passed << " passed, " << tally.failed
            << " failed, " << tally.Skipped() << " skipped\n";
  for (const auto& [reason, count] : tally.skipped) {
    std::cout << "  skipped " << count << ": " << reason << "\n";
  }
  size_t shown = std::min<size_t>(tally.failures.size(), 30);
  for (size_t i = 0; i < shown; ++i) std::cout << tally.failures[i] << "\n";
  EXPECT_EQ(tally.failed, 0);
}

}  // namespace
}  // namespace qv::html
