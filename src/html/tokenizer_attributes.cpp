// The attribute states and the self-closing start tag state: 13.2.5.32 to
// 13.2.5.40. A repeated attribute name is kept: every occurrence becomes its own
// attribute, in source order.
#include "html/tokenizer.h"
#include "html/tokenizer_chars.h"

namespace qv::html {

using namespace tokenizer_chars;
using S = Tokenizer::State;


// 13.2.5.32 Before attribute name state
void Tokenizer::BeforeAttributeName() {
  for (;;) {
    int c = Consume();
    if (IsWhitespace(c)) continue;
    if (c == '/' || c == '>' || c == kEof) {
      Reconsume(S::AfterAttributeName);
    } else if (c == '=') {
      StartAttribute();
      AppendToAttributeName("=");
      state_ = S::AttributeName;
    } else {
      StartAttribute();
      Reconsume(S::AttributeName);
    }
    return;
  }
}

// 13.2.5.33 Attribute name state
void Tokenizer::AttributeName() {
  for (;;) {
    size_t start = pos_;
    while (pos_ < in_.size() && !(kRunEnds[static_cast<uint8_t>(in_[pos_])] & kEndsAttributeName)) {
      ++pos_;
    }
    AppendToAttributeName(in_.substr(start, pos_ - start));
    int c = Consume();
    if (IsWhitespace(c) || c == '/' || c == '>' || c == kEof) {
      Reconsume(S::AfterAttributeName);
      return;
    }
    if (c == '=') {
      state_ = S::BeforeAttributeValue;
      return;
    }
    if (c == '\0') {
      AppendToAttributeName(kReplacementCharacter);
    } else {
      char lower = ToLower(c);
      AppendToAttributeName({&lower, 1});
    }
  }
}

// 13.2.5.34 After attribute name state
void Tokenizer::AfterAttributeName() {
  for (;;) {
    int c = Consume();
    if (IsWhitespace(c)) continue;
    switch (c) {
      case '/':
        state_ = S::SelfClosingStartTag;
        return;
      case '=':
        state_ = S::BeforeAttributeValue;
        return;
      case '>':
        state_ = S::Data;
        EmitTag();
        return;
      case kEof:
        EmitEof();
        return;
      default:
        StartAttribute();
        Reconsume(S::AttributeName);
        return;
    }
  }
}

// 13.2.5.35 Before attribute value state
void Tokenizer::BeforeAttributeValue() {
  for (;;) {
    int c = Consume();
    if (IsWhitespace(c)) continue;
    switch (c) {
      case '"':
        state_ = S::AttributeValueDoubleQuoted;
        return;
      case '\'':
        state_ = S::AttributeValueSingleQuoted;
        return;
      case '>':
        state_ = S::Data;
        EmitTag();
        return;
      default:
        Reconsume(S::AttributeValueUnquoted);
        return;
    }
  }
}

// The two quoted attribute value states (13.2.5.36, 13.2.5.37) differ only in
// their quote.
void Tokenizer::QuotedAttributeValue(char quote, State self) {
  for (;;) {
    size_t end = RunEnd(quote, '&', '\0');
    AppendToAttributeValue(in_.substr(pos_, end - pos_));
    pos_ = end;
    int c = Consume();
    if (c == quote) {
      state_ = S::AfterAttributeValueQuoted;
      return;
    }
    switch (c) {
      case '&':
        return_state_ = self;
        state_ = S::CharacterReference;
        return;
      case '\0':
        AppendToAttributeValue(kReplacementCharacter);
        break;
      case kEof:
        EmitEof();
        return;
    }
  }
}

// 13.2.5.36 Attribute value (double-quoted) state
void Tokenizer::AttributeValueDoubleQuoted() {
  QuotedAttributeValue('"', S::AttributeValueDoubleQuoted);
}

// 13.2.5.37 Attribute value (single-quoted) state
void Tokenizer::AttributeValueSingleQuoted() {
  QuotedAttributeValue('\'', S::AttributeValueSingleQuoted);
}

// 13.2.5.38 Attribute value (unquoted) state
void Tokenizer::AttributeValueUnquoted() {
  for (;;) {
    size_t start = pos_;
    while (pos_ < in_.size() &&
           !(kRunEnds[static_cast<uint8_t>(in_[pos_])] & kEndsUnquotedValue)) {
      ++pos_;
    }
    AppendToAttributeValue(in_.substr(start, pos_ - start));
    int c = Consume();
    if (IsWhitespace(c)) {
      state_ = S::BeforeAttributeName;
      return;
    }
    switch (c) {
      case '&':
        return_state_ = S::AttributeValueUnquoted;
        state_ = S::CharacterReference;
        return;
      case '>':
        state_ = S::Data;
        EmitTag();
        return;
      case '\0':
        AppendToAttributeValue(kReplacementCharacter);
        break;
      case kEof:
        EmitEof();
        return;
    }
  }
}

// 13.2.5.39 After attribute value (quoted) state
void Tokenizer::AfterAttributeValueQuoted() {
  int c = Consume();
  if (IsWhitespace(c)) {
    state_ = S::BeforeAttributeName;
  } else if (c == '/') {
    state_ = S::SelfClosingStartTag;
  } else if (c == '>') {
    state_ = S::Data;
    EmitTag();
  } else if (c == kEof) {
    EmitEof();
  } else {
    Reconsume(S::BeforeAttributeName);
  }
}

// 13.2.5.40 Self-closing start tag state
void Tokenizer::SelfClosingStartTag() {
  int c = Consume();
  if (c == '>') {
    self_closing_ = true;
    state_ = S::Data;
    EmitTag();
  } else if (c == kEof) {
    EmitEof();
  } else {
    Reconsume(S::BeforeAttributeName);
  }
}

}  // namespace qv::html
