// Behaviour the WPT data (url_conformance_test.cpp) does not reach but the shell relies on.
#include "support/url.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/percent_encoding.h"

namespace support {

void PrintTo(const Host& host, std::ostream* out) {
  *out << "Host{" << static_cast<int>(host.kind) << ", \"" << host.serialized << "\"}";
}

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(FormUrlencoded, SerializesWithPlusAndEncodesDelimiters) {
  EXPECT_EQ(form_urlencoded_serialize(Pairs{{"q", "a b&c"}}), "q=a+b%26c");
  // The start page hands the app URL over in a query parameter.
  EXPECT_EQ(form_urlencoded_serialize(Pairs{{"to", "https://app.example/"}}),
            "to=https%3A%2F%2Fapp.example%2F");
  EXPECT_EQ(form_urlencoded_serialize(Pairs{{"k=1", "*-._~!'()"}, {"é", ""}}),
            "k%3D1=*-._%7E%21%27%28%29&%C3%A9=");
  EXPECT_EQ(form_urlencoded_serialize(Pairs{}), "");
}

TEST(FormUrlencoded, ParsesWhatItSerializes) {
  const Pairs pairs{{"to", "https://app.example/?x=1&y=2#top"}, {"name", "Zoë + Ann"}, {"", ""}};
  EXPECT_EQ(form_urlencoded_parse(form_urlencoded_serialize(pairs)), pairs);
}

TEST(FormUrlencoded, ParsesLikeBrowsers) {
  EXPECT_EQ(form_urlencoded_parse("a=1&&b&=c&a=2+3%20&d==e"),
            (Pairs{{"a", "1"}, {"b", ""}, {"", "c"}, {"a", "2 3 "}, {"d", "=e"}}));
  // Bad escapes stay as written; bytes that are not UTF-8 become U+FFFD.
  EXPECT_EQ(form_urlencoded_parse("x=%zz%4&y=%FF%C3%A9"),
            (Pairs{{"x", "%zz%4"}, {"y", "\xEF\xBF\xBD\xC3\xA9"}}));
  EXPECT_TRUE(form_urlencoded_parse("").empty());
}

TEST(PercentEncoding, EncodesUnderTheGivenSetAndDecodesBytes) {
  EXPECT_EQ(utf8_percent_encode("a b/é?", PercentEncodeSet::component), "a%20b%2F%C3%A9%3F");
  EXPECT_EQ(utf8_percent_encode("a b/é?", PercentEncodeSet::path), "a%20b/%C3%A9%3F");
  EXPECT_EQ(utf8_percent_encode("a b", PercentEncodeSet::form_urlencoded, true), "a+b");
  EXPECT_EQ(percent_decode("%41%c3%A9%zz%4"), "A\xC3\xA9%zz%4");
}

Url parsed(std::string_view input) {
  auto url = Url::parse(input);
  EXPECT_TRUE(url) << input << ": " << url.error().message;
  return url ? *url : Url();
}

TEST(UrlOrigin, TupleOriginsCompareBySchemeHostAndPort) {
  const Origin origin = parsed("https://user@App.Example:443/a?b#c").origin();
  EXPECT_FALSE(origin.is_opaque());
  EXPECT_EQ(origin.serialize(), "https://app.example");
  EXPECT_EQ(origin, parsed("https://app.example/other").origin());
  EXPECT_NE(origin, parsed("https://app.example:8443/").origin());
  EXPECT_NE(origin, parsed("http://app.example/").origin());
  EXPECT_EQ(parsed("ws://[::1]:8080/").origin().serialize(), "ws://[::1]:8080");
  EXPECT_EQ(parsed("blob:https://app.example/3f2c").origin(), origin);
}

TEST(UrlOrigin, OpaqueOriginsEqualOnlyThemselves) {
  const Url data = parsed("data:text/plain,hello");
  const Origin opaque = data.origin();
  EXPECT_TRUE(opaque.is_opaque());
  EXPECT_EQ(opaque.serialize(), "null");
  const Origin copy = opaque;
  EXPECT_EQ(copy, opaque);
  EXPECT_NE(data.origin(), opaque);
  EXPECT_NE(parsed("file:///etc/hosts").origin(), parsed("file:///etc/hosts").origin());
}

TEST(UrlParse, ReportsFailuresAsValues) {
  const struct {
    const char* input;
    const char* message;
  } cases[] = {
      {"app.example/path", "invalid URL: relative URL without a base"},
      {"https://exa mple.com/", "invalid host: forbidden code point in domain"},
      {"https://app.example:65536/", "invalid URL: port out of range"},
      {"https://app.example:8o/", "invalid URL: invalid port"},
      {"https://[::1/", "invalid host: unclosed IPv6 address"},
      {"https://1.2.3.256/", "invalid host: malformed IPv4 address"},
      {"https://user@/", "invalid URL: missing host"},
  };
  for (const auto& [input, message] : cases) {
    const auto url = Url::parse(input);
    ASSERT_FALSE(url) << input << " parsed as " << url->href();
    EXPECT_EQ(url.error().message, message) << input;
  }
  const Url base = parsed("https://app.example/dir/page");
  EXPECT_EQ(Url::parse("../other?q", &base)->href(), "https://app.example/other?q");
  EXPECT_FALSE(Url::can_parse("app.example/path"));
}

// A backslash ends a scheme candidate whatever the base: the input is then relative, and the
// backslash a path separator only under a special base.
TEST(UrlParse, BackslashBeforeColonIsNotPartOfAScheme) {
  EXPECT_FALSE(Url::can_parse("a\\b:c"));
  const struct {
    const char* base;
    const char* input;
    const char* href;
  } cases[] = {
      {"http://example.org/foo/bar", "a\\b:c", "http://example.org/foo/a/b:c"},
      {"sc://host/dir/x", "a\\b:c", "sc://host/dir/a\\b:c"},
      {"https://example.org/", "http\\://x/y", "https://example.org/http/://x/y"},
  };
  for (const auto& [base_text, input, href] : cases) {
    const Url base = parsed(base_text);
    const auto url = Url::parse(input, &base);
    ASSERT_TRUE(url) << input << " against " << base_text;
    EXPECT_EQ(url->href(), href) << input << " against " << base_text;
  }
}

TEST(UrlParse, TreatsInvalidUtf8AsReplacementCharacters) {
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"https://app.example/\xFF", "https://app.example/%EF%BF%BD"},
      // A truncated sequence is one U+FFFD; the byte that broke it starts over.
      {"https://app.example/?\xE2\x82x", "https://app.example/?%EF%BF%BDx"},
      // Overlong forms and surrogates are ill-formed byte by byte.
      {"https://app.example/#\xC0\xAF", "https://app.example/#%EF%BF%BD%EF%BF%BD"},
      {"sc:\xED\xA0\x80", "sc:%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
  };
  for (const auto& [input, href] : cases) EXPECT_EQ(parsed(input).href(), href);
  EXPECT_FALSE(Url::parse("https://app\xC3.example/"));
  EXPECT_FALSE(Url::parse("https://app%C3.example/"));
}

