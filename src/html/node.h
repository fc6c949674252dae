#pragma once
// The document tree: document, element, text, comment and doctype nodes (and an
// error kind that the parser never makes) in one arena owned by Document.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "html/arena.h"
#include "html/tag.h"

namespace qv::html {

enum class NodeType : uint8_t { Document, Element, Text, Comment, Doctype, Error };
enum class Namespace : uint8_t { Html, MathMl, Svg };
// Only adjusted foreign attributes have one.
enum class AttrNs : uint8_t { None, XLink, Xml, Xmlns };

std::string_view AttrNsName(AttrNs ns);  // "", "xlink", "xml", "xmlns"

// Strings in the tree are at most this long: a longer text becomes several text
// nodes, a longer attribute value, comment or name keeps its first kMaxTreeString
// bytes (only a page of more than a gigabyte can hold one).
inline constexpr size_t kMaxTreeString = UINT32_MAX;

// An attribute as stored in the tree: key and value side by side in the arena,
// 24 bytes, since a page holds thousands.
class Attribute {
 public:
  AttrNs ns_id() const { return ns_; }
  std::string_view ns() const { return AttrNsName(ns_); }
  std::string_view key() const { return {text_, key_len_}; }
  std::string_view value() const { return {text_ + key_len_, value_len_}; }

 private:
  friend class Document;
  const char* text_ = nullptr;
  uint32_t key_len_ = 0;
  uint32_t value_len_ = 0;
  AttrNs ns_ = AttrNs::None;
};

// An attribute to be copied into a tree.
struct NewAttribute {
  AttrNs ns = AttrNs::None;
  std::string_view key;
  std::string_view value;
};

// 64 bytes: nodes are most of a tree's memory.
class Node {
 public:
  NodeType type = NodeType::Element;
  Namespace ns = Namespace::Html;
  // Element: the interned tag name (Tag::Unknown for other names); foreign
  // elements keep the tag of their lower-case token name.
  Tag tag = Tag::Unknown;
  // Parser bookkeeping: on the stack of open elements; in the list of active
  // formatting elements.
  bool open : 1 = false;
  bool listed : 1 = false;

 private:
  friend class Document;
  bool has_contents_ : 1 = false;  // the contents node is the next array element
  uint32_t data_len_ = 0;
  const char* data_ = nullptr;

 public:
  Node* parent = nullptr;
  Node* first_child = nullptr;
  Node* last_child = nullptr;
  Node* prev_sibling = nullptr;
  Node* next_sibling = nullptr;

 private:
  const Attribute* attrs_ = nullptr;  // the count sits in the 8 bytes before

 public:
  // Element: tag name, ASCII lower case (adjusted case for foreign elements).
  // Text, comment: the text. Doctype: the name; identifiers are the attributes
  // "public" and "system".
  std::string_view data() const { return {data_, data_len_}; }
  std::span<const Attribute> attributes() const {
    if (!attrs_) return {};
    return {attrs_, *reinterpret_cast<const size_t*>(reinterpret_cast<const char*>(attrs_) -
                                                     sizeof(size_t))};
  }
  // A template element's contents: a node of type Document standing for the
  // template's document fragment. Null for every other node.
  Node* template_contents() const { return has_contents_ ? const_cast<Node*>(this + 1) : nullptr; }
  bool IsElement(std::string_view name) const {
    return type == NodeType::Element && ns == Namespace::Html && data() == name;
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

static_assert(sizeof(void*) != 8 || (sizeof(Node) == 64 && sizeof(Attribute) == 24));

enum class QuirksMode : uint8_t { NoQuirks, Quirks, LimitedQuirks };

// Owns a tree and everything in it; moving it keeps node addresses.
class Document {
 public:
  Document();
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;

  Node* root() const { return root_; }
  QuirksMode quirks_mode = QuirksMode::NoQuirks;

  // Building. A bare node; an HTML template element comes with its contents node.
  Node* NewNode(NodeType type, Namespace ns = Namespace::Html, Tag tag = Tag::Unknown);
  // A node holding a copy of `data` (an element's tag is looked up from it).
  Node* CreateNode(NodeType type, std::string_view data, Namespace ns = Namespace::Html);
  // `data` must outlive the tree: in its arena or static.
  static void SetData(Node* n, std::string_view data);
  // Copies the attributes in.
  void SetAttributes(Node* n, std::span<const NewAttribute> attrs);
  // An attribute's key and value copied into the arena, ready for AppendAttributes.
  Attribute PackAttribute(const NewAttribute& a);
  // Gives `n` one new array: the attributes it has, then `more`.
  void AppendAttributes(Node* n, std::span<const Attribute> more);
  // `copy` takes the name and attributes of `from` without copying them.
  static void ShareNameAndAttributes(Node* copy, const Node* from);
  static void AppendChild(Node* parent, Node* child);
  // Inserts `child` before `ref`, a child of `parent`; appends when `ref` is null.
  static void InsertBefore(Node* parent, Node* child, Node* ref);
  static void Remove(Node* child);

  Arena& arena() { return *arena_; }
  size_t BytesReserved() const { return arena_->BytesReserved(); }

 private:
  Attribute* AllocateAttributes(Node* n, size_t count);
  void Pack(Attribute& out, const NewAttribute& in);

  std::unique_ptr<Arena> arena_;
  Node* root_;
};

}  // namespace qv::html
