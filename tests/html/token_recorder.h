#pragma once
// A token sink for tokenizer tests: keeps copies of the tokens, with adjacent
// character tokens joined, and can act on each token (to switch the tokenizer's
// state, say) as a tree builder would.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "html/token.h"

namespace qv::test {

struct RecordedToken {
  html::TokenType type = html::TokenType::EndOfFile;
  std::string name;
  std::string data;
  std::vector<std::pair<std::string, std::string>> attributes;
  bool self_closing = false;
  bool force_quirks = false;
  bool has_public_id = false;
  bool has_system_id = false;
  std::string public_id;
  std::string system_id;
};

class TokenRecorder : public html::TokenSink {
 public:
  void ProcessToken(const html::Token& t) override {
    if (t.type == html::TokenType::Character) {
      ++character_tokens;
      if (!tokens.empty() && tokens.back().type == html::TokenType::Character) {
        tokens.back().data.append(t.data);
        if (on_token) on_token(t);
        return;
      }
    }
    RecordedToken r;
    r.type = t.type;
    r.name = t.name;
    r.data = t.data;
    for (const html::TokenAttribute& a : t.attributes) r.attributes.emplace_back(a.name, a.value);
    r.self_closing = t.self_closing;
    r.force_quirks = t.force_quirks;
    r.has_public_id = t.has_public_id;
    r.has_system_id = t.has_system_id;
    r.public_id = t.public_id;
    r.system_id = t.system_id;
    tokens.push_back(std::move(r));
    if (on_token) on_token(t);
  }
  bool AdjustedCurrentNodeIsForeign() const override { return foreign; }

  bool foreign = false;
  std::function<void(const html::Token&)> on_token;
  std::vector<RecordedToken> tokens;
  size_t character_tokens = 0;  // before joining
};

}  // namespace qv::test
