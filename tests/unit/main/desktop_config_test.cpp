/*
 * Checks the desktop configuration code. parse_desktop_config turns JSON text into a DesktopConfig
 * or an error string, load_desktop_config reads the compiled-in text, and hosted_url and
 * hosted_url_from turn the url member into a URL in normal form. Most cases take the text from
 * config_text, change one piece, and then assert on the parsed fields or on a part of the error.
 * Malformed inputs run as a parameterised suite that names each test after its case. Death tests
 * show that the loading paths end the process with exit code 101 and a message naming what was
 * being validated.
 */
#include "main/desktop_config.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quelmor_desktop {
namespace {

// A configuration text with `extra` members appended after the eight regular ones.
std::string config_text(std::string_view url = "https://app.quelmor.example/",
                        std::string_view extra = "") {
  // The doubled braces are fmt escapes that write literal JSON braces. extra goes straight after
  // the minHeight value with no separator, so callers must start it with ", " themselves.
  return fmt::format(R"({{
  "url": "{}",
  "name": "quelmor",
  "identifier": "example.quelmor.desktop",
  "icon": "public/mark.svg",
  "width": 1440,
  "height": 960,
  "minWidth": 900,
  "minHeight": 640{}
}}
)",
                     url, extra);
}

TEST(DesktopConfig, CompiledInConfigurationLoads) {
  // The expected numbers equal the ones config_text writes, and they are compared as doubles, so a
  // width of 1440 must read back as 1440.0.
  const DesktopConfig config = load_desktop_config();
  EXPECT_EQ(config.name, "quelmor");
  EXPECT_EQ(config.width, 1440.0);
  EXPECT_EQ(config.height, 960.0);
  EXPECT_EQ(config.min_width, 900.0);
  EXPECT_EQ(config.min_height, 640.0);
  // The configured value is already in normal form.
  EXPECT_EQ(hosted_url().href(), config.url);
}

TEST(DesktopConfig, SkippedMembersMayHoldAnyValue) {
  // The values cover a string, a number, a nested object holding its own "url" key, an array and
  // null. None of them may disturb the required fields, not even the nested url.
  for (std::string_view value : {"\"text\"", "3", "{\"a\": [1, {\"url\": 5}]}", "[true]", "null"}) {
    // {0} is a positional argument reused in four places. icon appears twice and the unknown
    // member "later" is present, so duplicate and unknown members must pass when they are not
    // among the required fields.
    const std::string text = fmt::format(R"({{"identifier": {0}, "icon": {0}, "url": "u",
        "name": "n", "width": 1, "height": 2, "minWidth": 3, "minHeight": 4, "later": {0},
        "icon": {0}}})",
                                         value);
    auto config = parse_desktop_config(text);
    ASSERT_TRUE(config) << value << ": " << config.error();
    EXPECT_EQ(config->url, "u");
    EXPECT_EQ(config->min_height, 4.0);
  }
}

TEST(DesktopConfig, NumbersMayBeIntegersOrFractions) {
  std::string text = config_text();
  // Width becomes 1440.0 and height becomes 9.6e2 (9.6 × 100 = 960). Both must parse to the same
  // doubles as the integer forms.
  text.replace(text.find("1440"), 4, "1440.0");
  text.replace(text.find("960"), 3, "9.6e2");
  auto config = parse_desktop_config(text);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->width, 1440.0);
  EXPECT_EQ(config->height, 960.0);
}

TEST(DesktopConfig, EscapesInStringsAreDecoded) {
  auto config = parse_desktop_config(config_text("https:\\/\\/app.quelmor.example\\u002F"));
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->url, "https://app.quelmor.example/");
}

// name becomes the suffix of the test's name. error_part is the substring the error must contain,
// not the whole error.
struct BrokenCase {
  const char* name;
  std::string text;
  const char* error_part;
};

class BrokenConfig : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenConfig, IsRefusedWithReadableError) {
  auto config = parse_desktop_config(GetParam().text);
  ASSERT_FALSE(config);
  // Only containment is checked, so the wording around the expected part may change freely.
  EXPECT_NE(config.error().find(GetParam().error_part), std::string::npos) << config.error();
}

std::string without_min_height() {
  std::string text = config_text();
  // start points at the comma that ends the minHeight line's predecessor, since minHeight is the
  // last regular member.
  const auto start = text.find(",\n  \"minHeight\"");
  // The search for '\n' starts at start + 2 to skip the newline just after the comma. The erase
  // removes the comma and the whole minHeight line, which leaves the closing brace valid JSON with
  // minHeight missing.
  text.erase(start, text.find('\n', start + 2) - start);
  return text;
}

// The final lambda names each instance after its case, for example
// Cases/BrokenConfig.IsRefusedWithReadableError/duplicate_url.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenConfig,
    testing::Values(
        BrokenCase{"duplicate_url", config_text("https://a.example/", R"(, "url": "x")"),
                   "duplicate field `url`"},
        BrokenCase{"duplicate_width", config_text("https://a.example/", R"(, "width": 1)"),
                   "duplicate field `width`"},
        BrokenCase{"missing_min_height", without_min_height(), "missing field `minHeight`"},
        BrokenCase{"width_as_string", R"({"url":"u","name":"n","width":"1440","height":1,
            "minWidth":1,"minHeight":1})",
                   "width"},
        BrokenCase{"name_as_number", R"({"url":"u","name":5,"width":1,"height":1,
            "minWidth":1,"minHeight":1})",
                   "name"},
        BrokenCase{"url_as_object", R"({"url":{},"name":"n","width":1,"height":1,
            "minWidth":1,"minHeight":1})",
                   "url"},
        BrokenCase{"text_after_object", config_text() + "x", "syntax error"},
        BrokenCase{"second_object", config_text() + "{}", "syntax error"},
        BrokenCase{"not_an_object", "[1]", "expected a JSON object"},
        BrokenCase{"a_string", "\"url\"", "expected a JSON object"},
        BrokenCase{"not_json", "{\"url\": ", "syntax error"}),
    [](const auto& info) { return std::string(info.param.name); });

// Space, tab, CR and LF after the object are accepted, whereas a trailing "x" or a second "{}"
// (text_after_object, second_object) is a syntax error.
TEST(DesktopConfig, TrailingWhitespaceIsAccepted) {
  EXPECT_TRUE(parse_desktop_config(config_text() + " \t\r\n\n"));
}

TEST(DesktopConfig, UrlWithoutFinalSlashGainsIt) {
  // hosted_url_from takes the raw configuration text. href() gives the normal form, which adds the
  // root path "/" to a bare origin.
  EXPECT_EQ(hosted_url_from(config_text("https://app.quelmor.example")).href(),
            "https://app.quelmor.example/");
}

TEST(DesktopConfigDeathTest, BrokenTextStopsTheProgram) {
  // The url "u" is never reached because the duplicate name fails the parse first. The process
  // then exits with code 101, and the output must match the prefix followed by the parse error.
  EXPECT_EXIT(load_desktop_config_from(config_text("u", R"(, "name": "again")")),
              testing::ExitedWithCode(101),
              "validated desktop configuration: duplicate field `name`");
}

TEST(DesktopConfigDeathTest, RelativeUrlStopsTheProgram) {
  // A url with no scheme passes the JSON parse but fails URL validation, which also exits with
  // code 101.
  EXPECT_EXIT(hosted_url_from(config_text("app.quelmor.example/")), testing::ExitedWithCode(101),
              "validated hosted URL: ");
}

}  // namespace
}  // namespace quelmor_desktop
