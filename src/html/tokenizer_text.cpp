// The text states (data, RCDATA, RAWTEXT, script data, PLAINTEXT, CDATA) and the
// tag-open and tag-name states that they lead to.
#include "html/tokenizer.h"
#include "html/tokenizer_chars.h"

namespace qv::html {

using namespace tokenizer_chars;
using S = Tokenizer::State;

// The five text states differ in which of '<', '&' and U+0000 end a run of text,
// and where '<' leads; a run never ends at a byte its state treats as text.
void Tokenizer::Text(State self, State less_than, char a, char b, char c) {
  size_t end = RunEnd(a, b, c);
  EmitInput(pos_, end);
  pos_ = end;
  switch (Consume()) {
    case '<':
      state_ = less_than;
      return;
    case '&':
      return_state_ = self;
      state_ = S::CharacterReference;
      return;
    case '\0':
      EmitReplacementCharacter();
      return;
    case kEof:
      EmitEof();
      return;
  }
}

// U+0000 is text in the data state, and replaced in the others.
void Tokenizer::Data() { Text(S::Data, S::TagOpen, '<', '&', '<'); }
void Tokenizer::RCDATA() { Text(S::RCDATA, S::RCDATALessThanSign, '<', '&', '\0'); }
void Tokenizer::RAWTEXT() { Text(S::RAWTEXT, S::RAWTEXTLessThanSign, '<', '\0', '\0'); }
void Tokenizer::ScriptData() { Text(S::ScriptData, S::ScriptDataLessThanSign, '<', '\0', '\0'); }
void Tokenizer::PLAINTEXT() { Text(S::PLAINTEXT, S::PLAINTEXT, '\0', '\0', '\0'); }

void Tokenizer::TagOpen() {
  int c = Consume();
  if (c == '!') {
    state_ = S::MarkupDeclarationOpen;
  } else if (c == '/') {
    state_ = S::EndTagOpen;
  } else if (IsAlpha(c)) {
    StartTag(TokenType::StartTag);
    Reconsume(S::TagName);
  } else if (c == '?') {
    comment_.clear();
    Reconsume(S::BogusComment);
  } else {
    // Emit the '<'; at the end of input the data state then emits the end.
    Reconsume(S::Data);
    EmitInput(pos_ - 1, pos_);
  }
}

void Tokenizer::EndTagOpen() {
  int c = Consume();
  if (IsAlpha(c)) {
    StartTag(TokenType::EndTag);
    Reconsume(S::TagName);
  } else if (c == '>') {
    state_ = S::Data;
  } else if (c == kEof) {
    Reconsume(S::Data);
    EmitInput(pos_ - 2, pos_);  // "</"
  } else {
    comment_.clear();
    Reconsume(S::BogusComment);
  }
}

void Tokenizer::TagName() {
  for (;;) {
    size_t start = pos_;
    while (pos_ < in_.size() && !(kRunEnds[static_cast<uint8_t>(in_[pos_])] & kEndsTagName)) ++pos_;
    tag_name_.append(in_, start, pos_ - start);
    int c = Consume();
    if (IsWhitespace(c)) {
      state_ = S::BeforeAttributeName;
      return;
    }
    switch (c) {
      case '/':
        state_ = S::SelfClosingStartTag;
        return;
      case '>':
        state_ = S::Data;
        EmitTag();
        return;
      case '\0':
        tag_name_ += kReplacementCharacter;
        break;
      case kEof:
        EmitEof();
        return;
      default:
        tag_name_ += ToLower(c);
    }
  }
}

// --- The "less-than sign", "end tag open" and "end tag name" states of RCDATA,
// RAWTEXT and script data share one shape each.

void Tokenizer::LessThanSignInText(State text, State end_tag_open) {
  if (Consume() == '/') {
    temp_.clear();
    state_ = end_tag_open;
  } else {
    Reconsume(text);
    EmitInput(pos_ - 1, pos_);  // "<"
  }
}

void Tokenizer::EndTagOpenInText(State text, State end_tag_name) {
  if (IsAlpha(Consume())) {
    StartTag(TokenType::EndTag);
    Reconsume(end_tag_name);
  } else {
    Reconsume(text);
    EmitInput(pos_ - 2, pos_);  // "</"
  }
}

void Tokenizer::EndTagNameInText(State text) {
  int c = Consume();
  if (IsAppropriateEndTag()) {
    if (IsWhitespace(c)) {
      state_ = S::BeforeAttributeName;
      return;
    }
    if (c == '/') {
      state_ = S::SelfClosingStartTag;
      return;
    }
    if (c == '>') {
      state_ = S::Data;
      EmitTag();
      return;
    }
  }
  if (IsAlpha(c)) {
    tag_name_ += ToLower(c);
    temp_ += static_cast<char>(c);
    return;
  }
  // Not an end tag after all: "</", then the temporary buffer, as text.
  Reconsume(text);
  EmitInput(pos_ - 2 - temp_.size(), pos_);
}

void Tokenizer::RCDATALessThanSign() { LessThanSignInText(S::RCDATA, S::RCDATAEndTagOpen); }
void Tokenizer::RCDATAEndTagOpen() { EndTagOpenInText(S::RCDATA, S::RCDATAEndTagName); }
void Tokenizer::RCDATAEndTagName() { EndTagNameInText(S::RCDATA); }
void Tokenizer::RAWTEXTLessThanSign() { LessThanSignInText(S::RAWTEXT, S::RAWTEXTEndTagOpen); }
void Tokenizer::RAWTEXTEndTagOpen() { EndTagOpenInText(S::RAWTEXT, S::RAWTEXTEndTagName); }
void Tokenizer::RAWTEXTEndTagName() { EndTagNameInText(S::RAWTEXT); }

// --- Script data and its escapes ---

void Tokenizer::ScriptDataLessThanSign() {
  int c = Consume();
  if (c == '/') {
    temp_.clear();
    state_ = S::ScriptDataEndTagOpen;
  } else if (c == '!') {
    state_ = S::ScriptDataEscapeStart;
    EmitInput(pos_ - 2, pos_);  // "<!"
  } else {
    Reconsume(S::ScriptData);
    EmitInput(pos_ - 1, pos_);  // "<"
  }
}

void Tokenizer::ScriptDataEndTagOpen() { EndTagOpenInText(S::ScriptData, S::ScriptDataEndTagName); }
void Tokenizer::ScriptDataEndTagName() { EndTagNameInText(S::ScriptData); }

void Tokenizer::ScriptDataEscapeStart() {
  if (Consume() == '-') {
    state_ = S::ScriptDataEscapeStartDash;
    EmitCurrent();
  } else {
    Reconsume(S::ScriptData);
  }
}

void Tokenizer::ScriptDataEscapeStartDash() {
  if (Consume() == '-') {
    state_ = S::ScriptDataEscapedDashDash;
    EmitCurrent();
  } else {
    Reconsume(S::ScriptData);
  }
}

// Escaped and double-escaped script data share their text, dash and dash-dash
// shapes; only the double-escaped ones emit the '<' at once.
void Tokenizer::EscapedText(State dash, State less_than, bool emit_less_than) {
  size_t end = RunEnd('-', '<', '\0');
  EmitInput(pos_, end);
  pos_ = end;
  switch (Consume()) {
    case '-':
      state_ = dash;
      EmitCurrent();
      return;
    case '<':
      state_ = less_than;
      if (emit_less_than) EmitCurrent();
      return;
    case '\0':
      EmitReplacementCharacter();
      return;
    case kEof:
      EmitEof();
      return;
  }
}

// The dash and dash-dash states: a further '-' leads to (or stays in) `dash_dash`,
// the one state where '>' ends the escape.
void Tokenizer::EscapedDash(State text, State dash_dash, State less_than, bool emit_less_than) {
  int c = Consume();
  switch (c) {
    case '-':
      state_ = dash_dash;
      EmitCurrent();
      return;
    case '<':
      state_ = less_than;
      if (emit_less_than) EmitCurrent();
      return;
    case '>':
      if (state_ == dash_dash) {
        state_ = S::ScriptData;
        EmitCurrent();
        return;
      }
      break;
    case '\0':
      state_ = text;
      EmitReplacementCharacter();
      return;
    case kEof:
      EmitEof();
      return;
  }
  state_ = text;
  EmitCurrent();
}

void Tokenizer::ScriptDataEscaped() {
  EscapedText(S::ScriptDataEscapedDash, S::ScriptDataEscapedLessThanSign, false);
}

void Tokenizer::ScriptDataEscapedDash() {
  EscapedDash(S::ScriptDataEscaped, S::ScriptDataEscapedDashDash,
              S::ScriptDataEscapedLessThanSign, false);
}

void Tokenizer::ScriptDataEscapedDashDash() {
  EscapedDash(S::ScriptDataEscaped, S::ScriptDataEscapedDashDash,
              S::ScriptDataEscapedLessThanSign, false);
}

void Tokenizer::ScriptDataEscapedLessThanSign() {
  int c = Consume();
  if (c == '/') {
    temp_.clear();
    state_ = S::ScriptDataEscapedEndTagOpen;
  } else if (IsAlpha(c)) {
    temp_.clear();
    Reconsume(S::ScriptDataDoubleEscapeStart);
    EmitInput(pos_ - 1, pos_);  // "<"
  } else {
    Reconsume(S::ScriptDataEscaped);
    EmitInput(pos_ - 1, pos_);  // "<"
  }
}

void Tokenizer::ScriptDataEscapedEndTagOpen() {
  EndTagOpenInText(S::ScriptDataEscaped, S::ScriptDataEscapedEndTagName);
}
void Tokenizer::ScriptDataEscapedEndTagName() { EndTagNameInText(S::ScriptDataEscaped); }

// The double escape start and end states differ only in where they lead.
void Tokenizer::DoubleEscapeBoundary(State if_script, State otherwise) {
  int c = Consume();
  if (IsWhitespace(c) || c == '/' || c == '>') {
    state_ = temp_ == "script" ? if_script : otherwise;
    EmitCurrent();
  } else if (IsAlpha(c)) {
    temp_ += ToLower(c);
    EmitCurrent();
  } else {
    Reconsume(otherwise);
  }
}

void Tokenizer::ScriptDataDoubleEscapeStart() {
  DoubleEscapeBoundary(S::ScriptDataDoubleEscaped, S::ScriptDataEscaped);
}

void Tokenizer::ScriptDataDoubleEscaped() {
  EscapedText(S::ScriptDataDoubleEscapedDash, S::ScriptDataDoubleEscapedLessThanSign, true);
}

void Tokenizer::ScriptDataDoubleEscapedDash() {
  EscapedDash(S::ScriptDataDoubleEscaped, S::ScriptDataDoubleEscapedDashDash,
              S::ScriptDataDoubleEscapedLessThanSign, true);
}

void Tokenizer::ScriptDataDoubleEscapedDashDash() {
  EscapedDash(S::ScriptDataDoubleEscaped, S::ScriptDataDoubleEscapedDashDash,
              S::ScriptDataDoubleEscapedLessThanSign, true);
}

void Tokenizer::ScriptDataDoubleEscapedLessThanSign() {
  if (Consume() == '/') {
    temp_.clear();
    state_ = S::ScriptDataDoubleEscapeEnd;
    EmitCurrent();
  } else {
    Reconsume(S::ScriptDataDoubleEscaped);
  }
}

void Tokenizer::ScriptDataDoubleEscapeEnd() {
  DoubleEscapeBoundary(S::ScriptDataEscaped, S::ScriptDataDoubleEscaped);
}

// --- CDATA sections (foreign content only) ---

void Tokenizer::CDATASection() {
  size_t end = RunEnd(']', ']', ']');
  EmitInput(pos_, end);
  pos_ = end;
  switch (Consume()) {
    case ']':
      state_ = S::CDATASectionBracket;
      return;
    case kEof:
      EmitEof();
      return;
  }
}

void Tokenizer::CDATASectionBracket() {
  if (Consume() == ']') {
    state_ = S::CDATASectionEnd;
  } else {
    Reconsume(S::CDATASection);
    EmitInput(pos_ - 1, pos_);  // "]"
  }
}

void Tokenizer::CDATASectionEnd() {
  int c = Consume();
  if (c == ']') {
    EmitInput(pos_ - 3, pos_ - 2);  // the first of the three, so the run stays a slice
  } else if (c == '>') {
    state_ = S::Data;
  } else {
    Reconsume(S::CDATASection);
    EmitInput(pos_ - 2, pos_);  // "]]"
  }
}

}  // namespace qv::html
