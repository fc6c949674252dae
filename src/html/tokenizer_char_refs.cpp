// The character reference states, 13.2.5.72 to 13.2.5.80; the replacement table
// is 13.5 Named character references. The temporary buffer of these states always
// holds the input from the '&' to the current position, so flushing it copies a
// slice of the input.
#include "html/char_ref.h"
#include "html/tokenizer.h"
#include "html/tokenizer_chars.h"
#include "html/utf8.h"

namespace qv::html {

using namespace tokenizer_chars;
using S = Tokenizer::State;

bool Tokenizer::InAttributeValue() const {
  return return_state_ == S::AttributeValueDoubleQuoted ||
         return_state_ == S::AttributeValueSingleQuoted ||
         return_state_ == S::AttributeValueUnquoted;
}

void Tokenizer::FlushConsumedAsReference(std::string_view chars) {
  if (InAttributeValue()) {
    AppendToAttributeValue(chars);
  } else {
    EmitChars(chars);
  }
}

void Tokenizer::FlushReferenceSource() {
  if (InAttributeValue()) {
    AppendToAttributeValue(in_.substr(ref_start_, pos_ - ref_start_));
  } else {
    EmitInput(ref_start_, pos_);
  }
}

// 13.2.5.72 Character reference state
void Tokenizer::CharacterReference() {
  ref_start_ = pos_ - 1;  // the '&' that led here
  int c = Consume();
  if (IsAlnum(c)) {
    Reconsume(S::NamedCharacterReference);
  } else if (c == '#') {
    state_ = S::NumericCharacterReference;
  } else {
    Reconsume(return_state_);
    FlushReferenceSource();
  }
}

// 13.2.5.73 Named character reference state
void Tokenizer::NamedCharacterReference() {
  NamedRefMatch match = MatchNamedReference(in_.substr(pos_));
  if (match.length == 0) {
    FlushReferenceSource();
    state_ = S::AmbiguousAmpersand;
    return;
  }
  pos_ += match.length;
  state_ = return_state_;
  // For historical reasons, "&amp=" or "&ampx" in an attribute value stays as
  // written.
  if (InAttributeValue() && !match.ends_with_semicolon && pos_ < in_.size() &&
      (in_[pos_] == '=' || IsAlnum(static_cast<unsigned char>(in_[pos_])))) {
    FlushReferenceSource();
    return;
  }
  FlushConsumedAsReference(match.replacement);
}

// 13.2.5.74 Ambiguous ampersand state
void Tokenizer::AmbiguousAmpersand() {
  size_t start = pos_;
  while (pos_ < in_.size() && IsAlnum(static_cast<unsigned char>(in_[pos_]))) ++pos_;
  if (InAttributeValue()) {
    AppendToAttributeValue(in_.substr(start, pos_ - start));
  } else {
    EmitInput(start, pos_);
  }
  // ';' here is a parse error, and like anything else goes back to the return state.
  state_ = return_state_;
}

// 13.2.5.75 Numeric character reference state
void Tokenizer::NumericCharacterReference() {
  ref_code_ = 0;
  int c = Consume();
  if (c == 'x' || c == 'X') {
    state_ = S::HexadecimalCharacterReferenceStart;
  } else {
    Reconsume(S::DecimalCharacterReferenceStart);
  }
}

// 13.2.5.76 Hexadecimal character reference start state
void Tokenizer::HexadecimalCharacterReferenceStart() {
  if (IsHexDigit(Consume())) {
    Reconsume(S::HexadecimalCharacterReference);
  } else {
    Reconsume(return_state_);
    FlushReferenceSource();
  }
}

// 13.2.5.77 Decimal character reference start state
void Tokenizer::DecimalCharacterReferenceStart() {
  if (IsDigit(Consume())) {
    Reconsume(S::DecimalCharacterReference);
  } else {
    Reconsume(return_state_);
    FlushReferenceSource();
  }
}

namespace {
constexpr uint32_t kOutOfRange = 0x110000;
}

// The digits of a numeric reference (13.2.5.78, 13.2.5.79), up to a ';' (consumed)
// or anything else (left for the end state).
void Tokenizer::ReferenceDigits(uint32_t base) {
  for (;;) {
    int c = Consume();
    bool digit = base == 16 ? IsHexDigit(c) : IsDigit(c);
    if (digit) {
      ref_code_ = ref_code_ * base + static_cast<uint32_t>(HexValue(c));
      if (ref_code_ > kOutOfRange) ref_code_ = kOutOfRange;
    } else if (c == ';') {
      state_ = S::NumericCharacterReferenceEnd;
      return;
    } else {
      Reconsume(S::NumericCharacterReferenceEnd);
      return;
    }
  }
}

// 13.2.5.78 Hexadecimal character reference state
void Tokenizer::HexadecimalCharacterReference() { ReferenceDigits(16); }

// 13.2.5.79 Decimal character reference state
void Tokenizer::DecimalCharacterReference() { ReferenceDigits(10); }

// 13.2.5.80 Numeric character reference end state
void Tokenizer::NumericCharacterReferenceEnd() {
  std::string utf8;  // at most four bytes: no allocation
  AppendUtf8(utf8, NumericReferenceCodePoint(ref_code_));
  FlushConsumedAsReference(utf8);
  state_ = return_state_;
}

}  // namespace qv::html
