// The tokenizer on arbitrary bytes, starting in each text state and with CDATA
// allowed or not: nothing may crash, and every token keeps the properties the tree
// builder relies on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "html/tokenizer.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool HasAsciiUpper(std::string_view s) {
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

class CheckingSink : public qv::html::TokenSink {
 public:
  explicit CheckingSink(bool foreign) : foreign_(foreign) {}
  void ProcessToken(const qv::html::Token& t) override {
    using qv::html::TokenType;
    Check(!ended);  // nothing after the end of file
    switch (t.type) {
      case TokenType::StartTag:
      case TokenType::EndTag:
        Check(!t.name.empty() && !HasAsciiUpper(t.name));
        for (const auto& a : t.attributes) Check(!HasAsciiUpper(a.name));
        Check(t.type == TokenType::StartTag || t.attributes.empty());
        break;
      case TokenType::Character:
        Check(!t.data.empty());  // a CR may come from "&#13;"
        break;
      case TokenType::Doctype:
        Check(!HasAsciiUpper(t.name));
        break;
      case TokenType::Comment:
        Check(t.data.find('\r') == std::string_view::npos);
        break;
      case TokenType::EndOfFile:
        ended = true;
        break;
    }
  }
  bool AdjustedCurrentNodeIsForeign() const override { return foreign_; }
  bool ended = false;

 private:
  bool foreign_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using State = qv::html::Tokenizer::State;
  static constexpr State kStarts[] = {State::Data, State::RCDATA, State::RAWTEXT,
                                      State::ScriptData, State::PLAINTEXT};
  if (size == 0) return 0;
  // The first byte picks the start state and whether CDATA sections open.
  uint8_t mode = data[0];
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckingSink sink((mode & 0x80) != 0);
  qv::html::Tokenizer tokenizer(in, sink);
  tokenizer.SwitchTo(kStarts[(mode & 0x7F) % 5]);
  tokenizer.SetLastStartTag("script");
  tokenizer.Run();
  Check(sink.ended);
  return 0;
}
