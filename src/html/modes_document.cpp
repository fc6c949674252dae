// The insertion modes around the body: before it (initial through after head),
// the text mode, and after it (after body, the frameset modes).
#include "html/quirks.h"
#include "html/tag_sets.h"
#include "html/tree_builder.h"

namespace qv::html {
namespace {

// Only the whitespace of a run (the frameset modes drop everything else).
std::string WhitespaceOnly(std::string_view s) {
  std::string out;
  for (char c : s) if (IsWhitespace(c)) out.push_back(c);
  return out;
}

}  // namespace

bool TreeBuilder::TakeWhitespace(const Tok& t, Whitespace ws, Tok& rest) {
  size_t n = LeadingWhitespace(t.data);
  if (n && ws == Whitespace::kInserted) InsertCharacters(t.data.substr(0, n));
  if (n && ws == Whitespace::kByInBodyRules) {
    Tok lead = t;
    lead.data = t.data.substr(0, n);
    InBody(lead);
  }
  if (n == t.data.size()) return false;
  rest = t;
  rest.data.remove_prefix(n);
  return true;
}

// 13.2.6.4.1 The "initial" insertion mode
void TreeBuilder::Initial(const Tok& t) {
  switch (t.type) {
    case TokenType::Character: {
      Tok rest;
      if (!TakeWhitespace(t, Whitespace::kDropped, rest)) return;
      doc_.quirks_mode = QuirksMode::Quirks;
      SetMode(InsertionMode::BeforeHtml);
      return BeforeHtml(rest);
    }
    case TokenType::Comment:
      return InsertComment(t, {doc_.root(), nullptr});
    case TokenType::Doctype: {
      Node* n = doc_.CreateNode(NodeType::Doctype, t.name);
      NewAttribute ids[2];
      uint32_t count = 0;
      if (t.has_public_id) ids[count++] = {AttrNs::None, "public", t.public_id};
      if (t.has_system_id) ids[count++] = {AttrNs::None, "system", t.system_id};
      if (count) doc_.SetAttributes(n, {ids, count});
      InsertAt({doc_.root(), nullptr}, n);
      doc_.quirks_mode = DoctypeQuirksMode(t);
      return SetMode(InsertionMode::BeforeHtml);
    }
    default:
      doc_.quirks_mode = QuirksMode::Quirks;
      SetMode(InsertionMode::BeforeHtml);
      return BeforeHtml(t);
  }
}

// 13.2.6.4.2 The "before html" insertion mode
void TreeBuilder::BeforeHtml(const Tok& t) {
  switch (t.type) {
    case TokenType::Doctype: return;
    case TokenType::Comment: return InsertComment(t, {doc_.root(), nullptr});
    case TokenType::Character: {
      Tok rest;
      if (!TakeWhitespace(t, Whitespace::kDropped, rest)) return;
      Node* html = CreateElement(MakeTag(TokenType::StartTag, Tag::Html), Namespace::Html, doc_.root());
      InsertAt({doc_.root(), nullptr}, html);
      Push(html);
      SetMode(InsertionMode::BeforeHead);
      return BeforeHead(rest);
    }
    case TokenType::StartTag:
      if (t.tag == Tag::Html) {
        Node* html = CreateElement(t, Namespace::Html, doc_.root());
        InsertAt({doc_.root(), nullptr}, html);
        Push(html);
        return SetMode(InsertionMode::BeforeHead);
      }
      break;
    case TokenType::EndTag:
      if (!TagIn(t.tag, {Tag::Head, Tag::Body, Tag::Html, Tag::Br})) return;
      break;
    default: break;
  }
  Node* html = CreateElement(MakeTag(TokenType::StartTag, Tag::Html), Namespace::Html, doc_.root());
  InsertAt({doc_.root(), nullptr}, html);
  Push(html);
  SetMode(InsertionMode::BeforeHead);
  BeforeHead(t);
}

// 13.2.6.4.3 The "before head" insertion mode
void TreeBuilder::BeforeHead(const Tok& t) {
  switch (t.type) {
    case TokenType::Character: {
      Tok rest;
      if (!TakeWhitespace(t, Whitespace::kDropped, rest)) return;
      head_ = InsertHtmlElement(MakeTag(TokenType::StartTag, Tag::Head));
      SetMode(InsertionMode::InHead);
      return InHead(rest);
    }
    case TokenType::Comment: return InsertComment(t);
    case TokenType::Doctype: return;
    case TokenType::StartTag:
      if (t.tag == Tag::Html) return InBody(t);
      if (t.tag == Tag::Head) {
        head_ = InsertHtmlElement(t);
        return SetMode(InsertionMode::InHead);
      }
      break;
    case TokenType::EndTag:
      if (!TagIn(t.tag, {Tag::Head, Tag::Body, Tag::Html, Tag::Br})) return;
      break;
    default: break;
  }
  head_ = InsertHtmlElement(MakeTag(TokenType::StartTag, Tag::Head));
  SetMode(InsertionMode::InHead);
  InHead(t);
}

// 13.2.6.4.4 The "in head" insertion mode
void TreeBuilder::InHead(const Tok& t) {
  switch (t.type) {
    case TokenType::Character: {
      Tok rest;
      if (!TakeWhitespace(t, Whitespace::kInserted, rest)) return;
      Pop();
      SetMode(InsertionMode::AfterHead);
      return AfterHead(rest);
    }
    case TokenType::Comment: return InsertComment(t);
    case TokenType::Doctype: return;
    case TokenType::StartTag:
      switch (t.tag) {
        case Tag::Html: return InBody(t);
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
          InsertHtmlElement(t);
          Pop();
          return;
        case Tag::Title: return GenericText(t, TextState::RCDATA);
        case Tag::Noscript:
          if (options_.scripting) return GenericText(t, TextState::RAWTEXT);
          InsertHtmlElement(t);
          return SetMode(InsertionMode::InHeadNoscript);
        case Tag::Noframes:
        case Tag::Style: return GenericText(t, TextState::RAWTEXT);
        case Tag::Script: return GenericText(t, TextState::ScriptData);
        case Tag::Template:
          InsertHtmlElement(t);
          InsertMarker();
          frameset_ok_ = false;
          SetMode(InsertionMode::InTemplate);
          template_modes_.push_back(InsertionMode::InTemplate);
          return;
        case Tag::Head: return;
        default: break;
      }
      break;
    case TokenType::EndTag:
      switch (t.tag) {
        case Tag::Head:
          Pop();
          return SetMode(InsertionMode::AfterHead);
        case Tag::Body:
        case Tag::Html:
        case Tag::Br: break;
        case Tag::Template:
          if (!OnStack(Tag::Template)) return;
          // 1.
          GenerateAllImpliedEndTagsThoroughly();
          // 3.
          PopUntil(Tag::Template);
          // 4.
          ClearFormattingToLastMarker();
          // 5.
          template_modes_.pop_back();
          // 6.
          return ResetInsertionMode();
        default: return;
      }
      break;
    default: break;
  }
  Pop();
  SetMode(InsertionMode::AfterHead);
  AfterHead(t);
}

// 13.2.6.4.5 The "in head noscript" insertion mode
void TreeBuilder::InHeadNoscript(const Tok& t) {
  switch (t.type) {
    case TokenType::Doctype: return;
    case TokenType::Comment: return InHead(t);
    case TokenType::Character: {
      Tok rest;
      if (!TakeWhitespace(t, Whitespace::kInserted, rest)) return;
      Pop();
      SetMode(InsertionMode::InHead);
      return InHead(rest);
    }
    case TokenType::StartTag:
      if (t.tag == Tag::Html) return InBody(t);
      if (TagIn(t.tag, {Tag::Basefont, Tag::Bgsound, Tag::Link, Tag::Meta, Tag::Noframes,
                        Tag::Style})) {
        return InHead(t);
      }
      if (t.tag == Tag::Head || t.tag == Tag::Noscript) return;
      break;
    case TokenType::EndTag:
      if (t.tag == Tag::Noscript) {
        Pop();
        return SetMode(InsertionMode::InHead);
      }
      if (t.tag != Tag::Br) return;
      break;
    default: break;
  }
  Pop();
  SetMode(InsertionMode::InHead);
  InHead(t);
}

// 13.2.6.4.6 The "after head" insertion mode
void TreeBuilder::AfterHead(const Tok& t) {
  switch (t.type) {
    case TokenType::Character: {
      Tok rest;
      if (!TakeWhitespace(t, Whitespace::kInserted, rest)) return;
      InsertHtmlElement(MakeTag(TokenType::StartTag, Tag::Body));
      SetMode(InsertionMode::InBody);
      return InBody(rest);
    }
    case TokenType::Comment: return InsertComment(t);
    case TokenType::Doctype: return;
    case TokenType::StartTag:
      switch (t.tag) {
        case Tag::Html: return InBody(t);
        case Tag::Body:
          InsertHtmlElement(t);
          frameset_ok_ = false;
          return SetMode(InsertionMode::InBody);
        case Tag::Frameset:
          InsertHtmlElement(t);
          return SetMode(InsertionMode::InFrameset);
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Link:
        case Tag::Meta:
        case Tag::Noframes:
        case Tag::Script:
        case Tag::Style:
        case Tag::Template:
        case Tag::Title: {
          Node* head = head_;
          Push(head);
          InHead(t);
          RemoveFromStack(head);
          return;
        }
        case Tag::Head: return;
        default: break;
      }
      break;
    case TokenType::EndTag:
      if (t.tag == Tag::Template) return InHead(t);
      if (!TagIn(t.tag, {Tag::Body, Tag::Html, Tag::Br})) return;
      break;
    default: break;
  }
  InsertHtmlElement(MakeTag(TokenType::StartTag, Tag::Body));
  SetMode(InsertionMode::InBody);
  InBody(t);
}

// 13.2.6.4.8 The "text" insertion mode
void TreeBuilder::Text(const Tok& t) {
  switch (t.type) {
    case TokenType::Character: return InsertCharacters(t.data);
    case TokenType::EndOfFile:
      Pop();
      SetMode(original_mode_);
      return ProcessIn(mode_, t);
    case TokenType::EndTag:
      // A script end tag too: no script runs here, so nothing more is done.
      Pop();
      return SetMode(original_mode_);
    default: return;
  }
}

// 13.2.6.4.17 The "after body" insertion mode
void TreeBuilder::AfterBody(const Tok& t) {
  switch (t.type) {
    case TokenType::Character: {
      Tok rest;
      if (!TakeWhitespace(t, Whitespace::kByInBodyRules, rest)) return;
      SetMode(InsertionMode::InBody);
      return InBody(rest);
    }
    case TokenType::Comment: return InsertComment(t, {stack_[0], nullptr});
    case TokenType::Doctype: return;
    case TokenType::StartTag:
      if (t.tag == Tag::Html) return InBody(t);
      break;
    case TokenType::EndTag:
      if (t.tag == Tag::Html) return SetMode(InsertionMode::AfterAfterBody);
      break;
    case TokenType::EndOfFile: return;
  }
  SetMode(InsertionMode::InBody);
  InBody(t);
}

// 13.2.6.4.18 The "in frameset" insertion mode
void TreeBuilder::InFrameset(const Tok& t) {
  switch (t.type) {
    case TokenType::Character: return InsertCharacters(WhitespaceOnly(t.data));
    case TokenType::Comment: return InsertComment(t);
    case TokenType::Doctype: return;
    case TokenType::StartTag:
      switch (t.tag) {
        case Tag::Html: return InBody(t);
        case Tag::Frameset: InsertHtmlElement(t); return;
        case Tag::Frame:
          InsertHtmlElement(t);
          Pop();
          return;
        case Tag::Noframes: return InHead(t);
        default: return;
      }
    case TokenType::EndTag:
      if (t.tag == Tag::Frameset) {
        if (stack_.size() == 1) return;
        Pop();
        if (!CurrentIs(Tag::Frameset)) SetMode(InsertionMode::AfterFrameset);
      }
      return;
    case TokenType::EndOfFile: return;
  }
}

// 13.2.6.4.19 The "after frameset" insertion mode
void TreeBuilder::AfterFrameset(const Tok& t) {
  switch (t.type) {
    case TokenType::Character: return InsertCharacters(WhitespaceOnly(t.data));
    case TokenType::Comment: return InsertComment(t);
    case TokenType::StartTag:
      if (t.tag == Tag::Html) return InBody(t);
      if (t.tag == Tag::Noframes) return InHead(t);
      return;
    case TokenType::EndTag:
      if (t.tag == Tag::Html) SetMode(InsertionMode::AfterAfterFrameset);
      return;
    default: return;
  }
}

// 13.2.6.4.20 The "after after body" insertion mode
void TreeBuilder::AfterAfterBody(const Tok& t) {
  switch (t.type) {
    case TokenType::Comment: return InsertComment(t, {doc_.root(), nullptr});
    case TokenType::Doctype: return InBody(t);
    case TokenType::Character: {
      Tok rest;
      if (!TakeWhitespace(t, Whitespace::kByInBodyRules, rest)) return;
      SetMode(InsertionMode::InBody);
      return InBody(rest);
    }
    case TokenType::StartTag:
      if (t.tag == Tag::Html) return InBody(t);
      break;
    case TokenType::EndOfFile: return;
    default: break;
  }
  SetMode(InsertionMode::InBody);
  InBody(t);
}

// 13.2.6.4.21 The "after after frameset" insertion mode
void TreeBuilder::AfterAfterFrameset(const Tok& t) {
  switch (t.type) {
    case TokenType::Comment: return InsertComment(t, {doc_.root(), nullptr});
    case TokenType::Doctype: return InBody(t);
    case TokenType::Character: {
      std::string ws = WhitespaceOnly(t.data);
      if (ws.empty()) return;
      Tok lead = t;
      lead.data = ws;
      return InBody(lead);
    }
    case TokenType::StartTag:
      if (t.tag == Tag::Html) return InBody(t);
      if (t.tag == Tag::Noframes) return InHead(t);
      return;
    default: return;
  }
}

}  // namespace qv::html
