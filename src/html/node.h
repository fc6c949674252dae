#pragma once
// The document tree: document, element, text, comment and doctype nodes (and an
// error kind that the parser never makes) in one arena owned by Document.
#include <cstdint>
#include <span>
#include <string_view>

#include "html/arena.h"
#include "html/tag.h"

namespace qv::html {

enum class NodeType : uint8_t { Document, Element, Text, Comment, Doctype, Error };
enum class Namespace : uint8_t { Html, MathMl, Svg };

struct Attribute {
  std::string_view ns;  // "" for ordinary attributes; "xlink", "xml" or "xmlns"
  std::string_view key;
  std::string_view value;
};

struct Node {
  NodeType type = NodeType::Element;
  Namespace ns = Namespace::Html;
  // Element: the interned tag name (Tag::Unknown for other names); foreign
  // elements keep the tag of their lower-case token name.
  Tag tag = Tag::Unknown;
  // Parser bookkeeping: on the stack of open elements; in the list of active
  // formatting elements.
  bool open : 1 = false;
  bool listed : 1 = false;
  uint32_t attr_count = 0;  // here rather than beside attrs: keeps a node at 80 bytes
  // Element: tag name, ASCII lower case (adjusted case for foreign elements).
  // Text, comment: the text. Doctype: the name; identifiers are the attributes
  // "public" and "system".
  std::string_view data;
  Node* parent = nullptr;
  Node* first_child = nullptr;
  Node* last_child = nullptr;
  Node* prev_sibling = nullptr;
  Node* next_sibling = nullptr;
  const Attribute* attrs = nullptr;
  // A template element's contents: a node of type Document standing for the
  // template's document fragment. Null for every other node.
  Node* template_contents = nullptr;

  std::span<const Attribute> attributes() const { return {attrs, attr_count}; }
  bool IsElement(std::string_view name) const {
    return type == NodeType::Element && ns == Namespace::Html && data == name;
  }
};

// The node after `n` in a pre-order walk of the subtree under `root`, or null at the
// end. Children are skipped when `enter` is false. Template contents are not entered.
inline const Node* NextInPreOrder(const Node* n, const Node* root, bool enter = true) {
  if (enter && n->first_child) return n->first_child;
  while (n != root) {
    if (n->next_sibling) return n->next_sibling;
    n = n->parent;
  }
  return nullptr;
}
inline Node* NextInPreOrder(Node* n, const Node* root, bool enter = true) {
  return const_cast<Node*>(NextInPreOrder(static_cast<const Node*>(n), root, enter));
}

enum class QuirksMode : uint8_t { NoQuirks, Quirks, LimitedQuirks };

// Owns a tree and everything in it; moving it keeps node addresses.
class Document {
 public:
  Document();
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;

  Node* root() const { return root_; }
  QuirksMode quirks_mode = QuirksMode::NoQuirks;

  // Building. Strings are copied into the document's arena.
  Node* CreateNode(NodeType type, std::string_view data, Namespace ns = Namespace::Html);
  void SetAttributes(Node* n, std::span<const Attribute> attrs);
  static void AppendChild(Node* parent, Node* child);
  // Inserts `child` before `ref`, a child of `parent`; appends when `ref` is null.
  static void InsertBefore(Node* parent, Node* child, Node* ref);
  static void Remove(Node* child);

  Arena& arena() { return *arena_; }
  size_t BytesReserved() const { return arena_->BytesReserved(); }

 private:
  std::unique_ptr<Arena> arena_;
  Node* root_;
};

}  // namespace qv::html