TEST(UrlParse, SetterValuesAreRepairedToo) {
  Url url = parsed("https://app.example/");
  url.set_pathname("/a\xFF");
  url.set_username("\xC3");
  EXPECT_EQ(url.href(), "https://%EF%BF%BD@app.example/a%EF%BF%BD");
}

// URL pattern canonicalisation drives the parser with a state override on a bare record.
TEST(UrlBasicParse, StateOverrideEditsOneComponent) {
  UrlRecord record;
  record.scheme = "https";
  ASSERT_TRUE(basic_parse("App.Example", record, UrlState::hostname));
  EXPECT_EQ(record.host, (Host{HostKind::domain, "app.example"}));
  ASSERT_TRUE(basic_parse("443", record, UrlState::port));
  EXPECT_EQ(record.port, std::nullopt);  // the scheme's default port
  ASSERT_TRUE(basic_parse("8443", record, UrlState::port));
  EXPECT_EQ(record.port, 8443);
  ASSERT_TRUE(basic_parse("WSS:", record, UrlState::scheme_start));
  EXPECT_EQ(serialize_url(record), "wss://app.example:8443");

  EXPECT_FALSE(basic_parse("app.example:80", record, UrlState::hostname));
  EXPECT_FALSE(basic_parse("a b", record, UrlState::hostname));
  EXPECT_FALSE(basic_parse("x", record, UrlState::port));
  EXPECT_FALSE(basic_parse("1a:", record, UrlState::scheme_start));
  // A special scheme cannot become a non-special one: the parser returns without a change.
  EXPECT_TRUE(basic_parse("sc:", record, UrlState::scheme_start));
  EXPECT_EQ(record.scheme, "wss");

  // The record's scheme decides how the host parses: without a special one it is opaque.
  UrlRecord bare;
  ASSERT_TRUE(basic_parse("App.Example", bare, UrlState::hostname));
  EXPECT_EQ(bare.host, (Host{HostKind::opaque, "App.Example"}));
}

}  // namespace
}  // namespace support
