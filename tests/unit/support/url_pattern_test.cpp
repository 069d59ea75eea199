// What the web-platform-tests data leaves out: the shapes the shell uses, and regexp groups whose
// ECMAScript meaning differs from PCRE2's reading of the same text. Expectations are Chromium's.
#include "support/url_pattern.h"

#include <gtest/gtest.h>

#include <string_view>

#include "support/url.h"

namespace support {
namespace {

TEST(UrlPattern, OriginWildcardMatchesThatOriginOnly) {
  auto pattern = UrlPattern::create("https://app.quelmor.example/*");
  ASSERT_TRUE(pattern) << pattern.error().message;
  const struct {
    std::string_view url;
    bool matches;
  } cases[] = {
      {"https://app.quelmor.example/x?y#z", true},
      {"https://app.quelmor.example", true},
      {"https://app.quelmor.example:443/a", true},  // the default port is no port
      {"https://APP.Quelmor.example/a", true},      // hosts compare canonicalised
      {"https://user:pw@app.quelmor.example/a", true},
      {"https://app.quelmor.example:8443/a", false},
      {"http://app.quelmor.example/a", false},
      {"https://evil.example/app.quelmor.example/", false},
      {"https://app.quelmor.example.evil.example/", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pattern->test(c.url), c.matches) << c.url;
}

// Opaque pathnames are canonicalised on a dummy "https" URL, where a backslash must still be a
// plain path character (it once stopped the parser in a loop it never left).
TEST(UrlPattern, OpaquePathnamesKeepBackslashes) {
  const struct {
    std::string_view text, pathname;
  } cases[] = {{"data\\:a\\\\b", "a\\\\b"}, {"data\\:foo0wsi\\\\\\\\S", "foo0wsi\\\\\\\\S"}};
  for (const auto& c : cases) {
    auto pattern = UrlPattern::create(c.text);
    ASSERT_TRUE(pattern) << c.text << ": " << pattern.error().message;
    EXPECT_EQ(pattern->protocol(), "data");
    EXPECT_EQ(pattern->pathname(), c.pathname);
  }
  auto pattern = UrlPattern::create(UrlPatternInit{.protocol = "data", .pathname = "a\\\\b"});
  ASSERT_TRUE(pattern) << pattern.error().message;
  EXPECT_EQ(pattern->pathname(), "a\\\\b");
  EXPECT_TRUE(pattern->test("data:a\\b"));
  EXPECT_FALSE(pattern->test("data:a/b"));
}

TEST(UrlPattern, ParsedUrlsMatchLikeTheirText) {
  auto pattern = UrlPattern::create("https://:sub.quelmor.example/:page/*");
  ASSERT_TRUE(pattern) << pattern.error().message;
  const auto url = Url::parse("https://app.quelmor.example/settings/a/b");
  ASSERT_TRUE(url);
  EXPECT_TRUE(pattern->test(*url));
  const auto result = pattern->exec(*url);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->inputs.size(), 1U);
  EXPECT_EQ(result->inputs[0], UrlPatternInput(url->href()));
  EXPECT_EQ(result->hostname.groups, (std::vector<UrlPatternGroup>{{"sub", "app"}}));
  EXPECT_EQ(result->pathname.groups,
            (std::vector<UrlPatternGroup>{{"page", "settings"}, {"0", "a/b"}}));
  EXPECT_FALSE(pattern->test(*Url::parse("https://quelmor.example/settings/a")));
}

TEST(UrlPattern, ReportsRegexpGroups) {
  for (const auto& [pathname, expected] : {std::pair{"/:id", false},
                                           {"/*", false},
                                           {"/(.*)", false},
                                           {"/:id(\\d+)", true},
                                           {"/{x}?(y)", true}}) {
    auto pattern = UrlPattern::create(UrlPatternInit{.pathname = pathname});
    ASSERT_TRUE(pattern) << pathname << ": " << pattern.error().message;
    EXPECT_EQ(pattern->has_regexp_groups(), expected) << pathname;
  }
}

TEST(UrlPattern, RegexpGroupsHaveEcmascriptMeaning) {
  const struct {
    std::string_view pathname;
    bool ignore_case;
    std::string_view path;
    bool matches;
  } cases[] = {
      // A complement under ignoreCase leaves out both cases of what it excludes.
      {"/([^a])", true, "/A", false},
      {"/([^a])", false, "/A", true},
      {"/(\\p{Lu}+)", false, "/ABC", true},
      {"/(\\p{Lu}+)", false, "/AbC", false},
      {"/(\\p{Lu}+)", true, "/abc", true},
      // Set operations of the "v" flag, which PCRE2 does not have.
      {"/([\\w--\\d]+)", false, "/abc", true},
      {"/([\\w--\\d]+)", false, "/a1", false},
      {"/(a\\b)-b", false, "/a-b", true},
      {"/(a\\B.)", false, "/ab", true},
      {"/((?<x>a)\\k<x>)", false, "/aa", true},
      {"/((?<x>a)\\k<x>)", false, "/ab", false},
      // A name shared by groups in different alternatives refers to the one that took part.
      {"/((?:(?<x>a)|(?<x>b))\\k<x>)", false, "/bb", true},
      {"/((?:(?<x>a)|(?<x>b))\\k<x>)", false, "/ba", false},
      {"/((?i:a)b)", false, "/Ab", true},
      {"/((?i:a)b)", false, "/AB", false},
      {"/(\\x41\\u{42})", false, "/AB", true},
      // A reference to the group it is in matches the empty string.
      {"/(\\1)", false, "/a", false},
      {"/(\\1)", false, "/", true},
  };
  for (const auto& c : cases) {
    auto pattern = UrlPattern::create(UrlPatternInit{.pathname = std::string(c.pathname)},
                                      {.ignore_case = c.ignore_case});
    ASSERT_TRUE(pattern) << c.pathname << ": " << pattern.error().message;
    EXPECT_EQ(pattern->test(UrlPatternInit{.pathname = std::string(c.path)}), c.matches)
        << c.pathname << (c.ignore_case ? " (ignoreCase)" : "") << " on " << c.path;
  }
}

TEST(UrlPattern, RejectsWhatEcmascriptRejects) {
  // Each is a valid PCRE2 pattern, or a valid ECMAScript one without the "v" flag.
  for (const std::string_view pathname :
       {"/(\\-)", "/(a{)", "/([(])", "/(\\p{letter})", "/(a{2,1})", "/([a-z&&b])", "/(\\2)",
        "/(\\k<x>)", "/((?<x>a)(?<x>b))", "/(\\Qa\\E)", "/(a++)", "/((?>a))"}) {
    EXPECT_FALSE(UrlPattern::create(UrlPatternInit{.pathname = std::string(pathname)})) << pathname;
  }
}

}  // namespace
}  // namespace support
