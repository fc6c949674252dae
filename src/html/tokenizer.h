#pragma once
// The HTML tokenizer: the standard's tokenization states (13.2.5), one member
// function each, over a byte string held in memory. Bytes are not decoded: anything
// from 0x80 up passes through as it is, and only ASCII letters in names are
// case-folded.
// Section numbers in src/html follow the WHATWG HTML Living Standard of 17 May 2026.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html/scan.h"
#include "html/token.h"
#include "html/utf8.h"

namespace qv::html {

class Tokenizer {
 public:
  // In the standard's order: 13.2.5.1 Data state to 13.2.5.80 Numeric character
  // reference end state.
  enum class State : uint8_t {
    Data, RCDATA, RAWTEXT, ScriptData, PLAINTEXT, TagOpen, EndTagOpen, TagName,
    RCDATALessThanSign, RCDATAEndTagOpen, RCDATAEndTagName,
    RAWTEXTLessThanSign, RAWTEXTEndTagOpen, RAWTEXTEndTagName,
    ScriptDataLessThanSign, ScriptDataEndTagOpen, ScriptDataEndTagName,
    ScriptDataEscapeStart, ScriptDataEscapeStartDash, ScriptDataEscaped,
    ScriptDataEscapedDash, ScriptDataEscapedDashDash, ScriptDataEscapedLessThanSign,
    ScriptDataEscapedEndTagOpen, ScriptDataEscapedEndTagName,
    ScriptDataDoubleEscapeStart, ScriptDataDoubleEscaped, ScriptDataDoubleEscapedDash,
    ScriptDataDoubleEscapedDashDash, ScriptDataDoubleEscapedLessThanSign,
    ScriptDataDoubleEscapeEnd,
    BeforeAttributeName, AttributeName, AfterAttributeName, BeforeAttributeValue,
    AttributeValueDoubleQuoted, AttributeValueSingleQuoted, AttributeValueUnquoted,
    AfterAttributeValueQuoted, SelfClosingStartTag,
    BogusComment, MarkupDeclarationOpen, CommentStart, CommentStartDash, Comment,
    CommentLessThanSign, CommentLessThanSignBang, CommentLessThanSignBangDash,
    CommentLessThanSignBangDashDash, CommentEndDash, CommentEnd, CommentEndBang,
    DOCTYPE, BeforeDOCTYPEName, DOCTYPEName, AfterDOCTYPEName,
    AfterDOCTYPEPublicKeyword, BeforeDOCTYPEPublicIdentifier,
    DOCTYPEPublicIdentifierDoubleQuoted, DOCTYPEPublicIdentifierSingleQuoted,
    AfterDOCTYPEPublicIdentifier, BetweenDOCTYPEPublicAndSystemIdentifiers,
    AfterDOCTYPESystemKeyword, BeforeDOCTYPESystemIdentifier,
    DOCTYPESystemIdentifierDoubleQuoted, DOCTYPESystemIdentifierSingleQuoted,
    AfterDOCTYPESystemIdentifier, BogusDOCTYPE,
    CDATASection, CDATASectionBracket, CDATASectionEnd,
    CharacterReference, NamedCharacterReference, AmbiguousAmpersand,
    NumericCharacterReference, HexadecimalCharacterReferenceStart,
    DecimalCharacterReferenceStart, HexadecimalCharacterReference,
    DecimalCharacterReference, NumericCharacterReferenceEnd,
  };

  // `input` must outlive the tokenizer unless it holds a CR (then a normalised
  // copy is made: 13.2.3.5 Preprocessing the input stream).
  Tokenizer(std::string_view input, TokenSink& sink);
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // For the sink, from inside ProcessToken (RCDATA after <title>, and so on).
  void SwitchTo(State state) { state_ = state; }
  // Sets the name that makes an end tag "appropriate" in RCDATA, RAWTEXT and
  // script data.
  void SetLastStartTag(std::string_view name) { last_start_tag_.assign(name); }
  // Tokenizes the whole input; the last token is EndOfFile.
  void Run();

 private:
  static constexpr int kEof = -1;
  struct PendingAttribute {
    size_t name_begin, name_end, value_begin, value_end;  // offsets into attr_text_
  };

  void Step();

  // Reading the input.
  int Consume() {
    size_t p = pos_++;
    return p < in_.size() ? static_cast<unsigned char>(in_[p]) : kEof;
  }
  void Reconsume(State state) {
    --pos_;
    state_ = state;
  }
  // True, consuming them, when the next bytes are `word` (ASCII case-insensitive
  // when `fold`).
  bool ConsumeIfNext(std::string_view word, bool fold);
  // Where the run of bytes from pos_ that are none of a, b, c ends.
  size_t RunEnd(char a, char b, char c) const { return FindFirstOf(in_, pos_, a, b, c); }

  // Character tokens: adjacent characters are collected into one run, kept as a
  // slice of the input while they are one, copied only when they stop being one.
  void EmitInput(size_t begin, size_t end);
  void EmitCurrent() { EmitInput(pos_ - 1, pos_); }  // the byte just consumed
  void EmitChars(std::string_view chars);
  void EmitReplacementCharacter() { EmitChars(kReplacementCharacter); }
  void FlushCharacters();

  // Other tokens.
  void StartTag(TokenType type);
  void EmitTag();
  void StartAttribute();
  void AppendToAttributeName(std::string_view s);
  void AppendToAttributeValue(std::string_view s);
  void EmitComment();
  void StartDoctype();
  void EmitDoctype();
  void EofInDoctype();
  void EmitEof();
  bool IsAppropriateEndTag() const {
    return !last_start_tag_.empty() && tag_name_ == last_start_tag_;
  }

