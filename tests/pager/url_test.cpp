#include "pager/address/url.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "base/quote.h"
#include "pager/fetch_all.h"
#include "pager/get_page.h"
#include "pager/shared_client.h"

namespace qv::pager {
namespace {

struct ViewCase {
  std::string text, want;
};

// Parses each text and compares what `view` makes of the address with the case's want.
template <class View>
void ExpectViews(std::initializer_list<ViewCase> cases, View view) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = ParseUrl(c.text);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(view(*url), c.want);
  }
}

struct ParseCase {
  std::string text;
  std::string scheme, user, password, host, path, raw_path, raw_query, fragment, opaque;
  std::string string;  // String() of the result
};

TEST(ParseUrl, Parts) {
  const ParseCase cases[] = {
      {"http://example.com", "http", "", "", "example.com", "", "", "", "", "", "http://example.com"},
      {"HTTP://Example.com:8080/a/b?x=1&y=%20#frag", "http", "", "", "Example.com:8080", "/a/b", "",
       "x=1&y=%20", "frag", "", "http://Example.com:8080/a/b?x=1&y=%20#frag"},
      {"https://user:p%40ss@host/", "https", "user", "p@ss", "host", "/", "", "", "", "",
       "https://user:p%40ss@host/"},
      {"http://[::1]:80/x", "http", "", "", "[::1]:80", "/x", "", "", "", "", "http://[::1]:80/x"},
      {"http://h/a%2Fb", "http", "", "", "h", "/a/b", "/a%2Fb", "", "", "", "http://h/a%2Fb"},
      {"http://h/a%20b", "http", "", "", "h", "/a b", "", "", "", "", "http://h/a%20b"},
      {"http://h/a b", "http", "", "", "h", "/a b", "/a b", "", "", "", "http://h/a%20b"},
      {"http://h/#a%20b", "http", "", "", "h", "/", "", "", "a b", "", "http://h/#a%20b"},
      {"/x?q#f", "", "", "", "", "/x", "", "q", "f", "", "/x?q#f"},
      {"//cdn.example/x", "", "", "", "cdn.example", "/x", "", "", "", "", "//cdn.example/x"},
      {"mailto:a@b", "mailto", "", "", "", "", "", "", "", "a@b", "mailto:a@b"},
      {"x/y:z", "", "", "", "", "x/y:z", "", "", "", "", "x/y:z"},
      {"", "", "", "", "", "", "", "", "", "", ""},
      {"http://b\xC3\xBC" "cher.example/\xC3\xA9", "http", "", "", "b\xC3\xBC" "cher.example", "/\xC3\xA9",
       "/\xC3\xA9", "", "", "", "http://b%C3%BCcher.example/%C3%A9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = ParseUrl(c.text);
    ASSERT_TRUE(url.ok()) << url.error().message;
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->user, c.user);
    EXPECT_EQ(url->password, c.password);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->path, c.path);
    EXPECT_EQ(url->raw_path, c.raw_path);
    EXPECT_EQ(url->raw_query, c.raw_query);
    EXPECT_EQ(url->fragment, c.fragment);
    EXPECT_EQ(url->opaque, c.opaque);
    EXPECT_EQ(url->String(), c.string);
  }
}

TEST(ParseUrl, HostnameAndPort) {
  ExpectViews({{"http://example.com:8080/", "example.com 8080"},
               {"http://example.com/", "example.com "},
               {"http://example.com:/", "example.com "},
               {"http://[::1]:80/", "::1 80"},
               {"http://[fe80::1%25en0]/", "fe80::1%en0 "}},
              [](const Url& u) { return u.Hostname() + " " + u.Port(); });
}

