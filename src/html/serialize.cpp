#include "html/serialize.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "html/escape.h"
#include "html/tag.h"

namespace qv::html {
namespace {

// How an element's markup is written, by tag, looked up in one table.
enum WriteFlag : uint8_t {
  kVoid = 1,             // "<name .../>", no children, no end tag
  kRawText = 2,          // text children as held, unescaped
  kLeadingNewline = 4,   // a first text child opening with LF gets one more LF
};

constexpr std::array<uint8_t, static_cast<size_t>(Tag::Count)> BuildWriteFlags() {
  std::array<uint8_t, static_cast<size_t>(Tag::Count)> t{};
  auto mark = [&t](uint8_t flag, std::initializer_list<Tag> tags) {
    for (Tag tag : tags) t[static_cast<size_t>(tag)] |= flag;
  };
  mark(kVoid, {Tag::Area, Tag::Base, Tag::Br, Tag::Col, Tag::Command, Tag::Embed, Tag::Hr,
               Tag::Img, Tag::Input, Tag::Keygen, Tag::Link, Tag::Meta, Tag::Param, Tag::Source,
               Tag::Track, Tag::Wbr});
  mark(kRawText, {Tag::Iframe, Tag::Noembed, Tag::Noframes, Tag::Noscript, Tag::Plaintext,
                  Tag::Script, Tag::Style, Tag::Xmp});
  mark(kLeadingNewline, {Tag::Pre, Tag::Listing, Tag::Textarea});
  return t;
}
constexpr auto kWriteFlags = BuildWriteFlags();

bool Has(const Node* element, WriteFlag flag) {
  return kWriteFlags[static_cast<size_t>(element->tag)] & flag;
}

// The children written for `n`: a template's content stands in for its children.
const Node* FirstChildToWrite(const Node* n) {
  return n->template_contents() ? n->template_contents()->first_child : n->first_child;
}

void AppendQuotedId(std::string& out, std::string_view id) {
  char q = id.find('"') == std::string_view::npos ? '"' : '\'';
  out += q;
  out += id;
  out += q;
}

void AppendDoctype(std::string& out, const Node* n) {
  std::string_view pub, sys;
  for (const auto& a : n->attributes()) {
    if (a.key() == "public") pub = a.value();
    if (a.key() == "system") sys = a.value();
  }
  out += "<!DOCTYPE ";
  out += n->data();
  if (!pub.empty()) {
    out += " PUBLIC ";
    AppendQuotedId(out, pub);
    if (!sys.empty()) {
      out += ' ';
      AppendQuotedId(out, sys);
    }
  } else if (!sys.empty()) {
    out += " SYSTEM ";
    AppendQuotedId(out, sys);
  }
  out += '>';
}

void AppendStartTagOpen(std::string& out, const Node* n) {
  out += '<';
  out += n->data();
  for (const auto& a : n->attributes()) {
    out += ' ';
    if (a.ns_id() != AttrNs::None) {
      out += a.ns();
      out += ':';
    }
    out += a.key();
    out += "=\"";
    AppendEscapedMarkup(out, a.value());
    out += '"';
  }
}

// Writes `n`'s own opening markup. Returns false when serialization must stop here.
// Sets `enter` when `n`'s children (and later its end tag) follow.
bool WriteOpening(std::string& out, const Node* n, const Node* parent, bool& enter) {
  enter = false;
  switch (n->type) {
    case NodeType::Document:
      enter = true;
      return true;
    case NodeType::Text:
      if (parent && parent->type == NodeType::Element && Has(parent, kRawText)) out += n->data();
      else AppendEscapedMarkup(out, n->data());
      return true;
    case NodeType::Comment:
      out += "<!--";
      out += n->data();
      out += "-->";
      return true;
    case NodeType::Doctype:
      AppendDoctype(out, n);
      return true;
    case NodeType::Element: {
      AppendStartTagOpen(out, n);
      const Node* first = FirstChildToWrite(n);
      if (Has(n, kVoid)) {
        if (first) return false;  // left unfinished, as far as written
        out += "/>";
        return true;
      }
      out += '>';
      if (first && first->type == NodeType::Text && !first->data().empty() && first->data()[0] == '\n' &&
          Has(n, kLeadingNewline))
        out += '\n';
      enter = true;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

std::string NodeString(const Node* n) {
  std::string out;
  // Elements whose end tag is still due, innermost last. A stack rather than parent
  // links, because a template's content nodes do not lead back to the template.
  std::vector<const Node*> open;
  const Node* cur = n;
  while (true) {
    bool enter;
    if (!WriteOpening(out, cur, open.empty() ? nullptr : open.back(), enter)) return out;
    if (enter) {
      if (const Node* first = FirstChildToWrite(cur)) {
        open.push_back(cur);
        cur = first;
        continue;
      }
    }
    // `cur` is complete: close what ends with it and move on to the next sibling.
    while (true) {
      if (cur->type == NodeType::Element) {
        if (cur->tag == Tag::Plaintext) return out;
        if (enter) {
          out += "</";
          out += cur->data();
          out += '>';
        }
      }
      if (open.empty()) return out;
      if (cur->next_sibling) {
        cur = cur->next_sibling;
        break;
      }
      cur = open.back();
      open.pop_back();
      enter = true;
    }
  }
}

}  // namespace qv::html
