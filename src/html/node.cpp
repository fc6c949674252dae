#include "html/node.h"

#include <algorithm>
#include <cstring>

namespace qv::html {
namespace {

uint32_t Clamped(size_t n) { return static_cast<uint32_t>(std::min<size_t>(n, kMaxTreeString)); }

}  // namespace

std::string_view AttrNsName(AttrNs ns) {
  switch (ns) {
    case AttrNs::None: return {};
    case AttrNs::XLink: return "xlink";
    case AttrNs::Xml: return "xml";
    case AttrNs::Xmlns: return "xmlns";
  }
  return {};
}

Document::Document() : arena_(std::make_unique<Arena>()) { root_ = NewNode(NodeType::Document); }

Node* Document::NewNode(NodeType type, Namespace ns, Tag tag) {
  bool is_template = type == NodeType::Element && ns == Namespace::Html && tag == Tag::Template;
  // Allocated as one array so that the contents node is `element + 1`.
  Node* n = arena_->NewArray<Node>(is_template ? 2 : 1);
  n->type = type;
  n->ns = ns;
  n->tag = tag;
  if (is_template) {
    n->has_contents_ = true;
    n[1].type = NodeType::Document;
  }
  return n;
}

Node* Document::CreateNode(NodeType type, std::string_view data, Namespace ns) {
  Node* n = NewNode(type, ns, type == NodeType::Element ? LookupTag(data) : Tag::Unknown);
  SetData(n, arena_->Copy(data.substr(0, kMaxTreeString)));
  return n;
}

void Document::SetData(Node* n, std::string_view data) {
  n->data_ = data.data();
  n->data_len_ = Clamped(data.size());
}

Attribute* Document::AllocateAttributes(Node* n, size_t count) {
  if (count == 0) {
    n->attrs_ = nullptr;
    return nullptr;
  }
  static_assert(alignof(Attribute) <= sizeof(size_t));
  void* block = arena_->Allocate(sizeof(size_t) + count * sizeof(Attribute), alignof(Attribute));
  *new (block) size_t = count;
  Attribute* attrs = reinterpret_cast<Attribute*>(static_cast<char*>(block) + sizeof(size_t));
  for (size_t i = 0; i < count; ++i) new (attrs + i) Attribute();
  n->attrs_ = attrs;
  return attrs;
}

void Document::Pack(Attribute& out, const NewAttribute& in) {
  uint32_t key_len = Clamped(in.key.size());
  uint32_t value_len = Clamped(in.value.size());
  char* text = nullptr;
  if (key_len + size_t{value_len} > 0) {
    text = static_cast<char*>(arena_->Allocate(key_len + size_t{value_len}, 1));
    if (key_len) std::memcpy(text, in.key.data(), key_len);
    if (value_len) std::memcpy(text + key_len, in.value.data(), value_len);
  }
  out.text_ = text;
  out.key_len_ = key_len;
  out.value_len_ = value_len;
  out.ns_ = in.ns;
}

void Document::SetAttributes(Node* n, std::span<const NewAttribute> attrs) {
  Attribute* out = AllocateAttributes(n, attrs.size());
  for (size_t i = 0; i < attrs.size(); ++i) Pack(out[i], attrs[i]);
}

Attribute Document::PackAttribute(const NewAttribute& a) {
  Attribute out;
  Pack(out, a);
  return out;
}

void Document::AppendAttributes(Node* n, std::span<const Attribute> more) {
  if (more.empty()) return;
  std::span<const Attribute> had = n->attributes();
  Attribute* out = AllocateAttributes(n, had.size() + more.size());
  std::copy(had.begin(), had.end(), out);
  std::copy(more.begin(), more.end(), out + had.size());
}

void Document::ShareNameAndAttributes(Node* copy, const Node* from) {
  copy->data_ = from->data_;
  copy->data_len_ = from->data_len_;
  copy->attrs_ = from->attrs_;
}

void Document::AppendChild(Node* parent, Node* child) { InsertBefore(parent, child, nullptr); }

void Document::InsertBefore(Node* parent, Node* child, Node* ref) {
  if (child->parent) Remove(child);
  child->parent = parent;
  child->next_sibling = ref;
  child->prev_sibling = ref ? ref->prev_sibling : parent->last_child;
  if (child->prev_sibling) child->prev_sibling->next_sibling = child;
  else parent->first_child = child;
  if (ref) ref->prev_sibling = child;
  else parent->last_child = child;
}

void Document::Remove(Node* child) {
  Node* parent = child->parent;
  if (!parent) return;
  if (child->prev_sibling) child->prev_sibling->next_sibling = child->next_sibling;
  else parent->first_child = child->next_sibling;
  if (child->next_sibling) child->next_sibling->prev_sibling = child->prev_sibling;
  else parent->last_child = child->prev_sibling;
  child->parent = child->prev_sibling = child->next_sibling = nullptr;
}

}  // namespace qv::html
