// Element creation with the SVG and MathML name adjustments (13.2.6.1, 13.2.6.5),
// and the rules for tokens inside foreign content (13.2.6.5).
#include <algorithm>

#include "html/tag_sets.h"
#include "html/tree_builder.h"
#include "html/utf8.h"

namespace qv::html {
namespace {

struct Rename {
  std::string_view from;
  std::string_view to;
};

constexpr Rename kSvgTagNames[] = {
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
};

constexpr Rename kSvgAttributes[] = {
    {"attributename", "attributeName"},
    {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"},
    {"baseprofile", "baseProfile"},
    {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"},
    {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"},
    {"glyphref", "glyphRef"},
    {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"},
    {"keypoints", "keyPoints"},
    {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"},
    {"lengthadjust", "lengthAdjust"},
    {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"},
    {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"},
    {"maskunits", "maskUnits"},
    {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"},
    {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"},
    {"patternunits", "patternUnits"},
    {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"},
    {"pointsatz", "pointsAtZ"},
    {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"},
    {"primitiveunits", "primitiveUnits"},
    {"refx", "refX"},
    {"refy", "refY"},
    {"repeatcount", "repeatCount"},
    {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"},
    {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"},
    {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"},
    {"startoffset", "startOffset"},
    {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"},
    {"surfacescale", "surfaceScale"},
    {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"},
    {"targetx", "targetX"},
    {"targety", "targetY"},
    {"textlength", "textLength"},
    {"viewbox", "viewBox"},
    {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"},
    {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
};

struct ForeignAttribute {
  std::string_view name;
  AttrNs ns;
  std::string_view local;
};

constexpr ForeignAttribute kForeignAttributes[] = {
    {"xlink:actuate", AttrNs::XLink, "actuate"}, {"xlink:arcrole", AttrNs::XLink, "arcrole"},
    {"xlink:href", AttrNs::XLink, "href"},       {"xlink:role", AttrNs::XLink, "role"},
    {"xlink:show", AttrNs::XLink, "show"},       {"xlink:title", AttrNs::XLink, "title"},
    {"xlink:type", AttrNs::XLink, "type"},       {"xml:lang", AttrNs::Xml, "lang"},
    {"xml:space", AttrNs::Xml, "space"},         {"xmlns", AttrNs::Xmlns, "xmlns"},
    {"xmlns:xlink", AttrNs::Xmlns, "xlink"},
};

template <size_t N>
std::string_view Renamed(const Rename (&table)[N], std::string_view name) {
  for (const Rename& r : table) {
    if (r.from == name) return r.to;
  }
  return {};
}

bool IsBreakout(const Token& t, Tag tag) {
  if (tag == Tag::Font) {
    for (const TokenAttribute& a : t.attributes) {
      if (a.name == "color" || a.name == "face" || a.name == "size") return true;
    }
    return false;
  }
  return TagIn(tag, {Tag::B, Tag::Big, Tag::Blockquote, Tag::Body, Tag::Br, Tag::Center,
                     Tag::Code, Tag::Dd, Tag::Div, Tag::Dl, Tag::Dt, Tag::Em, Tag::Embed,
                     Tag::H1, Tag::H2, Tag::H3, Tag::H4, Tag::H5, Tag::H6, Tag::Head, Tag::Hr,
                     Tag::I, Tag::Img, Tag::Li, Tag::Listing, Tag::Menu, Tag::Meta, Tag::Nobr,
                     Tag::Ol, Tag::P, Tag::Pre, Tag::Ruby, Tag::S, Tag::Small, Tag::Span,
                     Tag::Strong, Tag::Strike, Tag::Sub, Tag::Sup, Tag::Table, Tag::Tt, Tag::U,
                     Tag::Ul, Tag::Var});
}

}  // namespace

std::string_view LowerCaseSvgTagName(std::string_view name) {
  for (const Rename& r : kSvgTagNames) {
    if (r.to == name) return r.from;
  }
  return name;
}

// 13.2.6.1 Creating and inserting nodes: "create an element for a token"
Node* TreeBuilder::CreateElement(const Tok& t, Namespace ns, Node* /*intended_parent*/) {
  Node* n = doc_.NewNode(NodeType::Element, ns, t.tag);
  std::string_view name;
  if (ns == Namespace::Svg) name = Renamed(kSvgTagNames, t.name);
  if (name.empty()) name = t.tag != Tag::Unknown ? TagName(t.tag) : doc_.arena().Copy(t.name);
  Document::SetData(n, name);
  if (t.attributes.empty()) return n;
  attr_scratch_.clear();
  for (const TokenAttribute& a : t.attributes) {
    NewAttribute& out = attr_scratch_.emplace_back(NewAttribute{AttrNs::None, a.name, a.value});
    if (ns == Namespace::Html) continue;
    if (ns == Namespace::MathMl && a.name == "definitionurl") out.key = "definitionURL";
    if (ns == Namespace::Svg) {
      std::string_view renamed = Renamed(kSvgAttributes, a.name);
      if (!renamed.empty()) {
        out.key = renamed;
        continue;
      }
    }
    for (const ForeignAttribute& f : kForeignAttributes) {
      if (f.name == a.name) {
        out.ns = f.ns;
        out.key = f.local;
        break;
      }
    }
  }
  doc_.SetAttributes(n, attr_scratch_);
  return n;
}

// 13.2.6.5 The rules for parsing tokens in foreign content: the breakout start tags
// Pops to an HTML element or an integration point and reprocesses `t` there.
void TreeBuilder::BreakOutOfForeignContent(const Tok& t) {
  while (!stack_.empty()) {
    const Node* n = Current();
    if (n->ns == Namespace::Html || IsMathMlTextIntegrationPoint(n) || IsHtmlIntegrationPoint(n)) break;
    Pop();
  }
  ProcessIn(mode_, t);
}

// 13.2.6.5 The rules for parsing tokens in foreign content
void TreeBuilder::InForeignContent(const Tok& t) {
  switch (t.type) {
    case TokenType::Character: {
      std::string_view data = t.data;
      std::string replaced;
      if (data.find('\0') != std::string_view::npos) {
        for (char c : data) {
          if (c == '\0') replaced.append(kReplacementCharacter);
          else replaced.push_back(c);
        }
        data = replaced;
      }
      InsertCharacters(data);
      for (char c : t.data) {
        if (c != '\0' && !IsWhitespace(c)) {
          frameset_ok_ = false;
          break;
        }
      }
      return;
    }
    case TokenType::Comment: return InsertComment(t);
    case TokenType::Doctype: return;
    case TokenType::StartTag: {
      if (IsBreakout(t, t.tag)) return BreakOutOfForeignContent(t);
      // "Any other start tag": 1.-3. (the name adjustments) happen in CreateElement.
      // 4.
      InsertForeignElement(t, Current()->ns);
      // 5. An SVG script is popped the same way: nothing here runs scripts.
      if (t.self_closing) Pop();
      return;
    }
    case TokenType::EndTag:
      if (t.tag == Tag::Br || t.tag == Tag::P) return BreakOutOfForeignContent(t);
      ForeignEndTag(t);
      return;
    case TokenType::EndOfFile: return;
  }
}

// 13.2.6.5 The rules for parsing tokens in foreign content: "any other end tag"
// "Any other end tag" in foreign content: the walk down from the current node
// stops at the first HTML element, so the match is the highest foreign element
// of the name if it lies above that HTML element.
bool TreeBuilder::ForeignEndTag(const Tok& t) {
  // 1.-6. The walk in one look; `match > 0` is step 3's stop at the topmost entry.
  int32_t html_below = stack_.TopmostHtml();
  int32_t match = stack_.TopmostNamed(true, t.name);
  if (match > html_below && match > 0) {
    // 4.
    PopThrough(match);
    return true;
  }
  // 7.
  ProcessIn(mode_, t);
  return true;
}

}  // namespace qv::html
