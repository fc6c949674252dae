#include "html/parser.h"

#include <algorithm>

#include "html/tokenizer.h"
#include "html/tree_builder.h"

namespace qv::html {
namespace {

class Control final : public TokenizerControl {
 public:
  explicit Control(Tokenizer& tokenizer) : tokenizer_(tokenizer) {}
  void SwitchTo(TextState state, std::string_view tag) override {
    switch (state) {
      case TextState::RCDATA: tokenizer_.SwitchTo(Tokenizer::State::RCDATA); break;
      case TextState::RAWTEXT: tokenizer_.SwitchTo(Tokenizer::State::RAWTEXT); break;
      case TextState::ScriptData: tokenizer_.SwitchTo(Tokenizer::State::ScriptData); break;
      case TextState::PLAINTEXT: tokenizer_.SwitchTo(Tokenizer::State::PLAINTEXT); break;
    }
    tokenizer_.SetLastStartTag(tag);
  }

 private:
  Tokenizer& tokenizer_;
};

}  // namespace

Document Parse(std::string_view input, ParseOptions options) {
  Document doc;
  // A tree takes two to three times its page; blocks of a sixteenth of a page
  // leave little unused at the end.
  doc.arena().SetBlockSize(std::clamp<size_t>(input.size() / 16, 16 * 1024, 4 * 1024 * 1024));
  TreeBuilder builder(doc, options, input.size());
  Tokenizer tokenizer(input, builder);
  Control control(tokenizer);
  builder.SetTokenizer(&control);
  tokenizer.Run();
  return doc;
}

}  // namespace qv::html
