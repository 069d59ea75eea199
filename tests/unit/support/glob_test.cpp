#include "support/glob.h"

#include <gtest/gtest.h>

#include <string_view>

namespace support {
namespace {

struct Case {
  std::string_view pattern;
  std::string_view label;
  bool matches;
};

TEST(Glob, MatchesWholeLabels) {
  const Case cases[] = {
      // The labels the shell gives its windows.
      {"main", "main", true},
      {"main", "main-1", false},
      {"window-*", "window-1", true},
      {"window-*", "window-", true},
      {"window-*", "main", false},
      {"window-*", "external-popup-main-1", false},
      {"*-main-*", "external-popup-main-1", true},
      {"*main", "external-popup-main-1", false},
      {"*", "", true},
      {"", "", true},
      {"", "main", false},
      // A star that must give characters back to what follows it.
      {"*-1", "window-1-1", true},
      {"a*b*c", "abxbxc", true},
      {"a*b*c", "abxbxcx", false},
      {"**x", "yyx", true},
      // One character, which is a code point and not a byte.
      {"window-?", "window-1", true},
      {"window-?", "window-12", false},
      {"window-?", "window-", false},
      {"tab-?", "tab-é", true},
      {"tab-??", "tab-é", false},
      {"?", "😀", true},
      {"fenêtre-*", "fenêtre-2", true},
      {"fenêtre-*", "fenetre-2", false},
      // Classes, ranges and negation.
      {"tab-[0-9]", "tab-7", true},
      {"tab-[0-9]", "tab-x", false},
      {"tab-[abc]", "tab-b", true},
      {"tab-[!0-9]", "tab-x", true},
      {"tab-[!0-9]", "tab-7", false},
      {"tab-[^0-9]", "tab-7", false},
      {"[]x]", "]", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[α-ω]", "λ", true},
      {"[α-ω]", "Λ", false},
      {"[!é]", "e", true},
      {"[!é]", "é", false},
      // Escapes make the special characters plain.
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"what\\?", "what?", true},
      {"what\\?", "whats", false},
      {"\\[x]", "[x]", true},
      {"[\\]]", "]", true},
      {"[\\!a]", "!", true},
      // Matching is exact: no case folding, no trimming.
      {"Main", "main", false},
      {"main", "main ", false},
  };
  for (const Case& c : cases) {
    auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob) << c.pattern << ": " << glob.error().message;
    EXPECT_EQ(glob->matches(c.label), c.matches) << "'" << c.pattern << "' on '" << c.label << "'";
  }
}

TEST(Glob, RejectsMalformedPatterns) {
  for (const std::string_view pattern : {"tab-[0-9", "[", "[]", "[!", "end\\", "[a\\", "[z-a]"}) {
    EXPECT_FALSE(Glob::compile(pattern)) << pattern;
  }
  EXPECT_EQ(Glob::compile("ab[c").error().offset, 2U);
}

}  // namespace
}  // namespace support
