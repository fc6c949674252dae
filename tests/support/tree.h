/*
 * Nested calls build a tree from the leaves up: the arguments run first, so in E("p", {Text("x")})
 * the text node exists before the element it is appended to. All nodes come from the one document
 * a Tree holds, and stay detached until passed as a kid to E or Root.
 */
#pragma once
// Builds small document trees by hand, for tests that must not depend on the parser.
#include <initializer_list>
#include <string_view>
#include <vector>

#include "html/node.h"

namespace qvtest {

inline qv::html::NewAttribute A(std::string_view key, std::string_view value,
                                qv::html::AttrNs ns = qv::html::AttrNs::None) {
  return {ns, key, value};
}

class Tree {
 public:
  using Node = qv::html::Node;
  using Attribute = qv::html::NewAttribute;

  Node* E(std::string_view tag, std::initializer_list<Attribute> attrs = {},
          std::initializer_list<Node*> kids = {},
          qv::html::Namespace ns = qv::html::Namespace::Html) {
    Node* n = doc.CreateNode(qv::html::NodeType::Element, tag, ns);
    doc.SetAttributes(n, std::vector<Attribute>(attrs));
    // Appended in list order, so the order of siblings is the order written in the call.
    for (Node* k : kids) qv::html::Document::AppendChild(n, k);
    return n;
  }
  // Lets a test leave out the attributes; passing three arguments selects the overload above, so
  // this does not call itself.
  Node* E(std::string_view tag, std::initializer_list<Node*> kids) { return E(tag, {}, kids); }
  Node* Text(std::string_view s) { return doc.CreateNode(qv::html::NodeType::Text, s); }
  Node* Comment(std::string_view s) { return doc.CreateNode(qv::html::NodeType::Comment, s); }
  Node* Doctype(std::string_view name, std::initializer_list<Attribute> ids = {}) {
    Node* n = doc.CreateNode(qv::html::NodeType::Doctype, name);
    doc.SetAttributes(n, std::vector<Attribute>(ids));
    return n;
  }
  Node* ErrorNode() { return doc.CreateNode(qv::html::NodeType::Error, ""); }
  // Appends `kids` to the document node and returns it.
  Node* Root(std::initializer_list<Node*> kids) {
    // Nothing is cleared first, so a second call adds its kids after those of the first.
    for (Node* k : kids) qv::html::Document::AppendChild(doc.root(), k);
    return doc.root();
  }

  qv::html::Document doc;
};

}  // namespace qvtest
