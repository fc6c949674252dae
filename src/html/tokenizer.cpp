#include "html/tokenizer.h"

#include <cstring>

#include "html/tokenizer_chars.h"

namespace qv::html {

Tokenizer::Tokenizer(std::string_view input, TokenSink& sink) : in_(input), sink_(sink) {
  // 13.2.3.5 Preprocessing the input stream: CR LF and lone CR become LF. Most pages hold no CR,
  // and then the input is used in place.
  const char* cr = static_cast<const char*>(std::memchr(input.data(), '\r', input.size()));
  if (cr == nullptr) return;
  normalized_.reserve(input.size());
  size_t i = 0;
  while (cr != nullptr) {
    size_t at = static_cast<size_t>(cr - input.data());
    normalized_.append(input.data() + i, at - i);
    normalized_ += '\n';
    i = at + 1;
    if (i < input.size() && input[i] == '\n') ++i;
    cr = static_cast<const char*>(std::memchr(input.data() + i, '\r', input.size() - i));
  }
  normalized_.append(input.data() + i, input.size() - i);
  in_ = normalized_;
}

void Tokenizer::Run() {
  while (!done_) Step();
}

void Tokenizer::Step() {
  switch (state_) {
    case State::Data: return Data();
    case State::RCDATA: return RCDATA();
    case State::RAWTEXT: return RAWTEXT();
    case State::ScriptData: return ScriptData();
    case State::PLAINTEXT: return PLAINTEXT();
    case State::TagOpen: return TagOpen();
    case State::EndTagOpen: return EndTagOpen();
    case State::TagName: return TagName();
    case State::RCDATALessThanSign: return RCDATALessThanSign();
    case State::RCDATAEndTagOpen: return RCDATAEndTagOpen();
    case State::RCDATAEndTagName: return RCDATAEndTagName();
    case State::RAWTEXTLessThanSign: return RAWTEXTLessThanSign();
    case State::RAWTEXTEndTagOpen: return RAWTEXTEndTagOpen();
    case State::RAWTEXTEndTagName: return RAWTEXTEndTagName();
    case State::ScriptDataLessThanSign: return ScriptDataLessThanSign();
    case State::ScriptDataEndTagOpen: return ScriptDataEndTagOpen();
    case State::ScriptDataEndTagName: return ScriptDataEndTagName();
    case State::ScriptDataEscapeStart: return ScriptDataEscapeStart();
    case State::ScriptDataEscapeStartDash: return ScriptDataEscapeStartDash();
    case State::ScriptDataEscaped: return ScriptDataEscaped();
    case State::ScriptDataEscapedDash: return ScriptDataEscapedDash();
    case State::ScriptDataEscapedDashDash: return ScriptDataEscapedDashDash();
    case State::ScriptDataEscapedLessThanSign: return ScriptDataEscapedLessThanSign();
    case State::ScriptDataEscapedEndTagOpen: return ScriptDataEscapedEndTagOpen();
    case State::ScriptDataEscapedEndTagName: return ScriptDataEscapedEndTagName();
    case State::ScriptDataDoubleEscapeStart: return ScriptDataDoubleEscapeStart();
    case State::ScriptDataDoubleEscaped: return ScriptDataDoubleEscaped();
    case State::ScriptDataDoubleEscapedDash: return ScriptDataDoubleEscapedDash();
    case State::ScriptDataDoubleEscapedDashDash: return ScriptDataDoubleEscapedDashDash();
    case State::ScriptDataDoubleEscapedLessThanSign: return ScriptDataDoubleEscapedLessThanSign();
    case State::ScriptDataDoubleEscapeEnd: return ScriptDataDoubleEscapeEnd();
    case State::BeforeAttributeName: return BeforeAttributeName();
    case State::AttributeName: return AttributeName();
    case State::AfterAttributeName: return AfterAttributeName();
    case State::BeforeAttributeValue: return BeforeAttributeValue();
    case State::AttributeValueDoubleQuoted: return AttributeValueDoubleQuoted();
    case State::AttributeValueSingleQuoted: return AttributeValueSingleQuoted();
    case State::AttributeValueUnquoted: return AttributeValueUnquoted();
    case State::AfterAttributeValueQuoted: return AfterAttributeValueQuoted();
    case State::SelfClosingStartTag: return SelfClosingStartTag();
    case State::BogusComment: return BogusComment();
    case State::MarkupDeclarationOpen: return MarkupDeclarationOpen();
    case State::CommentStart: return CommentStart();
    case State::CommentStartDash: return CommentStartDash();
    case State::Comment: return Comment();
    case State::CommentLessThanSign: return CommentLessThanSign();
    case State::CommentLessThanSignBang: return CommentLessThanSignBang();
    case State::CommentLessThanSignBangDash: return CommentLessThanSignBangDash();
    case State::CommentLessThanSignBangDashDash: return CommentLessThanSignBangDashDash();
    case State::CommentEndDash: return CommentEndDash();
    case State::CommentEnd: return CommentEnd();
    case State::CommentEndBang: return CommentEndBang();
    case State::DOCTYPE: return DOCTYPE();
    case State::BeforeDOCTYPEName: return BeforeDOCTYPEName();
    case State::DOCTYPEName: return DOCTYPEName();
    case State::AfterDOCTYPEName: return AfterDOCTYPEName();
    case State::AfterDOCTYPEPublicKeyword: return AfterDOCTYPEPublicKeyword();
    case State::BeforeDOCTYPEPublicIdentifier: return BeforeDOCTYPEPublicIdentifier();
    case State::DOCTYPEPublicIdentifierDoubleQuoted: return DOCTYPEPublicIdentifierDoubleQuoted();
    case State::DOCTYPEPublicIdentifierSingleQuoted: return DOCTYPEPublicIdentifierSingleQuoted();
    case State::AfterDOCTYPEPublicIdentifier: return AfterDOCTYPEPublicIdentifier();
    case State::BetweenDOCTYPEPublicAndSystemIdentifiers:
      return BetweenDOCTYPEPublicAndSystemIdentifiers();
    case State::AfterDOCTYPESystemKeyword: return AfterDOCTYPESystemKeyword();
    case State::BeforeDOCTYPESystemIdentifier: return BeforeDOCTYPESystemIdentifier();
    case State::DOCTYPESystemIdentifierDoubleQuoted: return DOCTYPESystemIdentifierDoubleQuoted();
    case State::DOCTYPESystemIdentifierSingleQuoted: return DOCTYPESystemIdentifierSingleQuoted();
    case State::AfterDOCTYPESystemIdentifier: return AfterDOCTYPESystemIdentifier();
    case State::BogusDOCTYPE: return BogusDOCTYPE();
    case State::CDATASection: return CDATASection();
    case State::CDATASectionBracket: return CDATASectionBracket();
    case State::CDATASectionEnd: return CDATASectionEnd();
    case State::CharacterReference: return CharacterReference();
    case State::NamedCharacterReference: return NamedCharacterReference();
    case State::AmbiguousAmpersand: return AmbiguousAmpersand();
    case State::NumericCharacterReference: return NumericCharacterReference();
    case State::HexadecimalCharacterReferenceStart: return HexadecimalCharacterReferenceStart();
    case State::DecimalCharacterReferenceStart: return DecimalCharacterReferenceStart();
    case State::HexadecimalCharacterReference: return HexadecimalCharacterReference();
    case State::DecimalCharacterReference: return DecimalCharacterReference();
    case State::NumericCharacterReferenceEnd: return NumericCharacterReferenceEnd();
  }
}

bool Tokenizer::ConsumeIfNext(std::string_view word, bool fold) {
  if (in_.size() - pos_ < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = in_[pos_ + i];
    if (fold) c = tokenizer_chars::ToLower(c);
    if (c != word[i]) return false;
  }
  pos_ += word.size();
  return true;
}

// --- Character tokens ---

void Tokenizer::EmitInput(size_t begin, size_t end) {
  if (begin == end) return;
  if (!run_copied_) {
    if (run_begin_ == run_end_) {
      run_begin_ = begin;
      run_end_ = end;
      return;
    }
    if (run_end_ == begin) {
      run_end_ = end;
      return;
    }
    run_buf_.assign(in_.data() + run_begin_, run_end_ - run_begin_);
    run_copied_ = true;
  }
  run_buf_.append(in_.data() + begin, end - begin);
}

void Tokenizer::EmitChars(std::string_view chars) {
  if (!run_copied_) {
    run_buf_.assign(in_.data() + run_begin_, run_end_ - run_begin_);
    run_copied_ = true;
  }
  run_buf_.append(chars);
}

void Tokenizer::FlushCharacters() {
  Token t;
  t.type = TokenType::Character;
  if (run_copied_) {
    t.data = run_buf_;
  } else {
    t.data = in_.substr(run_begin_, run_end_ - run_begin_);
  }
  if (!t.data.empty()) sink_.ProcessToken(t);
  run_begin_ = run_end_ = 0;
  run_copied_ = false;
  run_buf_.clear();
}

// --- Tags ---

void Tokenizer::StartTag(TokenType type) {
  tag_type_ = type;
  tag_name_.clear();
  self_closing_ = false;
  attr_text_.clear();
  attrs_.clear();
}

void Tokenizer::StartAttribute() {
  size_t at = attr_text_.size();
  attrs_.push_back({at, at, at, at});
}

void Tokenizer::AppendToAttributeName(std::string_view s) {
  attr_text_.append(s);
  PendingAttribute& a = attrs_.back();
  a.name_end = a.value_begin = a.value_end = attr_text_.size();
}

void Tokenizer::AppendToAttributeValue(std::string_view s) {
  attr_text_.append(s);
  attrs_.back().value_end = attr_text_.size();
}

void Tokenizer::EmitTag() {
  FlushCharacters();
  Token t;
  t.type = tag_type_;
  t.name = tag_name_;
  t.self_closing = self_closing_;
  // Attributes on an end tag are a parse error and mean nothing to the tree.
  attr_views_.clear();
  if (tag_type_ == TokenType::StartTag) {
    std::string_view text = attr_text_;
    attr_views_.reserve(attrs_.size());
    for (const PendingAttribute& a : attrs_) {
      attr_views_.push_back({text.substr(a.name_begin, a.name_end - a.name_begin),
                             text.substr(a.value_begin, a.value_end - a.value_begin)});
    }
    t.attributes = attr_views_;
    last_start_tag_ = tag_name_;
  }
  sink_.ProcessToken(t);
}

// --- Comments, doctypes, end of file ---

void Tokenizer::EmitComment() {
  FlushCharacters();
  Token t;
  t.type = TokenType::Comment;
  t.data = comment_;
  sink_.ProcessToken(t);
}

void Tokenizer::StartDoctype() {
  doctype_name_.clear();
  public_id_.clear();
  system_id_.clear();
  has_public_id_ = has_system_id_ = force_quirks_ = false;
}

void Tokenizer::EmitDoctype() {
  FlushCharacters();
  Token t;
  t.type = TokenType::Doctype;
  t.name = doctype_name_;
  t.force_quirks = force_quirks_;
  t.has_public_id = has_public_id_;
  t.has_system_id = has_system_id_;
  t.public_id = public_id_;
  t.system_id = system_id_;
  sink_.ProcessToken(t);
}

void Tokenizer::EmitEof() {
  FlushCharacters();
  Token t;
  t.type = TokenType::EndOfFile;
  sink_.ProcessToken(t);
  done_ = true;
}

}  // namespace qv::html
