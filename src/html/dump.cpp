#include "html/dump.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::html {
namespace {

std::string_view NamespacePrefix(Namespace ns) {
  switch (ns) {
    case Namespace::Html: return "";
    case Namespace::Svg: return "svg ";
    case Namespace::MathMl: return "math ";
  }
  return "";
}

std::string_view DoctypeId(const Node* n, std::string_view key) {
  for (const Attribute& a : n->attributes()) {
    if (a.key() == key) return a.value();
  }
  return {};
}

void Indent(std::string& out, int depth) {
  out.append("| ");
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

void DumpElement(std::string& out, const Node* n, int depth,
                 std::vector<std::pair<std::string, std::string_view>>& attrs) {
  Indent(out, depth);
  out.push_back('<');
  out.append(NamespacePrefix(n->ns));
  out.append(n->data());
  out.append(">\n");
  attrs.clear();
  for (const Attribute& a : n->attributes()) {
    std::string name(a.ns());
    if (!name.empty()) name.push_back(' ');
    name.append(a.key());
    attrs.emplace_back(std::move(name), a.value());
  }
  // Stable: repeated keys stay in source order.
  std::stable_sort(attrs.begin(), attrs.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [name, value] : attrs) {
    Indent(out, depth + 1);
    out.append(name);
    out.append("=\"");
    out.append(value);
    out.append("\"\n");
  }
}

}  // namespace

std::string DumpTree(const Node* root) {
  std::string out;
  std::vector<std::pair<std::string, std::string_view>> attrs;
  // Pending nodes with their depth, last child pushed first; a document node
  // other than the root stands for template contents.
  std::vector<std::pair<const Node*, int>> todo;
  auto push_children = [&](const Node* parent, int depth) {
    for (const Node* c = parent->last_child; c; c = c->prev_sibling) todo.emplace_back(c, depth);
  };
  push_children(root, 0);
  while (!todo.empty()) {
    auto [n, depth] = todo.back();
    todo.pop_back();
    switch (n->type) {
      case NodeType::Document:
        Indent(out, depth);
        out.append("content\n");
        break;
      case NodeType::Element:
        DumpElement(out, n, depth, attrs);
        break;
      case NodeType::Text:
        Indent(out, depth);
        out.push_back('"');
        out.append(n->data());
        out.append("\"\n");
        break;
      case NodeType::Comment:
        Indent(out, depth);
        out.append("<!-- ");
        out.append(n->data());
        out.append(" -->\n");
        break;
      case NodeType::Doctype: {
        Indent(out, depth);
        out.append("<!DOCTYPE ");
        out.append(n->data());
        std::string_view pub = DoctypeId(n, "public"), sys = DoctypeId(n, "system");
        if (!pub.empty() || !sys.empty()) {
          out.append(" \"").append(pub).append("\" \"").append(sys).append("\"");
        }
        out.append(">\n");
        break;
      }
      case NodeType::Error:
        break;
    }
    push_children(n, depth + 1);
    if (n->template_contents()) todo.emplace_back(n->template_contents(), depth + 1);
  }
  return out;
}

size_t CountNodes(const Node* root) {
  size_t count = 0;
  std::vector<const Node*> todo{root};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    for (const Node* c = n->first_child; c; c = c->next_sibling) {
      ++count;
      todo.push_back(c);
    }
    if (n->template_contents()) todo.push_back(n->template_contents());
  }
  return count;
}

}  // namespace qv::html