TEST(ParseUrl, Failures) {
  const struct {
    std::string text, error;
  } cases[] = {
      {"http://h/%zz", R"(parse http://h/%zz: invalid URL escape "%zz")"},
      {"http://h/a%", R"(parse http://h/a%: invalid URL escape "%")"},
      {"http://h/a%4", R"(parse http://h/a%4: invalid URL escape "%4")"},
      {"http://h/?q#%g1", R"(parse http://h/?q#%g1: invalid URL escape "%g1")"},
      {"http://h/a\x01", "parse http://h/a\x01: invalid control character in URL"},
      {"http://h/a\x7F", "parse http://h/a\x7F: invalid control character in URL"},
      {"http://h/#a\n", "parse http://h/#a\n: invalid control character in URL"},
      {"http://h:abc/", R"(parse http://h:abc/: invalid port ":abc" after host)"},
      {"http://[::1]:8x/", R"(parse http://[::1]:8x/: invalid port ":8x" after host)"},
      {":foo", "parse :foo: missing protocol scheme"},
      {"2x:y/z", "parse 2x:y/z: first path segment in URL cannot contain colon"},
      {"http://a b/", R"(parse http://a b/: invalid character " " in host name)"},
      {"http://h%41/", R"(parse http://h%41/: invalid character "%41" in host name)"},
      {"http://[::1/", "parse http://[::1/: missing ']' in host"},
      {"http://us er@h/", "parse http://us er@h/: invalid userinfo"},
      // The password stays out of the text, whatever made the address fail.
      {"http://user:secret@h/%zz", R"(parse http://user@h/%zz: invalid URL escape "%zz")"},
      {"http://user:secret@h:x/", R"(parse http://user@h:x/: invalid port ":x" after host)"},
      // A raw "?" or "#" in a password ends the authority as the parser reads it, and
      // what it takes for the port is the start of the password: no port text then.
      {"http://user:pr0x?ss@h/", "parse http://user@h/: invalid port after host"},
      {"http://user:pr0x#ss@h:1/", "parse http://user@h:1/: invalid port after host"},
      {"http://u:a@b:pr0x?ss@h/", "parse http://u@h/: invalid port after host"},
      {"http://h:x/?to=a@b", R"(parse http://h:x/?to=a@b: invalid port ":x" after host)"},
      // Without a path, "x?to=a" may as well be a password: it is left out.
      {"http://h:x?to=a@b", "parse http://h@b: invalid port after host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = ParseUrl(c.text);
    ASSERT_FALSE(url.ok()) << url->String();
    EXPECT_EQ(url.error().message, c.error);
  }
}

TEST(Url, RequestTarget) {
  ExpectViews({{"http://h", "/"},
               {"http://h?q=1", "/?q=1"},
               {"http://h/?", "/?"},
               {"http://h/a b/c?x y#frag", "/a%20b/c?x%20y"},  // a blank cannot stand in a request line
               {"http://h/a%2Fb%3F?q", "/a%2Fb%3F?q"},
               {"http://h/\xC3\xA9", "/%C3%A9"},
               {"http://h/a;b,c=d@e:f", "/a;b,c=d@e:f"},
               {"http://h/%7Eu", "/%7Eu"}},  // the server's own escaping is kept
              [](const Url& u) { return u.RequestTarget(); });
}

TEST(Url, Redacted) {
  ExpectViews({{"http://user:pw@host/p?q#f", "http://user@host/p?q#f"},
               {"http://user@host/p", "http://user@host/p"},
               {"http://:pw@host/", "http://@host/"},
               {"https://host/p", "https://host/p"}},
              [](const Url& u) { return u.Redacted(); });
}

TEST(RedactAddress, LeavesOutPasswordsOfTextsThatDoNotParse) {
  const struct {
    std::string text, redacted;
  } cases[] = {
      {"http://u:p@h:x/", "http://u@h:x/"},
      {"//u:p@h/%", "//u@h/%"},
      {"http://u:p?w@h/", "http://u@h/"},
      {"http://u:p#w@h:1", "http://u@h:1"},
      {"u:p#w@h", "u:p#w@h"},
      {"http://h/a:b@c", "http://h/a:b@c"},
      {"u:p@h", "u:p@h"},  // no "//": not a user part
  };
  for (const auto& c : cases) EXPECT_EQ(RedactAddress(c.text), c.redacted) << c.text;
}

TEST(ResolveReference, RelativeReferences) {
  // The base and most cases are those of RFC 3986, section 5.4, then Location values
  // as servers send them.
  auto base = ParseUrl("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.ok());
  const struct {
    std::string ref, want;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"https://other.example/x?z", "https://other.example/x?z"},
      {"//cdn.example/x/../y", "http://cdn.example/y"},
      {"/a%2Fb/../c", "http://a/c"},
      {"/x%20y", "http://a/x%20y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    auto ref = ParseUrl(c.ref);
    ASSERT_TRUE(ref.ok()) << ref.error().message;
    EXPECT_EQ(ResolveReference(*base, *ref).String(), c.want);
  }
}

TEST(ResolveReference, BaseWithoutPathOrWithUser) {
  const struct {
    std::string base, ref, want;
  } cases[] = {
      {"http://h", "x", "http://h/x"},
      {"http://h", "?q", "http://h?q"},
      {"http://u:p@h/a/b", "../c", "http://u:p@h/c"},
      {"https://h/a/b#old", "c", "https://h/a/c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " + " + c.ref);
    auto base = ParseUrl(c.base);
    auto ref = ParseUrl(c.ref);
    ASSERT_TRUE(base.ok() && ref.ok());
    EXPECT_EQ(ResolveReference(*base, *ref).String(), c.want);
  }
}

TEST(HostToAscii, PunycodeLabels) {
  const struct {
    std::string host, want;
  } cases[] = {
      {"example.com", "example.com"},
      {"Example.COM", "Example.COM"},  // all ASCII: sent as written
      {"b\xC3\xBC" "cher.example", "xn--bcher-kva.example"},
      {"B\xC3\x9C" "CHER.Example", "xn--bcher-kva.example"},
      {"m\xC3\xBC" "nchen.DE", "xn--mnchen-3ya.de"},
      {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84", "xn--e1afmkfd.xn--p1ai"},
      {"\xE4\xBE\x8B\xE3\x81\x88.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "xn--r8jz45g.xn--zckzah"},
      {"\xC3\xBC", "xn--tda"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    auto ascii = HostToAscii(c.host);
    ASSERT_TRUE(ascii.has_value());
    EXPECT_EQ(*ascii, c.want);
  }
  EXPECT_FALSE(HostToAscii("\xFF.example").has_value());
  EXPECT_FALSE(HostToAscii("a.\xC3").has_value());
}

// Labels of at most 63 bytes and names of at most 253, counted on the ASCII form.
TEST(HostToAscii, LengthLimits) {
  const std::string label63(63, 'a');
  auto repeat = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string ue = "\xC3\xBC";  // one letter, two bytes; punycode "xn--tda..."
  // 4 labels of 63 and 3 dots: 255; less one letter from each of two labels: 253.
  const std::string name253 = label63 + "." + label63 + "." + std::string(62, 'b') + "." + std::string(62, 'c');
  const struct {
    std::string host;
    bool fits;
  } cases[] = {
      {label63 + ".example", true},
      {label63 + "a.example", false},
      {name253, true},
      {name253 + ".", true},  // the final dot does not count
      {name253 + "d", false},
      {repeat(ue, 57), true},   // "xn--" and 59 letters
      {repeat(ue, 58), false},  // 64 letters once encoded, though 58 characters
      {"a." + repeat(ue, 20000) + ".example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host.substr(0, 80) + " (" + std::to_string(c.host.size()) + " bytes)");
    auto ascii = HostToAscii(c.host);
    EXPECT_EQ(ascii.has_value(), c.fits);
    if (ascii) {
      EXPECT_LE(ascii->size(), 254u);
    }
  }
}

// A link whose host is 20,000 distinct letters outside ASCII fails before any encoding
// work (punycode takes time in the label's length times its distinct letters) with the
// usual invalid-host text.
TEST(HostToAscii, OverlongHostFailsTheFetchWithItsText) {
  std::string host;
  for (unsigned cp = 0x4E00; cp < 0x4E00 + 20000; ++cp) {  // three UTF-8 bytes each
    host += static_cast<char>(0xE0 | (cp >> 12));
    host += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    host += static_cast<char>(0x80 | (cp & 0x3F));
  }
  const std::string link = "http://" + host + "/video/1";
  auto url = ParseUrl(link);
  ASSERT_TRUE(url.ok()) << url.error().message;
  EXPECT_FALSE(TransportAddress(*url).has_value());
  auto client = SharedClient::Make();
  ASSERT_TRUE(client.ok()) << client.error().message;
  auto page = FetchNow(**client, link);
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error().message, "Get " + url->String() + ": invalid host name " + Quote(host));
}

TEST(TransportAddress, AsciiHostNoUserNoFragment) {
  ExpectViews({{"http://u:p@example.com:8080/a b?q#f", "http://example.com:8080/a%20b?q"},
               {"https://b\xC3\xBC" "cher.example", "https://xn--bcher-kva.example/"},
               {"http://[::1]:81/x", "http://[::1]:81/x"},
               {"http://[fe80::1%25en0]/", "http://[fe80::1%25en0]/"},
               {"http://\xFF/", "none"}},
              [](const Url& u) { return TransportAddress(u).value_or("none"); });
}

}  // namespace
}  // namespace qv::pager
