// The tree builder's shared machinery: token dispatch, popping and removal on the
// stack of open elements, reconstruction of the active formatting elements, and
// node insertion (foster parenting and text coalescing included).
#include "html/tree_builder.h"

#include <algorithm>
#include <array>

#include "html/tag_sets.h"

namespace qv::html {
namespace {

// The element categories of 13.2.4.2 (formatting, special, the default scope's
// boundaries) and the implied end tags of 13.2.6.3.
constexpr std::array<uint8_t, static_cast<size_t>(Tag::Count)> BuildTagFlags() {
  std::array<uint8_t, static_cast<size_t>(Tag::Count)> f{};
  auto set = [&](std::initializer_list<Tag> tags, uint8_t flag) {
    for (Tag t : tags) f[static_cast<size_t>(t)] |= flag;
  };
  set({Tag::A, Tag::B, Tag::Big, Tag::Code, Tag::Em, Tag::Font, Tag::I, Tag::Nobr, Tag::S,
       Tag::Small, Tag::Strike, Tag::Strong, Tag::Tt, Tag::U},
      kFormattingTag);
  set({Tag::Dd, Tag::Dt, Tag::Li, Tag::Optgroup, Tag::Option, Tag::P, Tag::Rb, Tag::Rp, Tag::Rt,
       Tag::Rtc},
      kImpliedEndTag | kImpliedEndThoroughTag);
  set({Tag::Caption, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th, Tag::Thead,
       Tag::Tr},
      kImpliedEndThoroughTag);
  set({Tag::Applet, Tag::Caption, Tag::Html, Tag::Table, Tag::Td, Tag::Th, Tag::Marquee,
       Tag::Object, Tag::Template},
      kDefaultScopeTag);
  set({Tag::Address, Tag::Applet, Tag::Area, Tag::Article, Tag::Aside, Tag::Base, Tag::Basefont,
       Tag::Bgsound, Tag::Blockquote, Tag::Body, Tag::Br, Tag::Button, Tag::Caption, Tag::Center,
       Tag::Col, Tag::Colgroup, Tag::Dd, Tag::Details, Tag::Dir, Tag::Div, Tag::Dl, Tag::Dt,
       Tag::Embed, Tag::Fieldset, Tag::Figcaption, Tag::Figure, Tag::Footer, Tag::Form,
       Tag::Frame, Tag::Frameset, Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6, Tag::Head,
       Tag::Header, Tag::Hgroup, Tag::Hr, Tag::Html, Tag::Iframe, Tag::Img, Tag::Input,
       Tag::Keygen, Tag::Li, Tag::Link, Tag::Listing, Tag::Main, Tag::Marquee, Tag::Menu,
       Tag::Meta, Tag::Nav, Tag::Noembed, Tag::Noframes, Tag::Noscript, Tag::Object, Tag::Ol,
       Tag::P, Tag::Param, Tag::Plaintext, Tag::Pre, Tag::Script, Tag::Search, Tag::Section,
       Tag::Source, Tag::Style, Tag::Summary, Tag::Table, Tag::Tbody, Tag::Td, Tag::Template,
       Tag::Textarea, Tag::Tfoot, Tag::Th, Tag::Thead, Tag::Title, Tag::Tr, Tag::Track, Tag::Ul,
       Tag::Wbr, Tag::Xmp},
      kSpecialTag);
  return f;
}
constexpr auto kTagFlags = BuildTagFlags();

}  // namespace

// 13.2.6 Tree construction: "HTML integration point".
bool IsHtmlIntegrationPoint(const Node* n) {
  if (n->ns == Namespace::Svg) return TagIn(n->tag, {Tag::ForeignObject, Tag::Desc, Tag::Title});
  if (n->ns == Namespace::MathMl && n->tag == Tag::AnnotationXml) {
    for (const Attribute& a : n->attributes()) {
      if (a.ns_id() == AttrNs::None && a.key() == "encoding") {
        return EqualsIgnoreCase(a.value(), "text/html") ||
               EqualsIgnoreCase(a.value(), "application/xhtml+xml");
      }
    }
  }
  return false;
}

bool IsHiddenInput(const Token& t) {
  for (const TokenAttribute& a : t.attributes) {
    if (a.name == "type") return EqualsIgnoreCase(a.value, "hidden");
  }
  return false;
}

uint8_t TagFlags(Tag t) { return kTagFlags[static_cast<size_t>(t)]; }

bool IsSpecial(const Node* n) {
  if (n->ns == Namespace::Html) return TagFlags(n->tag) & kSpecialTag;
  return IsDefaultScopeBoundary(n);
}

TreeBuilder::TreeBuilder(Document& doc, ParseOptions options, size_t input_size)
    : doc_(doc),
      options_(options),
      reconstruct_budget_(kReconstructBase + input_size / kReconstructBytesPerElement),
      adoption_budget_(kAdoptionBase + input_size * kAdoptionPerByte) {}

TreeBuilder::Tok TreeBuilder::MakeTag(TokenType type, Tag tag) {
  Tok t;
  t.type = type;
  t.name = TagName(tag);
  t.tag = tag;
  return t;
}

// ---- Dispatch ----

void TreeBuilder::ProcessToken(const Token& token) {
  Tok t;
  static_cast<Token&>(t) = token;
  if (t.type == TokenType::StartTag || t.type == TokenType::EndTag) t.tag = LookupTag(t.name);
  if (t.type != TokenType::Character) FlushText();
  if (skip_newline_) {
    skip_newline_ = false;
    if (t.type == TokenType::Character && !t.data.empty() && t.data[0] == '\n') {
      t.data.remove_prefix(1);
      if (t.data.empty()) return;
    }
  }
  Dispatch(t);
  if (t.type == TokenType::EndOfFile) {
    // Stopping parsing pops every open element (an option's close matters).
    FlushText();
    while (!stack_.empty()) Pop();
    ApplyAddedAttributes();
  }
}

bool TreeBuilder::AdjustedCurrentNodeIsForeign() const {
  return !stack_.empty() && Current()->ns != Namespace::Html;
}

// 13.2.6 Tree construction: the tree construction dispatcher. With no fragment
// parsing, the adjusted current node is the current node.
void TreeBuilder::Dispatch(const Tok& t) {
  if (stack_.empty() || t.type == TokenType::EndOfFile) return ProcessIn(mode_, t);
  const Node* n = Current();
  if (n->ns == Namespace::Html) return ProcessIn(mode_, t);
  bool start = t.type == TokenType::StartTag;
  if (IsMathMlTextIntegrationPoint(n) &&
      ((start && t.tag != Tag::Mglyph && t.tag != Tag::Malignmark) ||
       t.type == TokenType::Character)) {
    return ProcessIn(mode_, t);
  }
  if (n->ns == Namespace::MathMl && n->tag == Tag::AnnotationXml && start && t.tag == Tag::Svg) {
    return ProcessIn(mode_, t);
  }
  if ((start || t.type == TokenType::Character) && IsHtmlIntegrationPoint(n)) {
    return ProcessIn(mode_, t);
  }
  InForeignContent(t);
}

void TreeBuilder::ProcessIn(InsertionMode mode, const Tok& t) {
  switch (mode) {
    case InsertionMode::Initial: return Initial(t);
    case InsertionMode::BeforeHtml: return BeforeHtml(t);
    case InsertionMode::BeforeHead: return BeforeHead(t);
    case InsertionMode::InHead: return InHead(t);
    case InsertionMode::InHeadNoscript: return InHeadNoscript(t);
    case InsertionMode::AfterHead: return AfterHead(t);
    case InsertionMode::InBody: return InBody(t);
    case InsertionMode::Text: return Text(t);
    case InsertionMode::InTable: return InTable(t);
    case InsertionMode::InTableText: return InTableText(t);
    case InsertionMode::InCaption: return InCaption(t);
    case InsertionMode::InColumnGroup: return InColumnGroup(t);
    case InsertionMode::InTableBody: return InTableBody(t);
    case InsertionMode::InRow: return InRow(t);
    case InsertionMode::InCell: return InCell(t);
    case InsertionMode::InTemplate: return InTemplate(t);
    case InsertionMode::AfterBody: return AfterBody(t);
    case InsertionMode::InFrameset: return InFrameset(t);
    case InsertionMode::AfterFrameset: return AfterFrameset(t);
    case InsertionMode::AfterAfterBody: return AfterAfterBody(t);
    case InsertionMode::AfterAfterFrameset: return AfterAfterFrameset(t);
  }
}

// ---- The stack of open elements ----

bool TreeBuilder::CurrentIs(Tag tag) const { return !stack_.empty() && IsHtml(Current(), tag); }

void TreeBuilder::Popped(Node* n) {
  if (n->ns == Namespace::Html && n->tag == Tag::Option) MaybeCloneSelectedOption(n);
}

void TreeBuilder::Pop() { Popped(stack_.Pop()); }

void TreeBuilder::PopThrough(int32_t index) {
  stack_.PopThrough(index, [this](Node* n) { Popped(n); });
}

void TreeBuilder::PopUntil(Tag tag) { PopThrough(stack_.Topmost(tag)); }

void TreeBuilder::PopUntilOneOf(std::initializer_list<Tag> tags) {
  int32_t i = -1;
  for (Tag t : tags) i = std::max(i, stack_.Topmost(t));
  PopThrough(i);
}

// Removing the current node is popping it.
void TreeBuilder::RemoveFromStack(Node* n) {
  if (!stack_.empty() && Current() == n) return Pop();
  stack_.Remove(n);
}

// 13.2.6.3 Closing elements that have implied end tags
void TreeBuilder::GenerateImpliedEndTags(Tag except) {
  while (!stack_.empty()) {
    const Node* n = Current();
    if (n->ns != Namespace::Html || !IsImpliedEnd(n->tag) || n->tag == except) return;
    Pop();
  }
}

void TreeBuilder::GenerateAllImpliedEndTagsThoroughly() {
  while (!stack_.empty()) {
    const Node* n = Current();
    if (n->ns != Namespace::Html || !IsImpliedEndThorough(n->tag)) return;
    Pop();
  }
}

void TreeBuilder::ClosePElement() {
  GenerateImpliedEndTags(Tag::P);
  PopUntil(Tag::P);
}

// ---- The list of active formatting elements ----

// 13.2.4.3 "Reconstruct the active formatting elements", with one bound the standard
// lacks: one document's reconstructions create at most reconstruct_budget_ elements
// (kReconstructBase plus one per kReconstructBytesPerElement input bytes). Unbounded,
// <div>, n open <b aN>, </div> and n times <p>x</p> make n squared elements. Past the
// budget the entries stay in the list, unopened, and text goes where it would go
// without them. The corpus pages make at most 16 such elements each.
void TreeBuilder::ReconstructFormatting() {
  // 1. Nothing to reconstruct in an empty list.
  if (formatting_.empty() || reconstruct_budget_ == 0) return;
  // 2. Nor when the last entry is a marker or an open element.
  auto open_or_marker = [&](const Node* e) { return !e || stack_.Contains(e); };
  if (open_or_marker(formatting_[formatting_.size() - 1])) return;
  // 3-6. Rewind from the last entry to the earliest one after the last marker or
  // open element.
  size_t entry = formatting_.size() - 1;
  while (entry > 0 && !open_or_marker(formatting_[entry - 1])) --entry;
  FlushText();
  // 7-10. Create, replace and advance to the end of the list, for as many entries as
  // the budget allows.
  for (; entry < formatting_.size() && reconstruct_budget_ > 0; ++entry, --reconstruct_budget_) {
    Node* clone = CloneElement(formatting_[entry]);
    InsertAt(AppropriatePlace(), clone);
    Push(clone);
    formatting_.Replace(entry, clone);
  }
}

// ---- Creating and inserting nodes ----

// 13.2.6.1 Creating and inserting nodes: "the appropriate place for inserting a node".
TreeBuilder::Location TreeBuilder::AppropriatePlace(Node* override_target) const {
  // 1.
  Node* target = override_target ? override_target : Current();
  // 2., otherwise: inside target, after its last child.
  Location loc{target, nullptr};
  // 2., foster parenting.
  if (foster_parenting_ &&
      IsHtmlOneOf(target, {Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr})) {
    // 2.1., 2.2.
    int32_t last_template = stack_.Topmost(Tag::Template);
    int32_t last_table = stack_.Topmost(Tag::Table);
    // 2.3.
    if (last_template >= 0 && (last_table < 0 || last_template > last_table)) {
      return {stack_[last_template]->template_contents(), nullptr};
    }
    // 2.4.
    if (last_table < 0) return {stack_[0], nullptr};
    // 2.5.
    Node* table = stack_[last_table];
    if (table->parent) return {table->parent, table};
    // 2.6., 2.7.
    loc = {stack_[last_table - 1], nullptr};
  }
  // 3.
  if (IsHtml(loc.parent, Tag::Template)) return {loc.parent->template_contents(), nullptr};
  // 4.
  return loc;
}

void TreeBuilder::InsertAt(Location where, Node* n) {
  Document::InsertBefore(where.parent, n, where.before);
}

Node* TreeBuilder::CloneElement(const Node* n) {
  Node* c = doc_.NewNode(NodeType::Element, n->ns, n->tag);
  Document::ShareNameAndAttributes(c, n);
  return c;
}

// 13.2.6.1: "insert an HTML element" (a foreign element in the HTML namespace).
Node* TreeBuilder::InsertHtmlElement(const Tok& t) {
  // 1.
  Location loc = AppropriatePlace();
  // 2.
  Node* n = CreateElement(t, Namespace::Html, loc.parent);
  // 3. Pending text goes in first: it came before the element.
  FlushText();
  InsertAt(loc, n);
  if (t.tag == Tag::Option || t.tag == Tag::Selectedcontent) NoteSelectContent(n);
  // 4., 5.
  Push(n);
  return n;
}

// 13.2.6.1: "insert a foreign element".
Node* TreeBuilder::InsertForeignElement(const Tok& t, Namespace ns) {
  // 1.
  Location loc = AppropriatePlace();
  // 2.
  Node* n = CreateElement(t, ns, loc.parent);
  // 3.
  FlushText();
  InsertAt(loc, n);
  // 4., 5.
  Push(n);
  return n;
}

// 13.2.6.1: "insert a comment"; `where` is step 2's position.
void TreeBuilder::InsertComment(const Tok& t, Location where) {
  FlushText();
  Node* n = doc_.CreateNode(NodeType::Comment, t.data);
  InsertAt(where, n);
}

// 13.2.6.1: "insert a character", for a run of them. Characters wait in text_
// until something else is inserted, so a run split across many tokens becomes one
// text node with one copy; FlushText does steps 4 and 5.
void TreeBuilder::InsertCharacters(std::string_view data) {
  if (data.empty()) return;
  // 2.
  Location loc = AppropriatePlace();
  // 3.
  if (loc.parent == doc_.root()) return;  // the document takes no text
  if (text_at_.parent && text_at_.parent == loc.parent && text_at_.before == loc.before) {
    // In place while nothing else was allocated since the last piece.
    text_ = doc_.arena().Grow(text_, data, text_room_);
    return;
  }
  FlushText();
  Node* prev = loc.before ? loc.before->prev_sibling : loc.parent->last_child;
  text_node_ = prev && prev->type == NodeType::Text ? prev : nullptr;
  text_at_ = loc;
  text_ = doc_.arena().Copy(data);
  text_room_ = 0;
}

// "Insert a character" step 4 (the adjacent text node takes the data). The node
// keeps room to grow, since other nodes may have been allocated since it last grew
// (foster-parented text between comments in a table, for one).
void TreeBuilder::ExtendText(Node* n, std::string_view more) {
  size_t& room = text_node_room_[n];
  Document::SetData(n, doc_.arena().Grow(n->data(), more, room));
}

void TreeBuilder::FlushText() {
  if (!text_at_.parent) return;
  Location at = text_at_;
  text_at_ = {};
  std::string_view text = text_;
  if (text_node_ && text_node_->data().size() + text.size() <= kMaxTreeString) {
    ExtendText(text_node_, text);
    text = {};
  }
  // Text beyond what one node holds goes on in further text nodes.
  while (!text.empty()) {
    std::string_view part = text.substr(0, kMaxTreeString);
    Node* n = doc_.NewNode(NodeType::Text);
    Document::SetData(n, part);
    InsertAt(at, n);
    text.remove_prefix(part.size());
  }
  text_node_ = nullptr;
  text_ = {};
}

// Attributes of a repeated <html> or <body> tag (13.2.6.4.7, start tags "html" and
// "body"): each key the element lacks is added with every occurrence it has in the
// new tag, in order. A key set answers "lacks"; the element gets them at the end.
void TreeBuilder::AddMissingAttributes(Node* target, const Tok& t) {
  if (t.attributes.empty()) return;
  auto it = std::find_if(added_attributes_.begin(), added_attributes_.end(),
                         [&](const AddedAttributes& a) { return a.target == target; });
  if (it == added_attributes_.end()) {
    it = added_attributes_.insert(added_attributes_.end(), AddedAttributes{target, {}, {}});
    for (const Attribute& a : target->attributes()) {
      if (a.ns_id() == AttrNs::None) it->keys.insert(a.key());
    }
  }
  size_t first = it->added.size();
  for (const TokenAttribute& a : t.attributes) {
    if (!it->keys.contains(a.name)) {
      it->added.push_back(doc_.PackAttribute({AttrNs::None, a.name, a.value}));
    }
  }
  for (size_t i = first; i < it->added.size(); ++i) it->keys.insert(it->added[i].key());
}

void TreeBuilder::ApplyAddedAttributes() {
  for (const AddedAttributes& a : added_attributes_) doc_.AppendAttributes(a.target, a.added);
  added_attributes_.clear();
}

// 13.2.6.2 Parsing elements that contain only text: the generic raw text and
// RCDATA element parsing algorithms, told apart by `state`.
void TreeBuilder::GenericText(const Tok& t, TextState state) {
  // 1.
  InsertHtmlElement(t);
  // 2.
  if (tokenizer_) tokenizer_->SwitchTo(state, t.name);
  // 3.
  original_mode_ = mode_;
  // 4.
  SetMode(InsertionMode::Text);
}

// 13.2.4.1 The insertion mode: "reset the insertion mode appropriately". Without
// fragment parsing, step 3 never puts a context element in node's place.
void TreeBuilder::ResetInsertionMode() {
  // 1.-3., 16., 17. From the current node down; `last` marks the bottom entry.
  for (size_t i = stack_.size(); i-- > 0;) {
    const Node* n = stack_[i];
    bool last = i == 0;
    // Steps 4 to 14 name HTML elements only.
    if (n->ns != Namespace::Html) {
      if (last) return SetMode(InsertionMode::InBody);
      continue;
    }
    switch (n->tag) {
      // 4.
      case Tag::Td:
      case Tag::Th:
        if (!last) return SetMode(InsertionMode::InCell);
        break;
      // 5.
      case Tag::Tr: return SetMode(InsertionMode::InRow);
      // 6.
      case Tag::Tbody:
      case Tag::Thead:
      case Tag::Tfoot: return SetMode(InsertionMode::InTableBody);
      // 7.
      case Tag::Caption: return SetMode(InsertionMode::InCaption);
      // 8.
      case Tag::Colgroup: return SetMode(InsertionMode::InColumnGroup);
      // 9.
      case Tag::Table: return SetMode(InsertionMode::InTable);
      // 10.
      case Tag::Template: return SetMode(template_modes_.back());
      // 11.
      case Tag::Head:
        if (!last) return SetMode(InsertionMode::InHead);
        break;
      // 12.
      case Tag::Body: return SetMode(InsertionMode::InBody);
      // 13.
      case Tag::Frameset: return SetMode(InsertionMode::InFrameset);
      // 14.
      case Tag::Html:
        return SetMode(head_ ? InsertionMode::AfterHead : InsertionMode::BeforeHead);
      default: break;
    }
    // 15.
    if (last) return SetMode(InsertionMode::InBody);
  }
}

}  // namespace qv::html
