// The markup declaration open state, bogus comments and the comment states.
#include "html/tokenizer.h"

namespace qv::html {

using S = Tokenizer::State;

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

void Tokenizer::CommentLessThanSignBang() {
  if (Consume() == '-') {
    state_ = S::CommentLessThanSignBangDash;
  } else {
    Reconsume(S::Comment);
  }
}

void Tokenizer::CommentLessThanSignBangDash() {
  if (Consume() == '-') {
    state_ = S::CommentLessThanSignBangDashDash;
  } else {
    Reconsume(S::CommentEndDash);
  }
}

void Tokenizer::CommentLessThanSignBangDashDash() {
  // "<!--" inside a comment: a parse error unless the comment ends here, and
  // handled the same either way.
  Consume();
  Reconsume(S::CommentEnd);
}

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
