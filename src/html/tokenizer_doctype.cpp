// The DOCTYPE states: 13.2.5.53 to 13.2.5.68.
#include "html/tokenizer.h"
#include "html/tokenizer_chars.h"

namespace qv::html {

using namespace tokenizer_chars;
using S = Tokenizer::State;

// 13.2.5.53 DOCTYPE state
void Tokenizer::DOCTYPE() {
  int c = Consume();
  if (IsWhitespace(c)) {
    state_ = S::BeforeDOCTYPEName;
  } else if (c == kEof) {
    StartDoctype();
    EofInDoctype();
  } else {
    // '>' and anything else (a parse error) alike.
    Reconsume(S::BeforeDOCTYPEName);
  }
}

// 13.2.5.54 Before DOCTYPE name state
void Tokenizer::BeforeDOCTYPEName() {
  for (;;) {
    int c = Consume();
    if (IsWhitespace(c)) continue;
    StartDoctype();
    if (c == '>') {
      force_quirks_ = true;
      state_ = S::Data;
      EmitDoctype();
    } else if (c == kEof) {
      EofInDoctype();
    } else {
      Reconsume(S::DOCTYPEName);
    }
    return;
  }
}

// 13.2.5.55 DOCTYPE name state
void Tokenizer::DOCTYPEName() {
  for (;;) {
    size_t start = pos_;
    while (pos_ < in_.size() && !(kRunEnds[static_cast<uint8_t>(in_[pos_])] & kEndsDoctypeName)) {
      ++pos_;
    }
    doctype_name_.append(in_, start, pos_ - start);
    int c = Consume();
    if (IsWhitespace(c)) {
      state_ = S::AfterDOCTYPEName;
      return;
    }
    switch (c) {
      case '>':
        state_ = S::Data;
        EmitDoctype();
        return;
      case '\0':
        doctype_name_ += kReplacementCharacter;
        break;
      case kEof:
        EofInDoctype();
        return;
      default:
        doctype_name_ += ToLower(c);
    }
  }
}

// 13.2.5.56 After DOCTYPE name state
void Tokenizer::AfterDOCTYPEName() {
  for (;;) {
    int c = Consume();
    if (IsWhitespace(c)) continue;
    if (c == '>') {
      state_ = S::Data;
      EmitDoctype();
    } else if (c == kEof) {
      EofInDoctype();
    } else {
      --pos_;  // the keywords are matched from the current character
      if (ConsumeIfNext("public", true)) {
        state_ = S::AfterDOCTYPEPublicKeyword;
      } else if (ConsumeIfNext("system", true)) {
        state_ = S::AfterDOCTYPESystemKeyword;
      } else {
        force_quirks_ = true;
        state_ = S::BogusDOCTYPE;
      }
    }
    return;
  }
}

// After a PUBLIC or SYSTEM keyword (13.2.5.57, 13.2.5.63) and the whitespace after
// it (13.2.5.58, 13.2.5.64), an identifier opens with a quote; anything else makes
// the doctype bogus. A keyword state differs from its before-identifier state only
// in a parse error (a quote with no whitespace first), which changes no token.
void Tokenizer::DoctypeIdentifierOpen(State before, std::string& id, bool& has_id,
                                      State double_quoted, State single_quoted) {
  int c = Consume();
  if (IsWhitespace(c)) {
    state_ = before;
    return;
  }
  if (c == '"' || c == '\'') {
    id.clear();
    has_id = true;
    state_ = c == '"' ? double_quoted : single_quoted;
  } else if (c == '>') {
    force_quirks_ = true;
    state_ = S::Data;
    EmitDoctype();
  } else if (c == kEof) {
    EofInDoctype();
  } else {
    force_quirks_ = true;
    Reconsume(S::BogusDOCTYPE);
  }
}

// 13.2.5.57 After DOCTYPE public keyword state
void Tokenizer::AfterDOCTYPEPublicKeyword() {
  DoctypeIdentifierOpen(S::BeforeDOCTYPEPublicIdentifier, public_id_, has_public_id_,
                        S::DOCTYPEPublicIdentifierDoubleQuoted,
                        S::DOCTYPEPublicIdentifierSingleQuoted);
}

// 13.2.5.58 Before DOCTYPE public identifier state
void Tokenizer::BeforeDOCTYPEPublicIdentifier() {
  DoctypeIdentifierOpen(S::BeforeDOCTYPEPublicIdentifier, public_id_, has_public_id_,
                        S::DOCTYPEPublicIdentifierDoubleQuoted,
                        S::DOCTYPEPublicIdentifierSingleQuoted);
}

// The four quoted identifier states (13.2.5.59, 13.2.5.60, 13.2.5.65, 13.2.5.66).
void Tokenizer::QuotedDoctypeIdentifier(char quote, std::string& id, State after) {
  for (;;) {
    size_t end = RunEnd(quote, '>', '\0');
    id.append(in_, pos_, end - pos_);
    pos_ = end;
    int c = Consume();
    if (c == quote) {
      state_ = after;
      return;
    }
    switch (c) {
      case '\0':
        id += kReplacementCharacter;
        break;
      case '>':
        force_quirks_ = true;
        state_ = S::Data;
        EmitDoctype();
        return;
      case kEof:
        EofInDoctype();
        return;
    }
  }
}

// 13.2.5.59 DOCTYPE public identifier (double-quoted) state
void Tokenizer::DOCTYPEPublicIdentifierDoubleQuoted() {
  QuotedDoctypeIdentifier('"', public_id_, S::AfterDOCTYPEPublicIdentifier);
}

// 13.2.5.60 DOCTYPE public identifier (single-quoted) state
void Tokenizer::DOCTYPEPublicIdentifierSingleQuoted() {
  QuotedDoctypeIdentifier('\'', public_id_, S::AfterDOCTYPEPublicIdentifier);
}

// After the public identifier (13.2.5.61) and the whitespace after it (13.2.5.62),
// the doctype ends or a system identifier opens.
void Tokenizer::AfterPublicIdentifier() {
  int c = Consume();
  if (IsWhitespace(c)) {
    state_ = S::BetweenDOCTYPEPublicAndSystemIdentifiers;
  } else if (c == '>') {
    state_ = S::Data;
    EmitDoctype();
  } else if (c == '"' || c == '\'') {
    system_id_.clear();
    has_system_id_ = true;
    state_ = c == '"' ? S::DOCTYPESystemIdentifierDoubleQuoted
                      : S::DOCTYPESystemIdentifierSingleQuoted;
  } else if (c == kEof) {
    EofInDoctype();
  } else {
    force_quirks_ = true;
    Reconsume(S::BogusDOCTYPE);
  }
}

// 13.2.5.61 After DOCTYPE public identifier state
void Tokenizer::AfterDOCTYPEPublicIdentifier() { AfterPublicIdentifier(); }

// 13.2.5.62 Between DOCTYPE public and system identifiers state
void Tokenizer::BetweenDOCTYPEPublicAndSystemIdentifiers() { AfterPublicIdentifier(); }

// 13.2.5.63 After DOCTYPE system keyword state
void Tokenizer::AfterDOCTYPESystemKeyword() {
  DoctypeIdentifierOpen(S::BeforeDOCTYPESystemIdentifier, system_id_, has_system_id_,
                        S::DOCTYPESystemIdentifierDoubleQuoted,
                        S::DOCTYPESystemIdentifierSingleQuoted);
}

// 13.2.5.64 Before DOCTYPE system identifier state
void Tokenizer::BeforeDOCTYPESystemIdentifier() {
  DoctypeIdentifierOpen(S::BeforeDOCTYPESystemIdentifier, system_id_, has_system_id_,
                        S::DOCTYPESystemIdentifierDoubleQuoted,
                        S::DOCTYPESystemIdentifierSingleQuoted);
}

// 13.2.5.65 DOCTYPE system identifier (double-quoted) state
void Tokenizer::DOCTYPESystemIdentifierDoubleQuoted() {
  QuotedDoctypeIdentifier('"', system_id_, S::AfterDOCTYPESystemIdentifier);
}

// 13.2.5.66 DOCTYPE system identifier (single-quoted) state
void Tokenizer::DOCTYPESystemIdentifierSingleQuoted() {
  QuotedDoctypeIdentifier('\'', system_id_, S::AfterDOCTYPESystemIdentifier);
}

// 13.2.5.67 After DOCTYPE system identifier state
void Tokenizer::AfterDOCTYPESystemIdentifier() {
  for (;;) {
    int c = Consume();
    if (IsWhitespace(c)) continue;
    if (c == '>') {
      state_ = S::Data;
      EmitDoctype();
    } else if (c == kEof) {
      EofInDoctype();
    } else {
      // A parse error, but the doctype keeps its quirks flag.
      Reconsume(S::BogusDOCTYPE);
    }
    return;
  }
}

// 13.2.5.68 Bogus DOCTYPE state
void Tokenizer::BogusDOCTYPE() {
  // Everything up to '>' is dropped, U+0000 included (a parse error that is ignored).
  size_t end = RunEnd('>', '>', '>');
  pos_ = end;
  if (Consume() == '>') {
    state_ = S::Data;
    EmitDoctype();
  } else {
    EmitDoctype();
    EmitEof();
  }
}

// The eof-in-doctype error: the doctype is emitted with force-quirks on, then the end.
void Tokenizer::EofInDoctype() {
  force_quirks_ = true;
  EmitDoctype();
  EmitEof();
}

}  // namespace qv::html
