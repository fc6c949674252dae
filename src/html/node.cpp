#include "html/node.h"

namespace qv::html {

Document::Document() : arena_(std::make_unique<Arena>()) {
  root_ = arena_->New<Node>();
  root_->type = NodeType::Document;
}

Node* Document::CreateNode(NodeType type, std::string_view data, Namespace ns) {
  Node* n = arena_->New<Node>();
  n->type = type;
  n->ns = ns;
  n->data = arena_->Copy(data);
  if (type == NodeType::Element) n->tag = LookupTag(data);
  if (type == NodeType::Element && ns == Namespace::Html && data == "template") {
    n->template_contents = arena_->New<Node>();
    n->template_contents->type = NodeType::Document;
  }
  return n;
}

void Document::SetAttributes(Node* n, std::span<const Attribute> attrs) {
  Attribute* copy = arena_->NewArray<Attribute>(attrs.size());
  for (size_t i = 0; i < attrs.size(); ++i) {
    copy[i].ns = arena_->Copy(attrs[i].ns);
    copy[i].key = arena_->Copy(attrs[i].key);
    copy[i].value = arena_->Copy(attrs[i].value);
  }
  n->attrs = copy;
  n->attr_count = static_cast<uint32_t>(attrs.size());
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
