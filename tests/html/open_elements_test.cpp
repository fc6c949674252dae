// The stack of open elements: scope checks, topmost elements and indexes, after
// pushes, pops and edits in the middle, against a plain vector walked from the top.
#include "html/open_elements.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "html/tag_sets.h"

namespace qv::html {
namespace {

// An element spelled "name", "svg:name" or "math:name" (foreign names in lower case).
Node* MakeElement(Document& doc, std::string_view spec) {
  Namespace ns = Namespace::Html;
  if (spec.starts_with("svg:")) {
    ns = Namespace::Svg;
    spec.remove_prefix(4);
  } else if (spec.starts_with("math:")) {
    ns = Namespace::MathMl;
    spec.remove_prefix(5);
  }
  return doc.CreateNode(NodeType::Element, spec, ns);
}

bool Is(const Node* n, Namespace ns, std::initializer_list<std::string_view> names) {
  if (n->ns != ns) return false;
  for (std::string_view name : names) {
    if (n->data() == name) return true;
  }
  return false;
}

// The lists of 13.2.4.2, written out again by name.
bool EndsScope(const Node* n, Scope scope) {
  bool def = Is(n, Namespace::Html, {"applet", "caption", "html", "table", "td", "th", "marquee",
                                     "object", "template"}) ||
             Is(n, Namespace::MathMl, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"}) ||
             Is(n, Namespace::Svg, {"foreignobject", "desc", "title"});
  switch (scope) {
    case Scope::Default: return def;
    case Scope::ListItem: return def || Is(n, Namespace::Html, {"ol", "ul"});
    case Scope::Button: return def || Is(n, Namespace::Html, {"button"});
    case Scope::Table: return Is(n, Namespace::Html, {"html", "table", "template"});
    case Scope::Count: break;
  }
  return false;
}

// The model: the stack as a vector, every answer found by walking it from the top.
struct Model {
  std::vector<Node*> nodes;

  int32_t Find(auto&& match) const {
    for (size_t i = nodes.size(); i-- > 0;) {
      if (match(nodes[i])) return static_cast<int32_t>(i);
    }
    return -1;
  }
  int32_t Topmost(std::string_view name) const {
    return Find([&](const Node* n) { return Is(n, Namespace::Html, {name}); });
  }
  int32_t TopmostForeign(std::string_view name) const {
    return Find([&](const Node* n) { return n->ns != Namespace::Html && n->data() == name; });
  }
  int32_t IndexOf(const Node* node) const {
    return Find([&](const Node* n) { return n == node; });
  }
  bool InScopeAt(int32_t target, Scope scope) const {
    for (int32_t i = static_cast<int32_t>(nodes.size()) - 1; i >= 0; --i) {
      if (i == target) return true;
      if (EndsScope(nodes[i], scope)) return false;
    }
    return false;
  }
};

constexpr Scope kScopes[] = {Scope::Default, Scope::ListItem, Scope::Button, Scope::Table};

// Every query the stack answers, for every name in `names`, against the model.
void ExpectMatches(const OpenElementStack& stack, const Model& model,
                   const std::vector<std::string>& names) {
  ASSERT_TRUE(stack.CheckInvariants());
  ASSERT_EQ(stack.size(), model.nodes.size());
  for (size_t i = 0; i < model.nodes.size(); ++i) {
    ASSERT_EQ(stack[i], model.nodes[i]) << "entry " << i;
    ASSERT_EQ(stack.IndexOf(model.nodes[i]), static_cast<int32_t>(i));
  }
  for (const std::string& spec : names) {
    bool foreign = spec.find(':') != std::string::npos;
    std::string_view name = std::string_view(spec).substr(foreign ? spec.find(':') + 1 : 0);
    Tag tag = LookupTag(name);
    if (foreign) {
      ASSERT_EQ(stack.TopmostNamed(true, name), model.TopmostForeign(name)) << spec;
      continue;
    }
    int32_t want = model.Topmost(name);
    if (tag == Tag::Unknown) {
      ASSERT_EQ(stack.TopmostNamed(false, name), want) << spec;
      continue;
    }
    ASSERT_EQ(stack.Topmost(tag), want) << spec;
    for (Scope scope : kScopes) {
      ASSERT_EQ(stack.HasInScope(tag, scope), model.InScopeAt(want, scope))
          << spec << " in scope " << static_cast<int>(scope);
    }
  }
  for (size_t i = 0; i < model.nodes.size(); ++i) {
    for (Scope scope : kScopes) {
      ASSERT_EQ(stack.HasInScopeAt(static_cast<int32_t>(i), scope),
                model.InScopeAt(static_cast<int32_t>(i), scope))
          << "entry " << i << " in scope " << static_cast<int>(scope);
    }
  }
  ASSERT_EQ(stack.TopmostSpecial(), model.Find([](const Node* n) { return IsSpecial(n); }));
  ASSERT_EQ(stack.TopmostHtml(),
            model.Find([](const Node* n) { return n->ns == Namespace::Html; }));
}

struct ScopeCase {
  const char* name;
  std::vector<std::string> stack;  // bottom first
  std::string target;
  Scope scope;
  bool in_scope;
};

class ScopeTable : public testing::TestWithParam<ScopeCase> {};

TEST_P(ScopeTable, AnswersAsTheWalkDownTheStack) {
  const ScopeCase& c = GetParam();
  Document doc;
  OpenElementStack stack;
  Model model;
  for (const std::string& spec : c.stack) {
    Node* n = MakeElement(doc, spec);
    stack.Push(n);
    model.nodes.push_back(n);
  }
  EXPECT_EQ(stack.HasInScope(LookupTag(c.target), c.scope), c.in_scope);
  ExpectMatches(stack, model, c.stack);
}

INSTANTIATE_TEST_SUITE_P(
    Stacks, ScopeTable,
    testing::Values(
        ScopeCase{"PAboveBody", {"html", "body", "p"}, "p", Scope::Button, true},
        ScopeCase{"ButtonHidesP", {"html", "body", "p", "button"}, "p", Scope::Button, false},
        ScopeCase{"ButtonOnlyInButtonScope", {"html", "body", "p", "button"}, "p", Scope::Default,
                  true},
        ScopeCase{"ListHidesLi", {"html", "body", "ul", "li", "ol"}, "li", Scope::ListItem, false},
        ScopeCase{"ListNotInDefault", {"html", "body", "ul", "li", "ol"}, "li", Scope::Default,
                  true},
        ScopeCase{"ABoundaryIsInScope", {"html", "body", "table", "tr", "td"}, "td",
                  Scope::Default, true},
        ScopeCase{"CellHidesTable", {"html", "body", "table", "tr", "td", "p"}, "table",
                  Scope::Default, false},
        ScopeCase{"TableScopeSeesPastCell", {"html", "body", "table", "tr", "td", "p"}, "tr",
                  Scope::Table, true},
        ScopeCase{"TemplateEndsTableScope", {"html", "body", "table", "template", "tr"}, "table",
                  Scope::Table, false},
        ScopeCase{"SvgIntegrationPointHidesDiv",
                  {"html", "body", "div", "svg:svg", "svg:foreignobject", "span"}, "div",
                  Scope::Default, false},
        ScopeCase{"PlainSvgDoesNot", {"html", "body", "div", "svg:svg", "svg:g"}, "div",
                  Scope::Default, true},
        ScopeCase{"MathTextHidesB", {"html", "body", "b", "math:math", "math:mi", "i"}, "b",
                  Scope::Button, false},
        ScopeCase{"Absent", {"html", "body", "div"}, "p", Scope::Default, false},
        ScopeCase{"HighestOfTwo", {"html", "body", "div", "object", "div"}, "div",
                  Scope::Default, true}),
    [](const testing::TestParamInfo<ScopeCase>& info) { return info.param.name; });

class OpenElementStackTest : public testing::Test {
 protected:
  void PushAll(std::initializer_list<std::string_view> specs) {
    for (std::string_view spec : specs) Push(spec);
  }
  Node* Push(std::string_view spec) {
    Node* n = MakeElement(doc_, spec);
    stack_.Push(n);
    model_.nodes.push_back(n);
    return n;
  }
  void Check() { ExpectMatches(stack_, model_, names_); }

  Document doc_;
  OpenElementStack stack_;
  Model model_;
  std::vector<std::string> names_ = {"html", "body", "div", "b", "i", "p", "table", "td",
                                     "x-y", "svg:g", "button"};
};

TEST_F(OpenElementStackTest, RemoveFromTheMiddleRelinksTheChains) {
  PushAll({"html", "body", "div", "b", "div", "table", "i", "div"});
  Node* middle_div = stack_[4];
  Node* table = stack_[5];
  stack_.Remove(middle_div);
  stack_.Remove(table);
  model_.nodes.erase(model_.nodes.begin() + 4, model_.nodes.begin() + 6);
  EXPECT_FALSE(middle_div->open);
  EXPECT_FALSE(table->open);
  Check();
  // Popping walks the chain of divs down past the removed one.
  stack_.Pop();
  model_.nodes.pop_back();
  EXPECT_EQ(stack_.Topmost(Tag::Div), 2);
  Check();
  stack_.Remove(middle_div);  // no longer on the stack: nothing happens
  Check();
}

TEST_F(OpenElementStackTest, InsertAtAPositionShiftsWhatLiesAbove) {
  PushAll({"html", "body", "b", "p"});
  Node* table = MakeElement(doc_, "table");
  stack_.InsertAt(3, table);  // between b and p
  model_.nodes.insert(model_.nodes.begin() + 3, table);
  EXPECT_TRUE(table->open);
  EXPECT_TRUE(stack_.HasInScope(Tag::P, Scope::Table));
  EXPECT_FALSE(stack_.HasInScope(Tag::B, Scope::Table));
  EXPECT_EQ(stack_.IndexOf(stack_.Current()), 4);
  Check();
}

TEST_F(OpenElementStackTest, ReplaceTakesThePlaceOfTheOldElement) {
  PushAll({"html", "body", "b", "div", "b"});
  Node* old = stack_[2];
  Node* clone = MakeElement(doc_, "i");
  stack_.Replace(2, clone);
  model_.nodes[2] = clone;
  EXPECT_FALSE(old->open);
  EXPECT_TRUE(clone->open);
  Check();
  // A push and a pop straight after the edit, with no query between.
  Push("td");
  stack_.Pop();
  model_.nodes.pop_back();
  Check();
}

TEST_F(OpenElementStackTest, PopThroughCallsBackForEachElementCurrentFirst) {
  PushAll({"html", "body", "div", "p", "b"});
  std::vector<Node*> popped;
  stack_.PopThrough(2, [&](Node* n) { popped.push_back(n); });
  EXPECT_EQ(popped, (std::vector<Node*>{model_.nodes[4], model_.nodes[3], model_.nodes[2]}));
  model_.nodes.resize(2);
  Check();
  stack_.PopThrough(-1, [&](Node*) { ADD_FAILURE() << "popped for -1"; });
  Check();
}

// Pushes, pops and edits in the middle in a seeded random order. Each step makes one
// to three of them back to back (edits left pending before a push, a pop or another
// edit) and then checks the stack against the model.
TEST_F(OpenElementStackTest, RandomSequencesMatchThePlainWalk) {
  const std::vector<std::string> pool = {
      "div", "b", "i", "p", "p", "table", "td", "th", "template", "button", "ol", "ul", "li",
      "object", "caption", "x-y", "x-y", "svg:svg", "svg:g", "svg:foreignobject", "svg:desc",
      "math:math", "math:mi", "math:mtext", "math:annotation-xml"};
  names_ = pool;
  names_.insert(names_.end(), {"html", "body"});
  std::mt19937 rng(20240613);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  PushAll({"html", "body"});
  for (int step = 0; step < 3000; ++step) {
    for (size_t edits = 1 + pick(3); edits > 0; --edits) {
      size_t op = pick(10);
      Node* fresh = MakeElement(doc_, pool[pick(pool.size())]);
      size_t size = model_.nodes.size();
      if (size > 40 && op < 4) op = 4 + pick(4);  // keep the model's walks short
      if (op < 4 || size < 3) {
        stack_.Push(fresh);
        model_.nodes.push_back(fresh);
      } else if (op < 6) {
        Node* n = stack_.Pop();
        EXPECT_EQ(n, model_.nodes.back());
        EXPECT_FALSE(n->open);
        model_.nodes.pop_back();
      } else if (op < 8) {
        size_t i = 1 + pick(size - 1);
        Node* n = model_.nodes[i];
        stack_.RemoveAt(i);
        EXPECT_FALSE(n->open);
        model_.nodes.erase(model_.nodes.begin() + static_cast<ptrdiff_t>(i));
      } else if (op < 9) {
        size_t i = 1 + pick(size);
        stack_.InsertAt(i, fresh);
        model_.nodes.insert(model_.nodes.begin() + static_cast<ptrdiff_t>(i), fresh);
      } else {
        size_t i = 1 + pick(size - 1);
        Node* old = model_.nodes[i];
        stack_.Replace(i, fresh);
        EXPECT_FALSE(old->open);
        model_.nodes[i] = fresh;
      }
    }
    ASSERT_NO_FATAL_FAILURE(Check()) << "step " << step;
  }
}

}  // namespace
}  // namespace qv::html
