#include "logging/sanitize.h"

#include <gtest/gtest.h>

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