  // Shared shapes of several states.
  void Text(State self, State less_than, char a, char b, char c);
  void EscapedText(State dash, State less_than, bool emit_less_than);
  void EscapedDash(State text, State dash_dash, State less_than, bool emit_less_than);
  void EscapedDashDash(State text, State less_than, bool emit_less_than);
  void EscapedDashOther(int c, State text, State less_than, bool emit_less_than);
  void QuotedAttributeValue(char quote, State self);
  void LessThanSignInText(State text, State end_tag_open);
  void EndTagOpenInText(State text, State end_tag_name);
  void EndTagNameInText(State text);
  void DoubleEscapeBoundary(State if_script, State otherwise);
  void DoctypeIdentifierOpen(State before, std::string& id, bool& has_id, State double_quoted,
                             State single_quoted);
  void QuotedDoctypeIdentifier(char quote, std::string& id, State after);
  void AfterPublicIdentifier();

  // Character references.
  bool InAttributeValue() const;
  void FlushConsumedAsReference(std::string_view chars);
  void FlushReferenceSource();  // the reference's own text, from its '&' to pos_
  void ReferenceDigits(uint32_t base);

  // The states, 13.2.5.1 to 13.2.5.80 in order.
  void Data();
  void RCDATA();
  void RAWTEXT();
  void ScriptData();
  void PLAINTEXT();
  void TagOpen();
  void EndTagOpen();
  void TagName();
  void RCDATALessThanSign();
  void RCDATAEndTagOpen();
  void RCDATAEndTagName();
  void RAWTEXTLessThanSign();
  void RAWTEXTEndTagOpen();
  void RAWTEXTEndTagName();
  void ScriptDataLessThanSign();
  void ScriptDataEndTagOpen();
  void ScriptDataEndTagName();
  void ScriptDataEscapeStart();
  void ScriptDataEscapeStartDash();
  void ScriptDataEscaped();
  void ScriptDataEscapedDash();
  void ScriptDataEscapedDashDash();
  void ScriptDataEscapedLessThanSign();
  void ScriptDataEscapedEndTagOpen();
  void ScriptDataEscapedEndTagName();
  void ScriptDataDoubleEscapeStart();
  void ScriptDataDoubleEscaped();
  void ScriptDataDoubleEscapedDash();
  void ScriptDataDoubleEscapedDashDash();
  void ScriptDataDoubleEscapedLessThanSign();
  void ScriptDataDoubleEscapeEnd();
  void BeforeAttributeName();
  void AttributeName();
  void AfterAttributeName();
  void BeforeAttributeValue();
  void AttributeValueDoubleQuoted();
  void AttributeValueSingleQuoted();
  void AttributeValueUnquoted();
  void AfterAttributeValueQuoted();
  void SelfClosingStartTag();
  void BogusComment();
  void MarkupDeclarationOpen();
  void CommentStart();
  void CommentStartDash();
  void Comment();
  void CommentLessThanSign();
  void CommentLessThanSignBang();
  void CommentLessThanSignBangDash();
  void CommentLessThanSignBangDashDash();
  void CommentEndDash();
  void CommentEnd();
  void CommentEndBang();
  void DOCTYPE();
  void BeforeDOCTYPEName();
  void DOCTYPEName();
  void AfterDOCTYPEName();
  void AfterDOCTYPEPublicKeyword();
  void BeforeDOCTYPEPublicIdentifier();
  void DOCTYPEPublicIdentifierDoubleQuoted();
  void DOCTYPEPublicIdentifierSingleQuoted();
  void AfterDOCTYPEPublicIdentifier();
  void BetweenDOCTYPEPublicAndSystemIdentifiers();
  void AfterDOCTYPESystemKeyword();
  void BeforeDOCTYPESystemIdentifier();
  void DOCTYPESystemIdentifierDoubleQuoted();
  void DOCTYPESystemIdentifierSingleQuoted();
  void AfterDOCTYPESystemIdentifier();
  void BogusDOCTYPE();
  void CDATASection();
  void CDATASectionBracket();
  void CDATASectionEnd();
  void CharacterReference();
  void NamedCharacterReference();
  void AmbiguousAmpersand();
  void NumericCharacterReference();
  void HexadecimalCharacterReferenceStart();
  void DecimalCharacterReferenceStart();
  void HexadecimalCharacterReference();
  void DecimalCharacterReference();
  void NumericCharacterReferenceEnd();

  std::string normalized_;  // the input with CR LF and lone CR as LF, if it held a CR
  std::string_view in_;
  size_t pos_ = 0;
  TokenSink& sink_;
  State state_ = State::Data;
  State return_state_ = State::Data;
  bool done_ = false;

  // The pending character run: in_[run_begin_, run_end_), or run_buf_ once copied.
  size_t run_begin_ = 0;
  size_t run_end_ = 0;
  bool run_copied_ = false;
  std::string run_buf_;

  // The current tag.
  TokenType tag_type_ = TokenType::StartTag;
  std::string tag_name_;
  bool self_closing_ = false;
  std::string attr_text_;
  std::vector<PendingAttribute> attrs_;
  std::vector<TokenAttribute> attr_views_;
  std::string last_start_tag_;  // empty: no start tag yet
  std::string temp_;  // the temporary buffer of the end tag and double escape states

  // The current comment.
  std::string comment_;

  // The current doctype.
  std::string doctype_name_;
  std::string public_id_;
  std::string system_id_;
  bool has_public_id_ = false;
  bool has_system_id_ = false;
  bool force_quirks_ = false;

  // The current character reference: where its '&' is, and a numeric one's value
  // (held at 0x110000 once it is out of range, so it cannot overflow).
  size_t ref_start_ = 0;
  uint32_t ref_code_ = 0;
};

}  // namespace qv::html
