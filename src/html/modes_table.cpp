// The table insertion modes (in table through in cell) and "in template".
#include "html/tag_sets.h"
#include "html/tree_builder.h"

namespace qv::html {
// 13.2.6.4.9 The "in table" insertion mode: "clear the stack back to a table context"
void TreeBuilder::ClearStackBackToTableContext() {
  while (!IsHtmlOneOf(Current(), {Tag::Table, Tag::Template, Tag::Html})) Pop();
}

// 13.2.6.4.13 The "in table body" insertion mode: "clear the stack back to a table body context"
void TreeBuilder::ClearStackBackToTableBodyContext() {
  while (!IsHtmlOneOf(Current(), {Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template, Tag::Html})) {
    Pop();
  }
}

// 13.2.6.4.14 The "in row" insertion mode: "clear the stack back to a table row context"
void TreeBuilder::ClearStackBackToTableRowContext() {
  while (!IsHtmlOneOf(Current(), {Tag::Tr, Tag::Template, Tag::Html})) Pop();
}

// 13.2.6.4.9 The "in table" insertion mode
void TreeBuilder::InTable(const Tok& t) {
  switch (t.type) {
    case TokenType::Character:
      if (IsHtmlOneOf(Current(), {Tag::Table, Tag::Tbody, Tag::Template, Tag::Tfoot, Tag::Thead,
                                  Tag::Tr})) {
        table_text_.clear();
        table_text_dirty_ = false;
        original_mode_ = mode_;
        SetMode(InsertionMode::InTableText);
        return InTableText(t);
      }
      break;
    case TokenType::Comment: return InsertComment(t);
    case TokenType::Doctype: return;
    case TokenType::StartTag:
      switch (t.tag) {
        case Tag::Caption:
          ClearStackBackToTableContext();
          InsertMarker();
          InsertHtmlElement(t);
          return SetMode(InsertionMode::InCaption);
        case Tag::Colgroup:
          ClearStackBackToTableContext();
          InsertHtmlElement(t);
          return SetMode(InsertionMode::InColumnGroup);
        case Tag::Col:
          ClearStackBackToTableContext();
          InsertHtmlElement(MakeTag(TokenType::StartTag, Tag::Colgroup));
          SetMode(InsertionMode::InColumnGroup);
          return InColumnGroup(t);
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
          ClearStackBackToTableContext();
          InsertHtmlElement(t);
          return SetMode(InsertionMode::InTableBody);
        case Tag::Td:
        case Tag::Th:
        case Tag::Tr:
          ClearStackBackToTableContext();
          InsertHtmlElement(MakeTag(TokenType::StartTag, Tag::Tbody));
          SetMode(InsertionMode::InTableBody);
          return InTableBody(t);
        case Tag::Table:
          if (!InScope(Tag::Table, Scope::Table)) return;
          PopUntil(Tag::Table);
          ResetInsertionMode();
          return ProcessIn(mode_, t);
        case Tag::Style:
        case Tag::Script:
        case Tag::Template:
          return InHead(t);
        case Tag::Input:
          if (!IsHiddenInput(t)) break;
          InsertHtmlElement(t);
          Pop();
          return;
        case Tag::Form:
          if (OnStack(Tag::Template) || form_) return;
          form_ = InsertHtmlElement(t);
          Pop();
          return;
        default: break;
      }
      break;
    case TokenType::EndTag:
      switch (t.tag) {
        case Tag::Table:
          if (!InScope(Tag::Table, Scope::Table)) return;
          PopUntil(Tag::Table);
          return ResetInsertionMode();
        case Tag::Body:
        case Tag::Caption:
        case Tag::Col:
        case Tag::Colgroup:
        case Tag::Html:
        case Tag::Tbody:
        case Tag::Td:
        case Tag::Tfoot:
        case Tag::Th:
        case Tag::Thead:
        case Tag::Tr:
          return;
        case Tag::Template: return InHead(t);
        default: break;
      }
      break;
    case TokenType::EndOfFile: return InBody(t);
  }
  foster_parenting_ = true;
  InBody(t);
  foster_parenting_ = false;
}

// 13.2.6.4.10 The "in table text" insertion mode
void TreeBuilder::InTableText(const Tok& t) {
  if (t.type == TokenType::Character) {
    for (char c : t.data) {
      if (c == '\0') continue;
      table_text_.push_back(c);
      if (!IsWhitespace(c)) table_text_dirty_ = true;
    }
    return;
  }
  // The pending characters go in as one run: one token per character would give
  // the same nodes.
  if (table_text_dirty_) {
    foster_parenting_ = true;
    InBodyCharacters(table_text_);
    foster_parenting_ = false;
  } else {
    InsertCharacters(table_text_);
  }
  table_text_.clear();
  table_text_dirty_ = false;
  SetMode(original_mode_);
  ProcessIn(mode_, t);
}

// 13.2.6.4.11 The "in caption" insertion mode
void TreeBuilder::InCaption(const Tok& t) {
  bool start = t.type == TokenType::StartTag;
  bool end = t.type == TokenType::EndTag;
  if (end && t.tag == Tag::Caption) {
    if (!InScope(Tag::Caption, Scope::Table)) return;
    GenerateImpliedEndTags();
    PopUntil(Tag::Caption);
    ClearFormattingToLastMarker();
    return SetMode(InsertionMode::InTable);
  }
  if ((start && TagIn(t.tag, {Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td,
                              Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr})) ||
      (end && t.tag == Tag::Table)) {
    if (!InScope(Tag::Caption, Scope::Table)) return;
    GenerateImpliedEndTags();
    PopUntil(Tag::Caption);
    ClearFormattingToLastMarker();
    SetMode(InsertionMode::InTable);
    return InTable(t);
  }
  if (end && TagIn(t.tag, {Tag::Body, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Tbody, Tag::Td,
                           Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr})) {
    return;
  }
  InBody(t);
}

// 13.2.6.4.12 The "in column group" insertion mode
void TreeBuilder::InColumnGroup(const Tok& t) {
  switch (t.type) {
    case TokenType::Character: {
      Tok rest;
      if (!TakeWhitespace(t, Whitespace::kInserted, rest)) return;
      if (CurrentIs(Tag::Colgroup)) {
        Pop();
        SetMode(InsertionMode::InTable);
        return InTable(rest);
      }
      // "Anything else" with no colgroup to close (a template's contents): the
      // character is ignored alone and the mode stays, so every whitespace character
      // after it is still inserted.
      for (std::string_view data = rest.data; !data.empty();) {
        size_t start = 0;
        while (start < data.size() && !IsWhitespace(data[start])) ++start;
        data.remove_prefix(start);
        size_t run = LeadingWhitespace(data);
        if (run) InsertCharacters(data.substr(0, run));
        data.remove_prefix(run);
      }
      return;
    }
    case TokenType::Comment: return InsertComment(t);
    case TokenType::Doctype: return;
    case TokenType::StartTag:
      if (t.tag == Tag::Html) return InBody(t);
      if (t.tag == Tag::Col) {
        InsertHtmlElement(t);
        Pop();
        return;
      }
      if (t.tag == Tag::Template) return InHead(t);
      break;
    case TokenType::EndTag:
      if (t.tag == Tag::Colgroup) {
        if (!CurrentIs(Tag::Colgroup)) return;
        Pop();
        return SetMode(InsertionMode::InTable);
      }
      if (t.tag == Tag::Col) return;
      if (t.tag == Tag::Template) return InHead(t);
      break;
    case TokenType::EndOfFile: return InBody(t);
  }
  if (!CurrentIs(Tag::Colgroup)) return;
  Pop();
  SetMode(InsertionMode::InTable);
  InTable(t);
}

// 13.2.6.4.13 The "in table body" insertion mode
void TreeBuilder::InTableBody(const Tok& t) {
  bool start = t.type == TokenType::StartTag;
  bool end = t.type == TokenType::EndTag;
  if (start && t.tag == Tag::Tr) {
    ClearStackBackToTableBodyContext();
    InsertHtmlElement(t);
    return SetMode(InsertionMode::InRow);
  }
  if (start && (t.tag == Tag::Th || t.tag == Tag::Td)) {
    ClearStackBackToTableBodyContext();
    InsertHtmlElement(MakeTag(TokenType::StartTag, Tag::Tr));
    SetMode(InsertionMode::InRow);
    return InRow(t);
  }
  if (end && TagIn(t.tag, {Tag::Tbody, Tag::Tfoot, Tag::Thead})) {
    if (!InScope(t.tag, Scope::Table)) return;
    ClearStackBackToTableBodyContext();
    Pop();
    return SetMode(InsertionMode::InTable);
  }
  if ((start && TagIn(t.tag, {Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Tfoot,
                              Tag::Thead})) ||
      (end && t.tag == Tag::Table)) {
    if (!InScope({Tag::Tbody, Tag::Thead, Tag::Tfoot}, Scope::Table)) return;
    ClearStackBackToTableBodyContext();
    Pop();
    SetMode(InsertionMode::InTable);
    return InTable(t);
  }
  if (end && TagIn(t.tag, {Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Td,
                           Tag::Th, Tag::Tr})) {
    return;
  }
  InTable(t);
}

// 13.2.6.4.14 The "in row" insertion mode
void TreeBuilder::InRow(const Tok& t) {
  bool start = t.type == TokenType::StartTag;
  bool end = t.type == TokenType::EndTag;
  if (start && (t.tag == Tag::Th || t.tag == Tag::Td)) {
    ClearStackBackToTableRowContext();
    InsertHtmlElement(t);
    SetMode(InsertionMode::InCell);
    return InsertMarker();
  }
  if (end && t.tag == Tag::Tr) {
    if (!InScope(Tag::Tr, Scope::Table)) return;
    ClearStackBackToTableRowContext();
    Pop();
    return SetMode(InsertionMode::InTableBody);
  }
  if ((start && TagIn(t.tag, {Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Tfoot,
                              Tag::Thead, Tag::Tr})) ||
      (end && t.tag == Tag::Table)) {
    if (!InScope(Tag::Tr, Scope::Table)) return;
    ClearStackBackToTableRowContext();
    Pop();
    SetMode(InsertionMode::InTableBody);
    return InTableBody(t);
  }
  if (end && TagIn(t.tag, {Tag::Tbody, Tag::Tfoot, Tag::Thead})) {
    if (!InScope(t.tag, Scope::Table)) return;
    if (!InScope(Tag::Tr, Scope::Table)) return;
    ClearStackBackToTableRowContext();
    Pop();
    SetMode(InsertionMode::InTableBody);
    return InTableBody(t);
  }
  if (end && TagIn(t.tag, {Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Td,
                           Tag::Th})) {
    return;
  }
  InTable(t);
}

// 13.2.6.4.15 The "in cell" insertion mode: "close the cell"
void TreeBuilder::CloseCell() {
  // 1.
  GenerateImpliedEndTags();
  // 3.
  PopUntilOneOf({Tag::Td, Tag::Th});
  // 4.
  ClearFormattingToLastMarker();
  // 5.
  SetMode(InsertionMode::InRow);
}

// 13.2.6.4.15 The "in cell" insertion mode
void TreeBuilder::InCell(const Tok& t) {
  bool start = t.type == TokenType::StartTag;
  bool end = t.type == TokenType::EndTag;
  if (end && (t.tag == Tag::Td || t.tag == Tag::Th)) {
    if (!InScope(t.tag, Scope::Table)) return;
    GenerateImpliedEndTags();
    PopUntil(t.tag);
    ClearFormattingToLastMarker();
    return SetMode(InsertionMode::InRow);
  }
  if (start && TagIn(t.tag, {Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td,
                             Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Tr})) {
    if (!InScope({Tag::Td, Tag::Th}, Scope::Table)) return;
    CloseCell();
    return InRow(t);
  }
  if (end && TagIn(t.tag, {Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html})) return;
  if (end && TagIn(t.tag, {Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr})) {
    if (!InScope(t.tag, Scope::Table)) return;
    CloseCell();
    return InRow(t);
  }
  InBody(t);
}

// 13.2.6.4.16 The "in template" insertion mode
void TreeBuilder::InTemplate(const Tok& t) {
  auto switch_to = [&](InsertionMode m) {
    template_modes_.pop_back();
    template_modes_.push_back(m);
    SetMode(m);
    ProcessIn(m, t);
  };
  switch (t.type) {
    case TokenType::Character:
    case TokenType::Comment:
    case TokenType::Doctype:
      return InBody(t);
    case TokenType::StartTag:
      switch (t.tag) {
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
        case Tag::Caption:
        case Tag::Colgroup:
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Thead:
          return switch_to(InsertionMode::InTable);
        case Tag::Col: return switch_to(InsertionMode::InColumnGroup);
        case Tag::Tr: return switch_to(InsertionMode::InTableBody);
        case Tag::Td:
        case Tag::Th:
          return switch_to(InsertionMode::InRow);
        default: return switch_to(InsertionMode::InBody);
      }
    case TokenType::EndTag:
      if (t.tag == Tag::Template) return InHead(t);
      return;
    case TokenType::EndOfFile:
      if (!OnStack(Tag::Template)) return;
      PopUntil(Tag::Template);
      ClearFormattingToLastMarker();
      template_modes_.pop_back();
      ResetInsertionMode();
      return ProcessIn(mode_, t);
  }
}

}  // namespace qv::html
