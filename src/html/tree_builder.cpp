// The tree builder's shared machinery: token dispatch, the stack of open elements
// with O(1) scope checks, the list of active formatting elements, and node
// insertion (foster parenting and text coalescing included).
#include "html/tree_builder.h"

#include <algorithm>
#include <array>
#include <functional>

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

bool IsDefaultScopeBoundary(const Node* n) {
  switch (n->ns) {
    case Namespace::Html:
      return TagFlags(n->tag) & kDefaultScopeTag;
    case Namespace::MathMl:
      return TagIn(n->tag,
                   {Tag::Mi, Tag::Mo, Tag::Mn, Tag::Ms, Tag::Mtext, Tag::AnnotationXml});
    case Namespace::Svg:
      return TagIn(n->tag, {Tag::ForeignObject, Tag::Desc, Tag::Title});
  }
  return false;
}

// Equal for Noah's Ark: same name, namespace and attributes, in any order.
uint64_t Fingerprint(const Node* n) {
  std::hash<std::string_view> h;
  uint64_t sum = 0;
  for (const Attribute& a : n->attributes()) {
    sum += (h(a.key()) * 0x9E3779B97F4A7C15ull) ^ h(a.value()) ^ (static_cast<uint64_t>(a.ns_id()) << 1);
  }
  return h(n->data()) * 31 + static_cast<uint64_t>(n->ns) + sum * 0xC2B2AE3D27D4EB4Full;
}

