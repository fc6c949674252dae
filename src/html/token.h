#pragma once
// What the tokenizer hands to the tree builder.
#include <cstdint>
#include <span>
#include <string_view>

namespace qv::html {

enum class TokenType : uint8_t { Doctype, StartTag, EndTag, Comment, Character, EndOfFile };

struct TokenAttribute {
  std::string_view name;  // ASCII lower case
  std::string_view value;  // character references decoded
};

// Views are valid only during the ProcessToken call that receives the token.
struct Token {
  TokenType type = TokenType::EndOfFile;
  std::string_view name;  // tag name (ASCII lower case) or doctype name
  // Comment text, or a run of characters (may hold U+0000 and any bytes).
  std::string_view data;
  // In source order; a repeated name gives one entry per occurrence.
  std::span<const TokenAttribute> attributes;
  bool self_closing = false;
  // Doctype only.
  bool force_quirks = false;
  bool has_public_id = false;
  bool has_system_id = false;
  std::string_view public_id;
  std::string_view system_id;
};

class TokenSink {
 public:
  virtual ~TokenSink() = default;
  // May switch the tokenizer's state (RCDATA after <title>, and so on).
  virtual void ProcessToken(const Token& token) = 0;
  // True when the adjusted current node is not an HTML element: "<![CDATA[" then
  // opens a CDATA section instead of a bogus comment.
  virtual bool AdjustedCurrentNodeIsForeign() const = 0;
};

}  // namespace qv::html
