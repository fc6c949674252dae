// The markup declaration open state, bogus comments and the comment states:
// 13.2.5.41 to 13.2.5.52.
#include "html/tokenizer.h"

namespace qv::html {

using S = Tokenizer::State;

// 13.2.5.41 Bogus comment state
void Tokenizer::BogusComment() {
  for (;;) {
    size_t end = RunEnd('>', '\0', '\0');
    comment_.append(in_, pos_, end - pos_);
    pos_ = end;
    switch (Consume()) {
      case '>':
        state_ = S::Data;
        EmitComment();
        return;
      case kEof:
        EmitComment();
        EmitEof();
        return;
      case '\0':
        comment_ += kReplacementCharacter;
        break;
    }
  }
}

// 13.2.5.42 Markup declaration open state
void Tokenizer::MarkupDeclarationOpen() {
  if (ConsumeIfNext("--", false)) {
    comment_.clear();
    state_ = S::CommentStart;
  } else if (ConsumeIfNext("doctype", true)) {
    state_ = S::DOCTYPE;
  } else if (ConsumeIfNext("[CDATA[", false)) {
    // Pending characters go to the tree first: the answer depends on what it holds.
    FlushCharacters();
    if (sink_.AdjustedCurrentNodeIsForeign()) {
      state_ = S::CDATASection;
    } else {
      comment_ = "[CDATA[";
      state_ = S::BogusComment;
    }
  } else {
    comment_.clear();
    state_ = S::BogusComment;
  }
}

// 13.2.5.43 Comment start state
void Tokenizer::CommentStart() {
  int c = Consume();
  if (c == '-') {
    state_ = S::CommentStartDash;
  } else if (c == '>') {
    state_ = S::Data;
    EmitComment();
  } else {
    Reconsume(S::Comment);
  }
}

// 13.2.5.44 Comment start dash state
void Tokenizer::CommentStartDash() {
  int c = Consume();
  if (c == '-') {
    state_ = S::CommentEnd;
  } else if (c == '>') {
    state_ = S::Data;
    EmitComment();
  } else if (c == kEof) {
    EmitComment();
    EmitEof();
  } else {
    comment_ += '-';
    Reconsume(S::Comment);
  }
}

// 13.2.5.45 Comment state
void Tokenizer::Comment() {
  for (;;) {
    size_t end = RunEnd('<', '-', '\0');
    comment_.append(in_, pos_, end - pos_);
    pos_ = end;
    switch (Consume()) {
      case '<':
        comment_ += '<';
        state_ = S::CommentLessThanSign;
        return;
      case '-':
        state_ = S::CommentEndDash;
        return;
      case '\0':
        comment_ += kReplacementCharacter;
        break;
      case kEof:
        EmitComment();
        EmitEof();
        return;
    }
  }
}

// 13.2.5.46 Comment less-than sign state
void Tokenizer::CommentLessThanSign() {
  int c = Consume();
  if (c == '!') {
    comment_ += '!';
    state_ = S::CommentLessThanSignBang;
  } else if (c == '<') {
    comment_ += '<';
  } else {
    Reconsume(S::Comment);
  }
}

// 13.2.5.47 Comment less-than sign bang state
void Tokenizer::CommentLessThanSignBang() {
  if (Consume() == '-') {
    state_ = S::CommentLessThanSignBangDash;
  } else {
    Reconsume(S::Comment);
  }
}

// 13.2.5.48 Comment less-than sign bang dash state
void Tokenizer::CommentLessThanSignBangDash() {
  if (Consume() == '-') {
    state_ = S::CommentLessThanSignBangDashDash;
  } else {
    Reconsume(S::CommentEndDash);
  }
}

// 13.2.5.49 Comment less-than sign bang dash dash state
void Tokenizer::CommentLessThanSignBangDashDash() {
  // "<!--" inside a comment: a parse error unless the comment ends here, and
  // handled the same either way.
  Consume();
  Reconsume(S::CommentEnd);
}

// 13.2.5.50 Comment end dash state
void Tokenizer::CommentEndDash() {
  int c = Consume();
  if (c == '-') {
    state_ = S::CommentEnd;
  } else if (c == kEof) {
    EmitComment();
    EmitEof();
  } else {
    comment_ += '-';
    Reconsume(S::Comment);
  }
}

// 13.2.5.51 Comment end state
void Tokenizer::CommentEnd() {
  int c = Consume();
  if (c == '>') {
    state_ = S::Data;
    EmitComment();
  } else if (c == '!') {
    state_ = S::CommentEndBang;
  } else if (c == '-') {
    comment_ += '-';
  } else if (c == kEof) {
    EmitComment();
    EmitEof();
  } else {
    comment_ += "--";
    Reconsume(S::Comment);
  }
}

// 13.2.5.52 Comment end bang state
void Tokenizer::CommentEndBang() {
  int c = Consume();
  if (c == '-') {
    comment_ += "--!";
    state_ = S::CommentEndDash;
  } else if (c == '>') {
    state_ = S::Data;
    EmitComment();
  } else if (c == kEof) {
    EmitComment();
    EmitEof();
  } else {
    comment_ += "--!";
    Reconsume(S::Comment);
  }
}

}  // namespace qv::html