// Same attributes, in any order (the Noah's Ark comparison).
bool SameAttributes(const Node* a, const Node* b) {
  if (a->attributes().size() != b->attributes().size()) return false;
  for (const Attribute& x : a->attributes()) {
    bool found = false;
    for (const Attribute& y : b->attributes()) {
      if (x.ns_id() == y.ns_id() && x.key() == y.key() && x.value() == y.value()) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool SameElement(const Node* a, const Node* b) {
  return a->ns == b->ns && a->data() == b->data() && SameAttributes(a, b);
}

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
      topmost_(static_cast<size_t>(Tag::Count), -1),
      reconstruct_budget_(kReconstructBase + input_size / kReconstructBytesPerElement),
      adoption_budget_(kAdoptionBase + input_size * kAdoptionPerByte) {
  stack_.reserve(64);
}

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
//
// Each entry records the topmost scope boundary at or below it, and the next
// lower HTML element with the same tag; topmost_ gives the highest entry per tag.
// "Has an element in scope" is then a comparison of two indexes, which keeps
// deep stacks linear.

bool TreeBuilder::CurrentIs(Tag tag) const { return !stack_.empty() && IsHtml(Current(), tag); }

// Foreign elements are matched by their lower-case name.
static std::string_view ForeignKey(const Node* n) {
  if (n->tag != Tag::Unknown) return TagName(n->tag);
  return LowerCaseSvgTagName(n->data());
}

int32_t* TreeBuilder::ChainSlot(const Node* n) {
  if (n->ns == Namespace::Html && n->tag != Tag::Unknown) {
    return &topmost_[static_cast<size_t>(n->tag)];
  }
  bool foreign = n->ns != Namespace::Html;
  std::string_view key = foreign ? ForeignKey(n) : n->data();
  return &named_top_[foreign].try_emplace(key, -1).first->second;
}

int32_t TreeBuilder::NamedTopmost(bool foreign, std::string_view name) const {
  auto it = named_top_[foreign].find(name);
  return it == named_top_[foreign].end() ? -1 : it->second;
}

void TreeBuilder::Link(OpenElement& e, int32_t index) {
  int32_t* slot = ChainSlot(e.node);
  e.prev_same = *slot;
  *slot = index;
}

void TreeBuilder::Unlink(const OpenElement& e) { *ChainSlot(e.node) = e.prev_same; }

void TreeBuilder::Push(Node* n) {
  int32_t i = static_cast<int32_t>(stack_.size());
  OpenElement e;
  e.node = n;
  Link(e, i);
  bool html = n->ns == Namespace::Html;
  const OpenElement* below = stack_.empty() ? nullptr : &stack_.back();
  bool def = IsDefaultScopeBoundary(n);
  auto set = [&](int k, bool boundary) {
    e.boundary[k] = boundary ? i : (below ? below->boundary[k] : -1);
  };
  set(static_cast<int>(Scope::Default), def);
  set(static_cast<int>(Scope::ListItem), def || (html && (n->tag == Tag::Ol || n->tag == Tag::Ul)));
  set(static_cast<int>(Scope::Button), def || (html && n->tag == Tag::Button));
  set(static_cast<int>(Scope::Table),
      html && (n->tag == Tag::Html || n->tag == Tag::Table || n->tag == Tag::Template));
  set(kSpecialMark, IsSpecial(n));
  set(kHtmlMark, html);
  n->open = true;
  stack_.push_back(e);
}

void TreeBuilder::Pop() {
  OpenElement& e = stack_.back();
  Node* n = e.node;
  Unlink(e);
  n->open = false;
  stack_.pop_back();
  if (n->ns == Namespace::Html && n->tag == Tag::Option) MaybeCloneSelectedOption(n);
}

void TreeBuilder::PopUntil(Tag tag) {
  int32_t i = Topmost(tag);
  if (i < 0) return;
  while (static_cast<int32_t>(stack_.size()) > i) Pop();
}

void TreeBuilder::PopUntilOneOf(std::initializer_list<Tag> tags) {
  int32_t i = -1;
  for (Tag t : tags) i = std::max(i, Topmost(t));
  if (i < 0) return;
  while (static_cast<int32_t>(stack_.size()) > i) Pop();
}

int32_t TreeBuilder::IndexOf(const Node* n) const {
  if (!n->open) return -1;
  for (size_t i = stack_.size(); i-- > 0;) {
    if (stack_[i].node == n) return static_cast<int32_t>(i);
  }
  return -1;
}

void TreeBuilder::RemoveFromStack(Node* n) {
  int32_t i = IndexOf(n);
  if (i < 0) return;
  if (static_cast<size_t>(i) + 1 == stack_.size()) {
    Pop();
    return;
  }
  std::vector<Node*> above;
  for (size_t j = i + 1; j < stack_.size(); ++j) above.push_back(stack_[j].node);
  while (static_cast<int32_t>(stack_.size()) > i) {
    Unlink(stack_.back());
    stack_.pop_back();
  }
  n->open = false;
  for (Node* a : above) Push(a);
}

// Recomputes the bookkeeping of every entry from `index` up, after the entries
// there were edited in place. The caller unwound topmost_ for them first.
void TreeBuilder::RebuildStackFrom(size_t index) {
  std::vector<Node*> nodes;
  for (size_t j = index; j < stack_.size(); ++j) nodes.push_back(stack_[j].node);
  stack_.resize(index);
  for (Node* n : nodes) Push(n);
}

bool TreeBuilder::InScope(Tag tag, Scope scope) const {
  int32_t i = Topmost(tag);
  return i >= 0 && i >= stack_.back().boundary[static_cast<int>(scope)];
}

bool TreeBuilder::InScope(std::initializer_list<Tag> tags, Scope scope) const {
  for (Tag t : tags) if (InScope(t, scope)) return true;
  return false;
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

void TreeBuilder::SetListed(Node* n, bool listed) {
  n->listed = listed;
  if (listed) ark_[{Fingerprint(n), marker_depth_}].push_back(n);
}

void TreeBuilder::PushFormatting(Node* n) {
  // Noah's Ark: at most three equal entries after the last marker. The bucket
  // finds them without walking the list.
  std::vector<Node*>& bucket = ark_[{Fingerprint(n), marker_depth_}];
  size_t equal = 0, kept = 0;
  for (Node* e : bucket) {
    if (!e->listed) continue;
    bucket[kept++] = e;
    if (SameElement(e, n)) ++equal;
  }
  bucket.resize(kept);
  if (equal >= 3) {
    size_t seen = 0;
    for (size_t i = formatting_.size(); i-- > 0;) {
      Node* e = formatting_[i];
      if (!e) break;
      if (SameElement(e, n) && ++seen == equal) {
        e->listed = false;
        formatting_.erase(formatting_.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
    }
  }
  formatting_.push_back(n);
  n->listed = true;
  bucket.push_back(n);
}

void TreeBuilder::ClearFormattingToLastMarker() {
  while (!formatting_.empty()) {
    Node* e = formatting_.back();
    formatting_.pop_back();
    if (!e) {
      --marker_depth_;
      return;
    }
    e->listed = false;
  }
}

// 13.2.4.3 "Reconstruct the active formatting elements", with one bound the standard
// lacks: one document's reconstructions create at most reconstruct_budget_ elements
// (kReconstructBase plus one per kReconstructBytesPerElement input bytes). Unbounded,
// <div>, n open <b aN>, </div> and n times <p>x</p> make n squared elements. Past the
// budget the entries stay in the list, unopened, and text goes where it would go
// without them. The corpus pages make at most 16 such elements each.
void TreeBuilder::ReconstructFormatting() {
  if (formatting_.empty() || reconstruct_budget_ == 0) return;
  Node* last = formatting_.back();
  if (!last || last->open) return;
  size_t i = formatting_.size() - 1;
  while (i > 0) {
    Node* e = formatting_[i - 1];
    if (!e || e->open) break;
    --i;
  }
  FlushText();
  // Steps 7-10 (create, advance) for as many entries as the budget allows.
  for (; i < formatting_.size() && reconstruct_budget_ > 0; ++i, --reconstruct_budget_) {
    Node* clone = CloneElement(formatting_[i]);
    InsertAt(AppropriatePlace(), clone);
    Push(clone);
    formatting_[i]->listed = false;
    formatting_[i] = clone;
    SetListed(clone, true);
  }
}

int32_t TreeBuilder::FormattingIndex(const Node* n) const {
  if (!n->listed) return -1;
  for (size_t i = formatting_.size(); i-- > 0;) {
    if (formatting_[i] == n) return static_cast<int32_t>(i);
  }
  return -1;
}

void TreeBuilder::RemoveFormatting(Node* n) {
  int32_t i = FormattingIndex(n);
  if (i < 0) return;
  formatting_.erase(formatting_.begin() + i);
  n->listed = false;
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
    int32_t last_template = Topmost(Tag::Template);
    int32_t last_table = Topmost(Tag::Table);
    // 2.3.
    if (last_template >= 0 && (last_table < 0 || last_template > last_table)) {
      return {stack_[last_template].node->template_contents(), nullptr};
    }
    // 2.4.
    if (last_table < 0) return {stack_[0].node, nullptr};
    // 2.5.
    Node* table = stack_[last_table].node;
    if (table->parent) return {table->parent, table};
    // 2.6., 2.7.
    loc = {stack_[last_table - 1].node, nullptr};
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
    const Node* n = stack_[i].node;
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
