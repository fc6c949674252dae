#include "html/quirks.h"

#include <string_view>

#include "html/tag_sets.h"

namespace qv::html {
namespace {

// 13.2.6.4.1: the public identifiers that start with these make quirks mode.
constexpr std::string_view kQuirkyPublicPrefixes[] = {
    "+//Silmaril//dtd html Pro v0r11 19970101//",
    "-//AS//DTD HTML 3.0 asWedit + extensions//",
    "-//AdvaSoft Ltd//DTD HTML 3.0 asWedit + extensions//",
    "-//IETF//DTD HTML 2.0 Level 1//",
    "-//IETF//DTD HTML 2.0 Level 2//",
    "-//IETF//DTD HTML 2.0 Strict Level 1//",
    "-//IETF//DTD HTML 2.0 Strict Level 2//",
    "-//IETF//DTD HTML 2.0 Strict//",
    "-//IETF//DTD HTML 2.0//",
    "-//IETF//DTD HTML 2.1E//",
    "-//IETF//DTD HTML 3.0//",
    "-//IETF//DTD HTML 3.2 Final//",
    "-//IETF//DTD HTML 3.2//",
    "-//IETF//DTD HTML 3//",
    "-//IETF//DTD HTML Level 0//",
    "-//IETF//DTD HTML Level 1//",
    "-//IETF//DTD HTML Level 2//",
    "-//IETF//DTD HTML Level 3//",
    "-//IETF//DTD HTML Strict Level 0//",
    "-//IETF//DTD HTML Strict Level 1//",
    "-//IETF//DTD HTML Strict Level 2//",
    "-//IETF//DTD HTML Strict Level 3//",
    "-//IETF//DTD HTML Strict//",
    "-//IETF//DTD HTML//",
    "-//Metrius//DTD Metrius Presentational//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 2.0 Tables//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 3.0 Tables//",
    "-//Netscape Comm. Corp.//DTD HTML//",
    "-//Netscape Comm. Corp.//DTD Strict HTML//",
    "-//O'Reilly and Associates//DTD HTML 2.0//",
    "-//O'Reilly and Associates//DTD HTML Extended 1.0//",
    "-//O'Reilly and Associates//DTD HTML Extended Relaxed 1.0//",
    "-//SQ//DTD HTML 2.0 HoTMetaL + extensions//",
    "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
    "-//SoftQuad//DTD HoTMetaL PRO 4.0::19971010::extensions to HTML 4.0//",
    "-//Spyglass//DTD HTML 2.0 Extended//",
    "-//Sun Microsystems Corp.//DTD HotJava HTML//",
    "-//Sun Microsystems Corp.//DTD HotJava Strict HTML//",
    "-//W3C//DTD HTML 3 1995-03-24//",
    "-//W3C//DTD HTML 3.2 Draft//",
    "-//W3C//DTD HTML 3.2 Final//",
    "-//W3C//DTD HTML 3.2//",
    "-//W3C//DTD HTML 3.2S Draft//",
    "-//W3C//DTD HTML 4.0 Frameset//",
    "-//W3C//DTD HTML 4.0 Transitional//",
    "-//W3C//DTD HTML Experimental 19960712//",
    "-//W3C//DTD HTML Experimental 970421//",
    "-//W3C//DTD W3 HTML//",
    "-//W3O//DTD W3 HTML 3.0//",
    "-//WebTechs//DTD Mozilla HTML 2.0//",
    "-//WebTechs//DTD Mozilla HTML//",
};

constexpr std::string_view kHtml401Frameset = "-//W3C//DTD HTML 4.01 Frameset//";
constexpr std::string_view kHtml401Transitional = "-//W3C//DTD HTML 4.01 Transitional//";

}  // namespace

// 13.2.6.4.1 The "initial" insertion mode, a DOCTYPE token: the conditions that set
// the document to quirks mode, then those that set limited-quirks mode.
QuirksMode DoctypeQuirksMode(const Token& d) {
  if (d.force_quirks || d.name != "html") return QuirksMode::Quirks;
  std::string_view pub = d.public_id;
  if (d.has_public_id) {
    if (EqualsIgnoreCase(pub, "-//W3O//DTD W3 HTML Strict 3.0//EN//") ||
        EqualsIgnoreCase(pub, "-/W3C/DTD HTML 4.0 Transitional/EN") ||
        EqualsIgnoreCase(pub, "HTML")) {
      return QuirksMode::Quirks;
    }
    for (std::string_view p : kQuirkyPublicPrefixes) {
      if (StartsWithIgnoreCase(pub, p)) return QuirksMode::Quirks;
    }
  }
  if (d.has_system_id &&
      EqualsIgnoreCase(d.system_id, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")) {
    return QuirksMode::Quirks;
  }
  if (!d.has_public_id) return QuirksMode::NoQuirks;
  bool html401 = StartsWithIgnoreCase(pub, kHtml401Frameset) ||
                 StartsWithIgnoreCase(pub, kHtml401Transitional);
  if (html401 && !d.has_system_id) return QuirksMode::Quirks;
  if (html401 || StartsWithIgnoreCase(pub, "-//W3C//DTD XHTML 1.0 Frameset//") ||
      StartsWithIgnoreCase(pub, "-//W3C//DTD XHTML 1.0 Transitional//")) {
    return QuirksMode::LimitedQuirks;
  }
  return QuirksMode::NoQuirks;
}

}  // namespace qv::html
