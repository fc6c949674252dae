#include "page/stupid_json.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::page {
namespace {

struct JsonCase {
  const char* name;
  std::string in;
  std::string want;
};

TEST(StupidJsonTable, QuotedValueAfterKey) {
  const JsonCase cases[] = {
      {"one blank", R"({"videoUri": "http://v/1.mp4", "b": "c"})", "http://v/1.mp4"},
      {"compact", R"({"videoUri":"http://v/1.mp4","b":"c"})", "http://v/1.mp4"},
      {"other whitespace", "{\"videoUri\":\r\n\t \"u\"}", "u"},
      {"empty value", R"({"videoUri": ""})", ""},
      {"escaped slashes", R"({"videoUri": "http:\/\/v\/1.mp4"})", "http://v/1.mp4"},
      {"escaped quote", R"({"videoUri": "a\"b", "c": "d"})", "a\"b"},
      {"escaped backslash before closing quote", R"({"videoUri": "a\\", "c": "d"})", "a\\"},
      {"short escapes", R"({"videoUri": "\b\f\n\r\t"})", "\b\f\n\r\t"},
      {"unicode escapes", R"({"videoUri": "\u0041\u00e9\u20AC"})", "A\xC3\xA9\xE2\x82\xAC"},
      {"surrogate pair", R"({"videoUri": "\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
      {"lone high surrogate kept", R"({"videoUri": "\ud83dx"})", R"(\ud83dx)"},
      {"lone low surrogate kept", R"({"videoUri": "\ude00"})", R"(\ude00)"},
      {"invalid escape kept", R"({"videoUri": "a\qb"})", R"(a\qb)"},
      {"short unicode escape kept", R"({"videoUri": "\u12G4"})", R"(\u12G4)"},
      {"raw bytes unchanged", "{\"videoUri\": \"\xC3\xA9 &amp;\"}", "\xC3\xA9 &amp;"},
      {"blank before colon", R"({"videoUri" : "u"})", ""},
      {"key in other case", R"({"videouri": "u"})", ""},
      {"value not a string", R"({"videoUri": null, "b": "c"})", ""},
      {"only first occurrence tried", R"({"videoUri": 1, "videoUri": "u"})", ""},
      {"ends after pattern", R"({"videoUri":)", ""},
      {"ends after whitespace", R"({"videoUri":  )", ""},
      {"no closing quote", R"({"videoUri": "http://v)", ""},
      {"backslash at end", R"({"videoUri": "a\)", ""},
      {"no key", R"({"url": "u"})", ""},
      {"key inside other text", R"(var x = {"videoUri": "u"};)", "u"},
  };
  for (const auto& c : cases) EXPECT_EQ(StupidJson("videoUri", c.in), c.want) << c.name;
}

TEST(StupidJsonTable, KeyIsTakenLiterally) {
  EXPECT_EQ(StupidJson("a.b", R"({"a.b": "v"})"), "v");
  EXPECT_EQ(StupidJson("", R"({"": "v"})"), "v");
}

}  // namespace
}  // namespace qv::page
