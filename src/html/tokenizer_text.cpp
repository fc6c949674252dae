// The text states (data, RCDATA, RAWTEXT, script data, PLAINTEXT, CDATA) and the
// tag-open and tag-name states that they lead to: 13.2.5.1 to 13.2.5.31 and
// 13.2.5.69 to 13.2.5.71.
#include "html/tokenizer.h"
#include "html/tokenizer_chars.h"

namespace qv::html {

using namespace tokenizer_chars;
using S = Tokenizer::State;

// The five text states (13.2.5.1 to 13.2.5.5) differ in which of '<', '&' and
// U+0000 end a run of text, and where '<' leads; a run never ends at a byte its
// state treats as text. U+0000 is text in the data state, and replaced in the
// others. Repeating a stop byte ('<' for data) keeps RunEnd at three arguments.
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

// 13.2.5.1 Data state
void Tokenizer::Data() { Text(S::Data, S::TagOpen, '<', '&', '<'); }
// 13.2.5.2 RCDATA state
void Tokenizer::RCDATA() { Text(S::RCDATA, S::RCDATALessThanSign, '<', '&', '\0'); }
// 13.2.5.3 RAWTEXT state
void Tokenizer::RAWTEXT() { Text(S::RAWTEXT, S::RAWTEXTLessThanSign, '<', '\0', '\0'); }
// 13.2.5.4 Script data state
void Tokenizer::ScriptData() { Text(S::ScriptData, S::ScriptDataLessThanSign, '<', '\0', '\0'); }
// 13.2.5.5 PLAINTEXT state
void Tokenizer::PLAINTEXT() { Text(S::PLAINTEXT, S::PLAINTEXT, '\0', '\0', '\0'); }

// 13.2.5.6 Tag open state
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

// 13.2.5.7 End tag open state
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

// 13.2.5.8 Tag name state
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
// RAWTEXT and script data (13.2.5.9 to 13.2.5.17, 13.2.5.23 to 13.2.5.25) share
// one shape each.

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

// The temporary buffer holds the name's bytes as written, so on a mismatch the
// whole "</name" is re-emitted as one slice of the input.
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

// 13.2.5.9 RCDATA less-than sign state
void Tokenizer::RCDATALessThanSign() { LessThanSignInText(S::RCDATA, S::RCDATAEndTagOpen); }
// 13.2.5.10 RCDATA end tag open state
void Tokenizer::RCDATAEndTagOpen() { EndTagOpenInText(S::RCDATA, S::RCDATAEndTagName); }
// 13.2.5.11 RCDATA end tag name state
void Tokenizer::RCDATAEndTagName() { EndTagNameInText(S::RCDATA); }
// 13.2.5.12 RAWTEXT less-than sign state
void Tokenizer::RAWTEXTLessThanSign() { LessThanSignInText(S::RAWTEXT, S::RAWTEXTEndTagOpen); }
// 13.2.5.13 RAWTEXT end tag open state
void Tokenizer::RAWTEXTEndTagOpen() { EndTagOpenInText(S::RAWTEXT, S::RAWTEXTEndTagName); }
// 13.2.5.14 RAWTEXT end tag name state
void Tokenizer::RAWTEXTEndTagName() { EndTagNameInText(S::RAWTEXT); }

// --- Script data and its escapes ---

// 13.2.5.15 Script data less-than sign state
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

// 13.2.5.16 Script data end tag open state
void Tokenizer::ScriptDataEndTagOpen() { EndTagOpenInText(S::ScriptData, S::ScriptDataEndTagName); }
// 13.2.5.17 Script data end tag name state
void Tokenizer::ScriptDataEndTagName() { EndTagNameInText(S::ScriptData); }

// 13.2.5.18 Script data escape start state
void Tokenizer::ScriptDataEscapeStart() {
  if (Consume() == '-') {
    state_ = S::ScriptDataEscapeStartDash;
    EmitCurrent();
  } else {
    Reconsume(S::ScriptData);
  }
}

// 13.2.5.19 Script data escape start dash state
void Tokenizer::ScriptDataEscapeStartDash() {
  if (Consume() == '-') {
    state_ = S::ScriptDataEscapedDashDash;
    EmitCurrent();
  } else {
    Reconsume(S::ScriptData);
  }
}

// Escaped and double-escaped script data (13.2.5.20 to 13.2.5.22, 13.2.5.27 to
// 13.2.5.29) share their text, dash and dash-dash shapes; only the double-escaped
// ones emit the '<' at once.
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

// What the dash and dash-dash states of (double) escaped script data share: '<'
// may open a tag, and anything else is text again.
void Tokenizer::EscapedDashOther(int c, State text, State less_than, bool emit_less_than) {
  switch (c) {
    case '<':
      state_ = less_than;
      if (emit_less_than) EmitCurrent();
      return;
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

// The dash states: a second '-' leads to the dash-dash state; '>' is text.
void Tokenizer::EscapedDash(State text, State dash_dash, State less_than, bool emit_less_than) {
  int c = Consume();
  if (c == '-') {
    state_ = dash_dash;
    EmitCurrent();
    return;
  }
  EscapedDashOther(c, text, less_than, emit_less_than);
}

// The dash-dash states: further '-' stay, and '>' ends the escape ("-->").
void Tokenizer::EscapedDashDash(State text, State less_than, bool emit_less_than) {
  int c = Consume();
  if (c == '-') {
    EmitCurrent();
    return;
  }
  if (c == '>') {
    state_ = S::ScriptData;
    EmitCurrent();
    return;
  }
  EscapedDashOther(c, text, less_than, emit_less_than);
}

// 13.2.5.20 Script data escaped state
void Tokenizer::ScriptDataEscaped() {
  EscapedText(S::ScriptDataEscapedDash, S::ScriptDataEscapedLessThanSign, false);
}

// 13.2.5.21 Script data escaped dash state
void Tokenizer::ScriptDataEscapedDash() {
  EscapedDash(S::ScriptDataEscaped, S::ScriptDataEscapedDashDash,
              S::ScriptDataEscapedLessThanSign, false);
}

// 13.2.5.22 Script data escaped dash dash state
void Tokenizer::ScriptDataEscapedDashDash() {
  EscapedDashDash(S::ScriptDataEscaped, S::ScriptDataEscapedLessThanSign, false);
}

// 13.2.5.23 Script data escaped less-than sign state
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

// 13.2.5.24 Script data escaped end tag open state
void Tokenizer::ScriptDataEscapedEndTagOpen() {
  EndTagOpenInText(S::ScriptDataEscaped, S::ScriptDataEscapedEndTagName);
}
// 13.2.5.25 Script data escaped end tag name state
void Tokenizer::ScriptDataEscapedEndTagName() { EndTagNameInText(S::ScriptDataEscaped); }

// The double escape start and end states (13.2.5.26, 13.2.5.31) differ only in
// where they lead.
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

// 13.2.5.26 Script data double escape start state
void Tokenizer::ScriptDataDoubleEscapeStart() {
  DoubleEscapeBoundary(S::ScriptDataDoubleEscaped, S::ScriptDataEscaped);
}

// 13.2.5.27 Script data double escaped state
void Tokenizer::ScriptDataDoubleEscaped() {
  EscapedText(S::ScriptDataDoubleEscapedDash, S::ScriptDataDoubleEscapedLessThanSign, true);
}

// 13.2.5.28 Script data double escaped dash state
void Tokenizer::ScriptDataDoubleEscapedDash() {
  EscapedDash(S::ScriptDataDoubleEscaped, S::ScriptDataDoubleEscapedDashDash,
              S::ScriptDataDoubleEscapedLessThanSign, true);
}

// 13.2.5.29 Script data double escaped dash dash state
void Tokenizer::ScriptDataDoubleEscapedDashDash() {
  EscapedDashDash(S::ScriptDataDoubleEscaped, S::ScriptDataDoubleEscapedLessThanSign, true);
}

// 13.2.5.30 Script data double escaped less-than sign state
void Tokenizer::ScriptDataDoubleEscapedLessThanSign() {
  if (Consume() == '/') {
    temp_.clear();
    state_ = S::ScriptDataDoubleEscapeEnd;
    EmitCurrent();
  } else {
    Reconsume(S::ScriptDataDoubleEscaped);
  }
}

// 13.2.5.31 Script data double escape end state
void Tokenizer::ScriptDataDoubleEscapeEnd() {
  DoubleEscapeBoundary(S::ScriptDataEscaped, S::ScriptDataDoubleEscaped);
}

// --- CDATA sections (foreign content only) ---

// 13.2.5.69 CDATA section state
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

// 13.2.5.70 CDATA section bracket state
void Tokenizer::CDATASectionBracket() {
  if (Consume() == ']') {
    state_ = S::CDATASectionEnd;
  } else {
    Reconsume(S::CDATASection);
    EmitInput(pos_ - 1, pos_);  // "]"
  }
}

// 13.2.5.71 CDATA section end state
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
