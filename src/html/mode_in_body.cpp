// The "in body" insertion mode.
#include "html/tag_sets.h"
#include "html/tree_builder.h"

namespace qv::html {
// 13.2.6.4.7 The "in body" insertion mode
void TreeBuilder::InBody(const Tok& t) {
  switch (t.type) {
    case TokenType::Character: return InBodyCharacters(t.data);
    case TokenType::Comment: return InsertComment(t);
    case TokenType::Doctype: return;
    case TokenType::StartTag: return InBodyStartTag(t);
    case TokenType::EndTag: return InBodyEndTag(t);
    case TokenType::EndOfFile:
      if (!template_modes_.empty()) return InTemplate(t);
      return;
  }
}

// 13.2.6.4.7 The "in body" insertion mode: character tokens
void TreeBuilder::InBodyCharacters(std::string_view data) {
  // U+0000 is dropped here; the rest of the run is inserted as it is.
  bool has_null = data.find('\0') != std::string_view::npos;
  std::string kept;
  if (has_null) {
    kept.reserve(data.size());
    for (char c : data) if (c != '\0') kept.push_back(c);
    data = kept;
  }
  if (data.empty()) return;
  ReconstructFormatting();
  InsertCharacters(data);
  if (frameset_ok_ && LeadingWhitespace(data) != data.size()) frameset_ok_ = false;
}

// 13.2.6.4.7 The "in body" insertion mode: start tags
void TreeBuilder::InBodyStartTag(const Tok& t) {
  switch (t.tag) {
    case Tag::Html:
      if (OnStack(Tag::Template)) return;
      return AddMissingAttributes(stack_[0], t);
    case Tag::Base:
    case Tag::Basefont:
    case Tag::Bgsound:
    case Tag::Link:
    case Tag::Meta:
    case Tag::Noframes:
    case Tag::Script:
    case Tag::Style:
    case Tag::Template:
    case Tag::Title:
      return InHead(t);
    case Tag::Body:
      if (stack_.size() < 2 || !IsHtml(stack_[1], Tag::Body) || OnStack(Tag::Template)) {
        return;
      }
      frameset_ok_ = false;
      return AddMissingAttributes(stack_[1], t);
    case Tag::Frameset: {
      if (stack_.size() < 2 || !IsHtml(stack_[1], Tag::Body) || !frameset_ok_) return;
      Document::Remove(stack_[1]);
      while (stack_.size() > 1) Pop();
      InsertHtmlElement(t);
      return SetMode(InsertionMode::InFrameset);
    }
    case Tag::Address:
    case Tag::Article:
    case Tag::Aside:
    case Tag::Blockquote:
    case Tag::Center:
    case Tag::Details:
    case Tag::Dialog:
    case Tag::Dir:
    case Tag::Div:
    case Tag::Dl:
    case Tag::Fieldset:
    case Tag::Figcaption:
    case Tag::Figure:
    case Tag::Footer:
    case Tag::Header:
    case Tag::Hgroup:
    case Tag::Main:
    case Tag::Menu:
    case Tag::Nav:
    case Tag::Ol:
    case Tag::P:
    case Tag::Search:
    case Tag::Section:
    case Tag::Summary:
    case Tag::Ul:
      if (InScope(Tag::P, Scope::Button)) ClosePElement();
      InsertHtmlElement(t);
      return;
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6:
      if (InScope(Tag::P, Scope::Button)) ClosePElement();
      if (Current()->ns == Namespace::Html && IsHeading(Current()->tag)) Pop();
      InsertHtmlElement(t);
      return;
    case Tag::Pre:
    case Tag::Listing:
      if (InScope(Tag::P, Scope::Button)) ClosePElement();
      InsertHtmlElement(t);
      skip_newline_ = true;
      frameset_ok_ = false;
      return;
    case Tag::Form: {
      bool in_template = OnStack(Tag::Template);
      if (form_ && !in_template) return;
      if (InScope(Tag::P, Scope::Button)) ClosePElement();
      Node* n = InsertHtmlElement(t);
      if (!in_template) form_ = n;
      return;
    }
    case Tag::Li:
    case Tag::Dd:
    case Tag::Dt: {
      // 1.
      frameset_ok_ = false;
      // 2.-5. Walk down from the current node: a matching item is closed (3.); a
      // special element other than address, div and p ends the walk (4.).
      for (size_t i = stack_.size(); i-- > 0;) {
        const Node* n = stack_[i];
        Tag match = Tag::Unknown;
        if (t.tag == Tag::Li && IsHtml(n, Tag::Li)) match = Tag::Li;
        if (t.tag != Tag::Li && IsHtmlOneOf(n, {Tag::Dd, Tag::Dt})) match = n->tag;
        if (match != Tag::Unknown) {
          GenerateImpliedEndTags(match);
          PopUntil(match);
          break;
        }
        if (IsSpecial(n) && !IsHtmlOneOf(n, {Tag::Address, Tag::Div, Tag::P})) break;
      }
      // 6. Done.
      if (InScope(Tag::P, Scope::Button)) ClosePElement();
      // 7.
      InsertHtmlElement(t);
      return;
    }
    case Tag::Plaintext:
      if (InScope(Tag::P, Scope::Button)) ClosePElement();
      InsertHtmlElement(t);
      if (tokenizer_) tokenizer_->SwitchTo(TextState::PLAINTEXT, t.name);
      return;
    case Tag::Button:
      if (InScope(Tag::Button)) {
        GenerateImpliedEndTags();
        PopUntil(Tag::Button);
      }
      ReconstructFormatting();
      InsertHtmlElement(t);
      frameset_ok_ = false;
      return;
    case Tag::A: {
      if (Node* e = formatting_.LastAfterMarker(Tag::A)) {
        Tok end = MakeTag(TokenType::EndTag, Tag::A);
        if (!AdoptionAgency(end)) InBodyOtherEndTag(end);
        formatting_.Remove(e);
        RemoveFromStack(e);
      }
      ReconstructFormatting();
      PushFormatting(InsertHtmlElement(t));
      return;
    }
    case Tag::B:
    case Tag::Big:
    case Tag::Code:
    case Tag::Em:
    case Tag::Font:
    case Tag::I:
    case Tag::S:
    case Tag::Small:
    case Tag::Strike:
    case Tag::Strong:
    case Tag::Tt:
    case Tag::U:
      ReconstructFormatting();
      PushFormatting(InsertHtmlElement(t));
      return;
    case Tag::Nobr:
      ReconstructFormatting();
      if (InScope(Tag::Nobr)) {
        Tok end = MakeTag(TokenType::EndTag, Tag::Nobr);
        if (!AdoptionAgency(end)) InBodyOtherEndTag(end);
        ReconstructFormatting();
      }
      PushFormatting(InsertHtmlElement(t));
      return;
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
      ReconstructFormatting();
      InsertHtmlElement(t);
      InsertMarker();
      frameset_ok_ = false;
      return;
    case Tag::Table:
      if (doc_.quirks_mode != QuirksMode::Quirks && InScope(Tag::P, Scope::Button)) {
        ClosePElement();
      }
      InsertHtmlElement(t);
      frameset_ok_ = false;
      return SetMode(InsertionMode::InTable);
    case Tag::Area:
    case Tag::Br:
    case Tag::Embed:
    case Tag::Img:
    case Tag::Keygen:
    case Tag::Wbr:
      ReconstructFormatting();
      InsertHtmlElement(t);
      Pop();
      frameset_ok_ = false;
      return;
    case Tag::Input:
      if (InScope(Tag::Select)) PopUntil(Tag::Select);
      ReconstructFormatting();
      InsertHtmlElement(t);
      Pop();
      if (!IsHiddenInput(t)) frameset_ok_ = false;
      return;
    case Tag::Param:
    case Tag::Source:
    case Tag::Track:
      InsertHtmlElement(t);
      Pop();
      return;
    case Tag::Hr:
      if (InScope(Tag::P, Scope::Button)) ClosePElement();
      if (InScope(Tag::Select)) GenerateImpliedEndTags();
      InsertHtmlElement(t);
      Pop();
      frameset_ok_ = false;
      return;
    case Tag::Image: {
      Tok img = t;
      img.name = TagName(Tag::Img);
      img.tag = Tag::Img;
      return InBodyStartTag(img);
    }
    case Tag::Textarea:
      // 1.
      InsertHtmlElement(t);
      // 2. The next token's leading LF is dropped when it comes.
      skip_newline_ = true;
      // 3.
      if (tokenizer_) tokenizer_->SwitchTo(TextState::RCDATA, t.name);
      // 4.
      original_mode_ = mode_;
      // 5.
      frameset_ok_ = false;
      // 6.
      return SetMode(InsertionMode::Text);
    case Tag::Xmp:
      if (InScope(Tag::P, Scope::Button)) ClosePElement();
      ReconstructFormatting();
      frameset_ok_ = false;
      return GenericText(t, TextState::RAWTEXT);
    case Tag::Iframe:
      frameset_ok_ = false;
      return GenericText(t, TextState::RAWTEXT);
    case Tag::Noembed:
      return GenericText(t, TextState::RAWTEXT);
    case Tag::Noscript:
      if (options_.scripting) return GenericText(t, TextState::RAWTEXT);
      break;
    case Tag::Select:
      if (InScope(Tag::Select)) {
        PopUntil(Tag::Select);
        return;
      }
      ReconstructFormatting();
      InsertHtmlElement(t);
      frameset_ok_ = false;
      return;
    case Tag::Option:
      if (InScope(Tag::Select)) {
        GenerateImpliedEndTags(Tag::Optgroup);
      } else if (CurrentIs(Tag::Option)) {
        Pop();
      }
      ReconstructFormatting();
      InsertHtmlElement(t);
      return;
    case Tag::Optgroup:
      if (InScope(Tag::Select)) {
        GenerateImpliedEndTags();
      } else if (CurrentIs(Tag::Option)) {
        Pop();
      }
      ReconstructFormatting();
      InsertHtmlElement(t);
      return;
    case Tag::Rb:
    case Tag::Rtc:
      if (InScope(Tag::Ruby)) GenerateImpliedEndTags();
      InsertHtmlElement(t);
      return;
    case Tag::Rp:
    case Tag::Rt:
      if (InScope(Tag::Ruby)) GenerateImpliedEndTags(Tag::Rtc);
      InsertHtmlElement(t);
      return;
    case Tag::Math:
    case Tag::Svg:
      ReconstructFormatting();
      InsertForeignElement(t, t.tag == Tag::Math ? Namespace::MathMl : Namespace::Svg);
      if (t.self_closing) Pop();
      return;
    case Tag::Caption:
    case Tag::Col:
    case Tag::Colgroup:
    case Tag::Frame:
    case Tag::Head:
    case Tag::Tbody:
    case Tag::Td:
    case Tag::Tfoot:
    case Tag::Th:
    case Tag::Thead:
    case Tag::Tr:
      return;
    default: break;
  }
  ReconstructFormatting();
  InsertHtmlElement(t);
}

// 13.2.6.4.7 The "in body" insertion mode: end tags
void TreeBuilder::InBodyEndTag(const Tok& t) {
  switch (t.tag) {
    case Tag::Template: return InHead(t);
    case Tag::Body:
      if (!InScope(Tag::Body)) return;
      return SetMode(InsertionMode::AfterBody);
    case Tag::Html:
      if (!InScope(Tag::Body)) return;
      SetMode(InsertionMode::AfterBody);
      return AfterBody(t);
    case Tag::Address:
    case Tag::Article:
    case Tag::Aside:
    case Tag::Blockquote:
    case Tag::Button:
    case Tag::Center:
    case Tag::Details:
    case Tag::Dialog:
    case Tag::Dir:
    case Tag::Div:
    case Tag::Dl:
    case Tag::Fieldset:
    case Tag::Figcaption:
    case Tag::Figure:
    case Tag::Footer:
    case Tag::Header:
    case Tag::Hgroup:
    case Tag::Listing:
    case Tag::Main:
    case Tag::Menu:
    case Tag::Nav:
    case Tag::Ol:
    case Tag::Pre:
    case Tag::Search:
    case Tag::Section:
    case Tag::Summary:
    case Tag::Ul:
      if (!InScope(t.tag)) return;
      GenerateImpliedEndTags();
      PopUntil(t.tag);
      return;
    case Tag::Form: {
      if (!OnStack(Tag::Template)) {
        Node* node = form_;
        form_ = nullptr;
        if (!node || !stack_.HasInScopeAt(stack_.IndexOf(node))) return;
        GenerateImpliedEndTags();
        RemoveFromStack(node);
        return;
      }
      if (!InScope(Tag::Form)) return;
      GenerateImpliedEndTags();
      PopUntil(Tag::Form);
      return;
    }
    case Tag::P:
      if (!InScope(Tag::P, Scope::Button)) InsertHtmlElement(MakeTag(TokenType::StartTag, Tag::P));
      ClosePElement();
      return;
    case Tag::Li:
      if (!InScope(Tag::Li, Scope::ListItem)) return;
      GenerateImpliedEndTags(Tag::Li);
      PopUntil(Tag::Li);
      return;
    case Tag::Dd:
    case Tag::Dt:
      if (!InScope(t.tag)) return;
      GenerateImpliedEndTags(t.tag);
      PopUntil(t.tag);
      return;
    case Tag::H1:
    case Tag::H2:
    case Tag::H3:
    case Tag::H4:
    case Tag::H5:
    case Tag::H6:
      if (!InScope({Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6})) return;
      GenerateImpliedEndTags();
      PopUntilOneOf({Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6});
      return;
    case Tag::A:
    case Tag::B:
    case Tag::Big:
    case Tag::Code:
    case Tag::Em:
    case Tag::Font:
    case Tag::I:
    case Tag::Nobr:
    case Tag::S:
    case Tag::Small:
    case Tag::Strike:
    case Tag::Strong:
    case Tag::Tt:
    case Tag::U:
      if (!AdoptionAgency(t)) InBodyOtherEndTag(t);
      return;
    case Tag::Applet:
    case Tag::Marquee:
    case Tag::Object:
      if (!InScope(t.tag)) return;
      GenerateImpliedEndTags();
      PopUntil(t.tag);
      ClearFormattingToLastMarker();
      return;
    case Tag::Br: {
      Tok br = MakeTag(TokenType::StartTag, Tag::Br);
      return InBodyStartTag(br);
    }
    default: return InBodyOtherEndTag(t);
  }
}

// 13.2.6.4.7 The "in body" insertion mode: "any other end tag"
// The walk down the stack stops at the first special element, so the match is
// the highest element of the name if it lies at or above that element.
void TreeBuilder::InBodyOtherEndTag(const Tok& t) {
  // 1.-5. The walk in one look: `match` is the node of step 2, unless the nearest
  // special element stops the walk first (3.).
  int32_t match =
      t.tag != Tag::Unknown ? stack_.Topmost(t.tag) : stack_.TopmostNamed(false, t.name);
  if (match < 0 || match < stack_.TopmostSpecial()) return;
  // 2.1.
  GenerateImpliedEndTags(t.tag);
  // 2.3.
  PopThrough(match);
}

}  // namespace qv::html
