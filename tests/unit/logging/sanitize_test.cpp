#include "logging/sanitize.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "support/utf8.h"

namespace quelmor_desktop::logging {
namespace {

TEST(TruncateMessage, KeepsUpToTheLimitAndCutsAtCharacterBoundaries) {
  EXPECT_EQ(truncate_message(std::string(16384, 'a')), std::string(16384, 'a'));

  const std::string cut = truncate_message(std::string(16385, 'a'));
  EXPECT_EQ(cut, std::string(16373, 'a') + "[truncated]");
  EXPECT_EQ(cut.size(), 16384u);

  // Byte 16373 is the second byte of "é": the cut moves back one byte.
  std::string two_byte = std::string(16372, 'a') + "\xC3\xA9" + std::string(100, 'b');
  const std::string cut_two = truncate_message(two_byte);
  EXPECT_EQ(cut_two, std::string(16372, 'a') + "[truncated]");
  EXPECT_EQ(cut_two.size(), 16383u);

  // Byte 16373 is inside a four-byte character starting at 16371.
  std::string four_byte = std::string(16371, 'a') + "\xF0\x9F\x98\x80" + std::string(100, 'b');
  EXPECT_EQ(truncate_message(four_byte), std::string(16371, 'a') + "[truncated]");
}

TEST(SanitizeMessage, SecondCutBoundsGrowthFromRedaction) {
  std::string message;
  while (message.size() + 9 <= 16380) message += "http://[ ";
  const std::string out = sanitize_message(message);
  EXPECT_LE(out.size(), 16384u);
  EXPECT_TRUE(out.ends_with("[truncated]"));
  EXPECT_TRUE(out.starts_with("[redacted URL] [redacted URL] "));
}

TEST(SanitizeMessage, MarkerCutInsideUrlQueryVanishesWithTheQuery) {
  const std::string prefix(16300, 'x');
  const std::string out =
      sanitize_message(prefix + " https://a.example/p?" + std::string(200, 'q'));
  EXPECT_EQ(out, prefix + " https://a.example/p");
}

TEST(SanitizeMessage, MarkerCutInsideSecretValueIsRedactedWithIt) {
  const std::string prefix(16300, 'x');
  const std::string out = sanitize_message(prefix + " password=" + std::string(200, 'v'));
  EXPECT_EQ(out, prefix + " [redacted]");
}

// Only the part of a message that can survive the cut may be read: the rest lies behind pages
// that cannot be read, and touching them ends the child with a fault.
TEST(SanitizeMessageDeathTest, ReadsNothingPastTheCut) {
  constexpr std::size_t span = 100u << 20;  // what the message claims to be
  constexpr std::size_t readable = 32u << 10;
  const std::string cases[] = {
      std::string(readable, 'a'),
      "\xFF" + std::string(readable - 1, 'a'),  // repaired before the cut
      std::string(16372, 'a') + "\xC3\xA9" + std::string(readable - 16374, 'b'),  // cut moves back
  };
  for (const std::string& head : cases) {
    const std::string expected = truncate_message(support::to_valid_utf8(head));
    EXPECT_EXIT(
        {
          void* region = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
          if (region == MAP_FAILED || mprotect(region, readable, PROT_READ | PROT_WRITE) != 0)
            _exit(2);
          std::memcpy(region, head.data(), readable);
          const std::string out =
              sanitize_message(std::string_view(static_cast<char*>(region), span));
          _exit(out == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Around the cut, reading a bounded prefix gives what repairing and cutting the whole would.
TEST(SanitizeMessage, PrefixReadingAgreesWithTheWholeMessage) {
  const std::string cases[] = {
      std::string(16386, 'a') + "\xF0\x9F\x98\x80" + "tail",  // a character across the prefix's end
      std::string(16385, 'a') + "\xF0\x9F" + std::string(10, 'b'),  // an ill-formed one there
      std::string(20000, '\xFF'),                                   // every byte grows to three
      std::string(16370, 'a') + std::string(40, '\x80'),
      std::string(16385, 'a'),
  };
  for (const std::string& message : cases) {
    EXPECT_EQ(sanitize_message(message), truncate_message(support::to_valid_utf8(message)))
        << message.size();
  }
}

// A search that the regular-expression engine gives up on (here its match limit, lowered) must
// not pass the text on as if nothing had matched.
TEST(SanitizeMessage, EngineFailureRedactsTheRestOfTheText) {
  // The first secret takes the engine a few steps; the long run of key letters that ends in a key
  // word but in no separator makes it backtrack over every letter.
  const std::string run = std::string(2000, 'a') + "token";
  const std::string message = "password=1 " + run + " tail";
  EXPECT_EQ(sanitize_message(message), "[redacted] " + run + " tail");
  EXPECT_EQ(sanitize_message(message, {.match_limit = 100}), "[redacted][redacted]");
  // The URL pass fails closed the same way; here its first search fails, so nothing is left.
  EXPECT_EQ(sanitize_message("see https://a.example/?q=1 and password=1", {.match_limit = 1}),
            "[redacted]");
}

TEST(ReplaceWithRedacted, WithoutMatchReturnsTheSameBuffer) {
  std::string text = "nothing secret here, just words";
  const char* before = text.data();
  const std::string out = replace_with_redacted(SECRET_REGEX, std::move(text));
  EXPECT_EQ(out, "nothing secret here, just words");
  EXPECT_EQ(out.data(), before);
}

TEST(ScrubUrl, NormalisesAndDropsCredentialsQueryFragment) {
  EXPECT_EQ(scrub_url("HTTP://u:p@EXAMPLE.com:80/a/../b?q#f"), "http://example.com/b");
  EXPECT_EQ(scrub_url("https://[::1"), "[redacted URL]");
}

}  // namespace
}  // namespace quelmor_desktop::logging
