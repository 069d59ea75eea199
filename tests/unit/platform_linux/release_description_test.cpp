/*
 * Tests read_release_description, which parses a release document in JSON and picks the one
 * download for a given target. The first case covers success with two targets and extra keys. The
 * second runs a table of broken documents and requires each error to name both the specific
 * problem and "the release description".
 */
#include "platform_linux/release_description.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace framework::platform_linux {
namespace {

using ::testing::HasSubstr;

// Every case reads for this target, so aarch64 entries are downloads that must be skipped.
constexpr std::string_view TARGET = "linux-x86_64";

// released carries a fractional second and an offset, while channel and size are extra keys; all
// are accepted. raw still exposes every key, as the notes check shows.
TEST(ReleaseDescription, ReadsTheDownloadForThisTargetAndIgnoresUnknownKeys) {
  const auto release = read_release_description(R"({
    "version": "0.1.5", "released": "2026-12-15T20:00:00.5+01:00", "notes": "Fixes.",
    "channel": "stable",
    "downloads": [
      {"target": "linux-aarch64", "url": "https://r.example/a.tar.gz", "minisig": "a"},
      {"target": "linux-x86_64", "url": "https://r.example/q.tar.gz", "minisig": "sig", "size": 9}
    ]})",
                                                TARGET);
  ASSERT_TRUE(release) << release.error().message();
  EXPECT_EQ(support::format_version(release->version), "0.1.5");
  EXPECT_EQ(release->download_url, "https://r.example/q.tar.gz");
  EXPECT_EQ(release->signature, "sig");
  EXPECT_EQ(release->raw["notes"], "Fixes.");
}

TEST(ReleaseDescription, RefusesWhatCannotBeInstalledWithAClearError) {
  // Inserts version and downloads verbatim as JSON text; the doubled braces are fmt escapes. For
  // example, with(R"("0.1.5")", "[]") gives {"version": "0.1.5", "downloads": []}.
  const auto with = [](std::string_view version, std::string_view downloads) {
    return fmt::format(R"({{"version": {}, "downloads": {}}})", version, downloads);
  };
  const std::string good_download =
      R"([{"target": "linux-x86_64", "url": "https://r.example/q.tar.gz", "minisig": "s"}])";
  struct Case {
    std::string text;
    const char* error;
  };
  // Among the cases: the version must be a three-part string without a v prefix, exactly one
  // download may match the target, and the URL must be http or https, so a file URL and a bare
  // name both fail. In the last two cases, released and notes errors win over the empty downloads
  // array.
  const Case cases[] = {
      {"<html>not found</html>", "is not JSON"},
      {"[1, 2]", "is not a JSON object"},
      {R"({"downloads": []})", "has no \"version\""},
      {with("5", good_download), "\"version\" that is no text"},
      {with(R"("1.2")", good_download), "\"1.2\", which is not a semantic version"},
      {with(R"("v0.1.5")", good_download), "not a semantic version"},
      {with(R"("0.1.5")", "{}"), "has no \"downloads\" array"},
      {with(R"("0.1.5")", "[]"), "of 0.1.5 has no download for linux-x86_64"},
      {with(R"("0.1.5")",
            R"([{"target": "linux-aarch64", "url": "https://r.example/a", "minisig": "s"}])"),
       "has no download for linux-x86_64"},
      {with(R"("0.1.5")", R"([{"target": "linux-x86_64", "url": "https://a", "minisig": "s"},
                               {"target": "linux-x86_64", "url": "https://b", "minisig": "s"}])"),
       "has two downloads for linux-x86_64"},
      {with(R"("0.1.5")", R"([{"target": "linux-x86_64", "url": "file:///etc/passwd",
                               "minisig": "s"}])"),
       "not an http(s) URL"},
      {with(R"("0.1.5")", R"([{"target": "linux-x86_64", "url": "q.tar.gz", "minisig": "s"}])"),
       "not an http(s) URL"},
      {with(R"("0.1.5")", R"([{"target": "linux-x86_64", "url": "https://a"}])"),
       "has no \"minisig\""},
      {with(R"("0.1.5")", R"(["linux-x86_64"])"), "a download that is not an object"},
      {R"({"version": "0.1.5", "released": "yesterday", "downloads": []})",
       "not an RFC 3339 date-time"},
      {R"({"version": "0.1.5", "notes": ["a"], "downloads": []})", "\"notes\" that are no text"},
  };
  for (const Case& c : cases) {
    const auto release = read_release_description(c.text, TARGET);
    // ASSERT_FALSE stops the test at the first document that parses, so error() is only read from
    // a failure.
    ASSERT_FALSE(release) << c.text;
    EXPECT_THAT(release.error().message(), HasSubstr(c.error)) << c.text;
    EXPECT_THAT(release.error().message(), HasSubstr("the release description")) << c.text;
  }
}

}  // namespace
}  // namespace framework::platform_linux
