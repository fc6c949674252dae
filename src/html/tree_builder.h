#pragma once
// Tree construction: turns tokens into the document tree, one function per
// insertion mode, as the HTML standard lays them out (13.2.6).
// Parse state: 13.2.4.1 the insertion mode, 13.2.4.2 the stack of open elements,
// 13.2.4.3 the list of active formatting elements, 13.2.4.4 the element pointers.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "html/active_formatting.h"
#include "html/node.h"
#include "html/open_elements.h"
#include "html/parser.h"
#include "html/tag.h"
#include "html/token.h"

namespace qv::html {

enum class InsertionMode : uint8_t {
  Initial, BeforeHtml, BeforeHead, InHead, InHeadNoscript, AfterHead, InBody, Text,
  InTable, InTableText, InCaption, InColumnGroup, InTableBody, InRow, InCell, InTemplate,
  AfterBody, InFrameset, AfterFrameset, AfterAfterBody, AfterAfterFrameset
};

// The tokenizer states the tree builder asks for.
enum class TextState : uint8_t { RCDATA, RAWTEXT, ScriptData, PLAINTEXT };

// How the tree builder reaches back into the tokenizer.
class TokenizerControl {
 public:
  virtual ~TokenizerControl() = default;
  // `tag` is the start tag just inserted: its end tag ends the text.
  virtual void SwitchTo(TextState state, std::string_view tag) = 0;
};

class TreeBuilder final : public TokenSink {
 public:
  // `input_size` sets how many elements reconstruction may create and how much of
  // the stack the adoption agency may walk (see ReconstructFormatting, AdoptionAgency).
  TreeBuilder(Document& doc, ParseOptions options, size_t input_size);
  void SetTokenizer(TokenizerControl* control) { tokenizer_ = control; }

  void ProcessToken(const Token& token) override;
  bool AdjustedCurrentNodeIsForeign() const override;

 private:
  // A token plus its interned tag name.
  struct Tok : Token {
    Tag tag = Tag::Unknown;
  };
  struct Location {
    Node* parent = nullptr;
    Node* before = nullptr;  // insert before this child; null appends
  };
  // The reconstruction budget: a small base, plus one element per this many input
  // bytes, so that a small page's tree stays small.
  static constexpr size_t kReconstructBase = 256;
  static constexpr size_t kReconstructBytesPerElement = 4;
  // The adoption agency's budget of stack entries walked: a base, plus this many per
  // input byte.
  static constexpr size_t kAdoptionBase = size_t{1} << 20;
  static constexpr size_t kAdoptionPerByte = 8;

  static Tok MakeTag(TokenType type, Tag tag);

  // Dispatch (tree_builder.cpp).
  void Dispatch(const Tok& t);
  void ProcessIn(InsertionMode mode, const Tok& t);

  // Insertion modes, one function each.
  void Initial(const Tok& t);
  void BeforeHtml(const Tok& t);
  void BeforeHead(const Tok& t);
  void InHead(const Tok& t);
  void InHeadNoscript(const Tok& t);
  void AfterHead(const Tok& t);
  void InBody(const Tok& t);
  void Text(const Tok& t);
  void InTable(const Tok& t);
  void InTableText(const Tok& t);
  void InCaption(const Tok& t);
  void InColumnGroup(const Tok& t);
  void InTableBody(const Tok& t);
  void InRow(const Tok& t);
  void InCell(const Tok& t);
  void InTemplate(const Tok& t);
  void AfterBody(const Tok& t);
  void InFrameset(const Tok& t);
  void AfterFrameset(const Tok& t);
  void AfterAfterBody(const Tok& t);
  void AfterAfterFrameset(const Tok& t);
  void InForeignContent(const Tok& t);
  void BreakOutOfForeignContent(const Tok& t);

  // What becomes of a run's leading whitespace in TakeWhitespace.
  enum class Whitespace { kDropped, kInserted, kByInBodyRules };
  // Deals with a run's leading whitespace and leaves the rest in `rest`; false when
  // nothing is left.
  bool TakeWhitespace(const Tok& t, Whitespace ws, Tok& rest);

  // Pieces of the in-body rules.
  void InBodyCharacters(std::string_view data);
  void InBodyStartTag(const Tok& t);
  void InBodyEndTag(const Tok& t);
  void InBodyOtherEndTag(const Tok& t);
  bool AdoptionAgency(const Tok& t);  // false: act as "any other end tag"
  void CloseCell();
  void ClearStackBackToTableContext();
  void ClearStackBackToTableBodyContext();
  void ClearStackBackToTableRowContext();
  bool ForeignEndTag(const Tok& t);

