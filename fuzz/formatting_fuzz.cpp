// Markup built from the input to drive the list of active formatting elements hard:
// the first two bytes give how many attributes the formatting tags carry, and every
// later byte picks one piece. The pieces open formatting elements that share one
// long attribute list (in the same order, reversed, or one key repeated), so that
// reconstruction reopens them, the adoption agency copies them and the Noah's Ark
// clause compares them; the rest misnest them with blocks, paragraphs and end tags,
// put markers between them (tables, cells, templates, objects) and reach "in column
// group" with whitespace and NUL. The parse must keep the same bounds as on any
// markup (parse_checks.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "parse_checks.h"

namespace {

// Past this the markup stops growing: big enough for a quadratic path to show.
constexpr size_t kMaxMarkup = 256 * 1024;

struct Lists {
  std::string in_order;  // " a0=v a1=v ..."
  std::string reversed;  // the same attributes, last first
  std::string repeated;  // " a=v a=v ..."
};

Lists MakeLists(size_t count) {
  Lists l;
  for (size_t i = 0; i < count; ++i) {
    l.in_order += " a" + std::to_string(i) + "=v";
    l.reversed += " a" + std::to_string(count - 1 - i) + "=v";
    l.repeated += " a=v";
  }
  return l;
}

void AddPiece(uint8_t op, const Lists& lists, std::string& out) {
  static constexpr std::string_view kTags[] = {"b", "a", "i", "nobr", "font", "code"};
  std::string_view tag = kTags[(op >> 5) % std::size(kTags)];
  switch (op % 32) {
    case 0: out += "<" + std::string(tag) + lists.in_order + ">"; break;
    case 1: out += "<" + std::string(tag) + lists.reversed + ">"; break;
    case 2: out += "<" + std::string(tag) + lists.repeated + ">"; break;
    case 3: out += "<" + std::string(tag) + " k=" + std::to_string(op) + ">"; break;
    case 4: out += "</" + std::string(tag) + ">"; break;
    case 5: out += "<p>"; break;
    case 6: out += "</p>"; break;
    case 7: out += "x"; break;
    case 8: out += "<p>x</p>"; break;
    case 9: out += "<div>"; break;
    case 10: out += "</div>"; break;
    // Nine blocks and an end tag: the adoption agency's eight rounds.
    case 11: out += "<div><div><div><div><div><div><div><div><div></" + std::string(tag) + ">"; break;
    case 12: out += "</div></div></div></div></div></div></div></div></div>"; break;
    case 13: out += "<table>"; break;
    case 14: out += "<td>"; break;
    case 15: out += "</table>"; break;
    case 16: out += "<template>"; break;
    case 17: out += "</template>"; break;
    case 18: out += "<col>"; break;
    case 19: out += "<colgroup>"; break;
    case 20: out += " \t\n"; break;
    case 21: out += std::string_view("a\0 b", 4); break;
    case 22: out += "<object>"; break;
    case 23: out += "</object>"; break;
    case 24: out += "<button>"; break;
    case 25: out += "<svg><desc>"; break;
    case 26: out += "</svg>"; break;
    case 27: out += "<tr>"; break;
    case 28: out += "<caption>"; break;
    case 29: out += "<select><option>"; break;
    case 30: out += "<li>"; break;
    case 31: out += "<h1>"; break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Lists lists = MakeLists((data[0] | size_t{data[1]} << 8) % 2048);
  std::string markup;
  for (size_t i = 2; i < size && markup.size() < kMaxMarkup; ++i) AddPiece(data[i], lists, markup);
  // The tree's dump grows with copies times attributes: not written here.
  qvfuzz::CheckParse(markup, false);
  return 0;
}