  // The stack of open elements: what the insertion modes ask of it, in their words.
  Node* Current() const { return stack_.Current(); }
  bool CurrentIs(Tag tag) const;
  void Push(Node* n) { stack_.Push(n); }
  void Pop();
  // What popping an element does beyond the stack: an option's may fill a
  // selectedcontent.
  void Popped(Node* n);
  void PopThrough(int32_t index);  // pops the entry at `index` and all above it
  void PopUntil(Tag tag);  // pops up to and including the topmost HTML `tag`
  void PopUntilOneOf(std::initializer_list<Tag> tags);
  void RemoveFromStack(Node* n);
  bool InScope(Tag tag, Scope scope = Scope::Default) const {
    return stack_.HasInScope(tag, scope);
  }
  bool InScope(std::initializer_list<Tag> tags, Scope scope = Scope::Default) const {
    return stack_.HasInScope(tags, scope);
  }
  bool OnStack(Tag tag) const { return stack_.Contains(tag); }
  void GenerateImpliedEndTags(Tag except = Tag::Unknown);
  void GenerateAllImpliedEndTagsThoroughly();
  void ClosePElement();

  // The list of active formatting elements.
  void PushFormatting(Node* n) { formatting_.Push(n); }
  void InsertMarker() { formatting_.InsertMarker(); }
  void ClearFormattingToLastMarker() { formatting_.ClearToLastMarker(); }
  void ReconstructFormatting();

  // Making and inserting nodes.
  Location AppropriatePlace(Node* override_target = nullptr) const;
  Node* CreateElement(const Tok& t, Namespace ns, Node* intended_parent);
  Node* InsertHtmlElement(const Tok& t);
  Node* InsertForeignElement(const Tok& t, Namespace ns);
  void InsertCharacters(std::string_view data);
  void InsertComment(const Tok& t, Location where);
  void InsertComment(const Tok& t) { InsertComment(t, AppropriatePlace()); }
  void FlushText();
  // Appends to a text node already in the tree, with room to grow geometrically.
  void ExtendText(Node* n, std::string_view more);
  static void InsertAt(Location where, Node* n);
  Node* CloneElement(const Node* n);
  void AddMissingAttributes(Node* target, const Tok& t);
  void ApplyAddedAttributes();
  void GenericText(const Tok& t, TextState state);
  void ResetInsertionMode();
  void SetMode(InsertionMode m) { mode_ = m; }
  void MaybeCloneSelectedOption(Node* option);
  void NoteSelectContent(Node* n);  // an option or selectedcontent just inserted

  Document& doc_;
  ParseOptions options_;
  TokenizerControl* tokenizer_ = nullptr;
  InsertionMode mode_ = InsertionMode::Initial;
  InsertionMode original_mode_ = InsertionMode::Initial;
  OpenElementStack stack_;
  ActiveFormattingList formatting_;
  struct SelectState {
    Node* selectedcontent = nullptr;
    bool selectedcontent_unusable = false;
    Node* first_enabled = nullptr;
    Node* last_selected = nullptr;
  };
  std::unordered_map<const Node*, SelectState> selects_;
  std::vector<InsertionMode> template_modes_;
  // Attributes that repeated <html> and <body> start tags add, kept here and given to
  // the element in one array when parsing stops: time and memory stay linear in
  // the attributes however many such tags come.
  struct AddedAttributes {
    Node* target = nullptr;
    std::unordered_set<std::string_view> keys;  // every key the element has
    std::vector<Attribute> added;               // packed into the arena, in order
  };
  std::vector<AddedAttributes> added_attributes_;  // html, body: at most two
  std::vector<NewAttribute> attr_scratch_;
  // Elements that reconstructing the active formatting elements may still create.
  size_t reconstruct_budget_ = 0;
  // Stack entries the adoption agency may still walk (see AdoptionAgency).
  size_t adoption_budget_ = 0;
  Node* head_ = nullptr;
  Node* form_ = nullptr;
  bool frameset_ok_ = true;
  bool foster_parenting_ = false;
  bool skip_newline_ = false;          // drop one leading LF (pre, listing, textarea)
  bool selectedcontent_seen_ = false;  // an option's close may need copying
  // "in table text": pending characters, and whether any is not whitespace.
  std::string table_text_;
  bool table_text_dirty_ = false;
  // Characters not yet made into a text node: where they go and what they are
  // (already in the arena, grown in place as pieces arrive).
  std::string_view text_;
  Location text_at_;
  Node* text_node_ = nullptr;  // an existing text node to extend, or null
  size_t text_room_ = 0;       // the pending characters' capacity in the arena
  // Capacity of text nodes that grew after other allocations (Arena::Grow).
  std::unordered_map<const Node*, size_t> text_node_room_;
};

}  // namespace qv::html
