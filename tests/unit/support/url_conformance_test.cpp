// Runs the web-platform-tests URL data (tests/data/wpt) through the parser, the way the browser
// harnesses do; see tests/data/wpt/README.md for the files and their formats.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/url.h"
#include "wpt_data.h"

namespace support {
namespace {

using testing_data::load_wpt_json;

using nlohmann::json;

// Joins the test data directory macro with the wpt subdirectory, e.g. the name "toascii.json"
// gives "<dir>/wpt/toascii.json".
std::string data_path(std::string_view name) {
  return std::string(QUELMOR_TEST_DATA_DIR) + "/wpt/" + std::string(name);
}

// Shows control and other invisible bytes so that a failing input can be read off the log.
std::string escaped(std::string_view text) {
  // Bytes 0x00 to 0x1F and 0x7F become \xHH in upper-case hex, e.g. 0x1B becomes \x1B. Every other
  // byte, including each byte of a UTF-8 sequence, is copied unchanged.
  std::string out;
  for (const char c : text) {
    // The cast comes before the comparison because char may be signed, which would make bytes
    // above 0x7F negative and wrongly escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      // The high nibble first and then the low one: 0x1B gives kHex[1] then kHex[0xB].
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Maps a WPT component name to the matching Url accessor. The origin is serialized so it can be
// compared as text. An unknown name fails the test and yields an empty string, so the comparison
// that follows reports it as well.
std::string getter(const Url& url, std::string_view name) {
  if (name == "href") return url.href();
  if (name == "origin") return url.origin().serialize();
  if (name == "protocol") return url.protocol();
  if (name == "username") return url.username();
  if (name == "password") return url.password();
  if (name == "host") return url.host();
  if (name == "hostname") return url.hostname();
  if (name == "port") return url.port();
  if (name == "pathname") return url.pathname();
  if (name == "search") return url.search();
  if (name == "hash") return url.hash();
  ADD_FAILURE() << "no getter " << name;
  return {};
}

// Applies one WPT setter by name. Results are checked only by reading components back through
// getter, so a setter's own return value plays no part; set_href's result is discarded explicitly.
void setter(Url& url, std::string_view name, std::string_view value) {
  if (name == "href") {
    (void)url.set_href(value);
  } else if (name == "protocol") {
    url.set_protocol(value);
  } else if (name == "username") {
    url.set_username(value);
  } else if (name == "password") {
    url.set_password(value);
  } else if (name == "host") {
    url.set_host(value);
  } else if (name == "hostname") {
    url.set_hostname(value);
  } else if (name == "port") {
    url.set_port(value);
  } else if (name == "pathname") {
    url.set_pathname(value);
  } else if (name == "search") {
    url.set_search(value);
  } else if (name == "hash") {
    url.set_hash(value);
  } else {
    ADD_FAILURE() << "no setter " << name;
  }
}

// A case this build cannot pass, with the reason; it is skipped by name and reported.
struct KnownGap {
  // Compared byte for byte with the input in the data file, so each entry must be spelled exactly
  // as it appears there.
  std::string_view input;
  std::string_view reason;
};

// ICU 72 implements UTS #46 for Unicode 15.0, while toascii.json and IdnaTestV2.json follow a later
// version of its data, which maps or ignores some code points that 15.0 disallows. The hosts below
// need one of those changes; everything else in the two files passes.
constexpr std::string_view kGeorgian =
    "the newer UTS #46 data maps Georgian capital letters (U+10A0..U+10C5) to lower case; "
    "ICU 72 disallows them";
constexpr std::string_view kSharpS =
    "the newer UTS #46 data maps U+1E9E to U+00DF; ICU 72 maps it to \"ss\"";
constexpr std::string_view kCapitals =
    "the newer UTS #46 data maps U+04C0, U+2132 and U+2183 to lower case; ICU 72 disallows them";
constexpr std::string_view kIgnored =
    "the newer UTS #46 data ignores Hangul fillers, U+17B4, U+17B5, U+180E, U+206A..U+206F and "
    "U+1D173..U+1D17A; ICU 72 disallows them";
constexpr std::string_view kCjkCompatibility =
    "the newer UTS #46 data maps the CJK compatibility ideographs U+2F868, U+2F874, U+2F91F, "
    "U+2F95F and U+2F9BF; ICU 72 disallows them";
constexpr std::string_view kUnassigned =
    "has code points assigned after Unicode 15.0, which ICU 72 disallows as unassigned";

// Inputs that ToAscii and IdnaTestV2 skip rather than run, each with the reason printed in the
// summary.
constexpr KnownGap kIdnaGaps[] = {
    {"\U0002F868.com", kCjkCompatibility},
    {"\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF", kCjkCompatibility},
    {"\u04C0.com", kCapitals},
    {"\u2183.com", kCapitals},
    {"\uA846\u3002\u2183\u0FB5\uB1AE-", kCapitals},
    {"\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-", kCapitals},
    {"\u2132\u17D2.=\u0338", kCapitals},
    {"\u2132\u17D2.\u2260", kCapitals},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", kCapitals},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC", kCapitals},
    {"\uA9D0\u04C0\u1BAA\u08F6.\uB235", kCapitals},
    {"\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC", kCapitals},
    {"=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0", kGeorgian},
    {"\u2260\u1899\u226F.\uC1A3-\u1874\u10A0", kGeorgian},
    {"\U0001E925\U000E016E\uFF0E\u1844\u10AE", kGeorgian},
    {"\U0001E925\U000E016E.\u1844\u10AE", kGeorgian},
    {"\U0001E903\U000E016E.\u1844\u10AE", kGeorgian},
    {"\U0001E903.\u1844\u10AE", kGeorgian},
    {"\U0001E903\U000E016E\uFF0E\u1844\u10AE", kGeorgian},
    {"\U0001E925.\u1844\u10AE", kGeorgian},
    {"\u00DF\uFF61\U000102F3\u10AC\u0FB8", kGeorgian},
    {"\u00DF\u3002\U000102F3\u10AC\u0FB8", kGeorgian},
    {"SS\u3002\U000102F3\u10AC\u0FB8", kGeorgian},
    {"Ss\u3002\U000102F3\u10AC\u0FB8", kGeorgian},
    {"SS.\U000102F3\u10AC\u0FB8", kGeorgian},
    {"Ss.\U000102F3\u10AC\u0FB8", kGeorgian},
    {"SS\uFF61\U000102F3\u10AC\u0FB8", kGeorgian},
    {"Ss\uFF61\U000102F3\u10AC\u0FB8", kGeorgian},
    {"\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A", kGeorgian},
    {"\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A", kGeorgian},
    {"\u10BA\U000102F8.5\uD7F6\u103A", kGeorgian},
    {"\u3002\u3002\u10A3\u226F", kGeorgian},
    {"\u3002\u3002\u10A3>\u0338", kGeorgian},
    {"SS\uAAF6\u18A5.\u22B6\u10C1\u10B6", kGeorgian},
    {"Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16", kGeorgian},
    {"\u10BA.\u03A3", kGeorgian},
    {"\u10BA.\u03C2", kGeorgian},
    {"\u10BA.\u03C3", kGeorgian},
    {"\u10A1\u755D.<\u0338", kGeorgian},
    {"\u10A1\u755D.\u226E", kGeorgian},
    {"\u03C2\u10C5\u3002\u075A", kGeorgian},
    {"\u03A3\u10C5\u3002\u075A", kGeorgian},
    {"\u03A3\u10C5.\u075A", kGeorgian},
    {"\U00010A57.\u10A9\u10B5", kGeorgian},
    {"\U00010A57.\u10A9\u2D15", kGeorgian},
    {"\u10B5\u3002\u06F0\u226E\u00DF\u0745", kGeorgian},
    {"\u10B5\u3002\u06F0<\u0338\u00DF\u0745", kGeorgian},
    {"\u10B5\u3002\u06F0\u226ESS\u0745", kGeorgian},
    {"\u10B5\u3002\u06F0<\u0338SS\u0745", kGeorgian},
    {"\u10B5\u3002\u06F0\u226ESs\u0745", kGeorgian},
    {"\u10B5\u3002\u06F0<\u0338Ss\u0745", kGeorgian},
    {"\u10B5.\u06F0<\u0338SS\u0745", kGeorgian},
    {"\u10B5.\u06F0\u226ESS\u0745", kGeorgian},
    {"\u10B5.\u06F0\u226ESs\u0745", kGeorgian},
    {"\u10B5.\u06F0<\u0338Ss\u0745", kGeorgian},
    {"\u10B6\u0366.", kGeorgian},
    {"\u08BB.\u10A3\U0001E012", kGeorgian},
    {"\u650C\uABED.\u1896-\u10B8", kGeorgian},
    {"\U0001F0B4\u10AB.\u226E", kGeorgian},
    {"\U0001F0B4\u10AB.<\u0338", kGeorgian},
    {"\u10C1\u10B16\u0318\u3002\u00DF\u1B03", kGeorgian},
    {"\u10C1\u10B16\u0318\u3002SS\u1B03", kGeorgian},
    {"\u10C1\u2D116\u0318\u3002Ss\u1B03", kGeorgian},
    {"\u10C1\u10B16\u0318.SS\u1B03", kGeorgian},
    {"\u10C1\u2D116\u0318.Ss\u1B03", kGeorgian},
    {"look\u180Eout.net", kIgnored},
    {"look\u206Bout.net", kIgnored},
    {"\u06B9\uFF0E\u1873\u115F", kIgnored},
    {"\u06B9.\u1873\u115F", kIgnored},
    {"\U0001F57C\uFF0E\uFFA0", kIgnored},
    {"\U0001F57C.\u1160", kIgnored},
    {"\U0001D175\u30029\U0001E008\u4B3A1.", kIgnored},
    {"\u17B4.\uCB87-", kIgnored},
    {"\u17B4.\u110D\u1170\u11AE-", kIgnored},
    {"\U0003293120.\u97F3.\uA8661.", kUnassigned},
    {"\U00032B9A9\uA369\u17D3.ss", kUnassigned},
    {"\U00032B9A9\uA369\u17D3.SS", kUnassigned},
    {"\u1E9E.com", kSharpS},
    {"\u1E9E.foo.com", kSharpS},
    {"FA\u1E9E.de", kSharpS},
    {"FA\u1E9E.DE", kSharpS},
};

// Linear search by exact text; returns null when the input is not listed, and the case then runs
// normally.
const KnownGap* find_gap(std::string_view input) {
  for (const KnownGap& gap : kIdnaGaps) {
    if (gap.input == input) return &gap;
  }
  return nullptr;
}

// Counts the cases of one data file and prints the totals and every skipped case.
class Tally {
 public:
  // file is only the label shown in the summary line.
  explicit Tally(std::string file) : file_(std::move(file)) {}
  // Prints on destruction, at the end of the test body, so the summary for a file comes after all
  // the failures reported for it.
  ~Tally() {
    std::cout << "[ summary  ] " << file_ << ": " << passed_ << "/" << total_ << " passed, "
              << skipped_.size() << " skipped\n";
    for (const auto& [input, reason] : skipped_)
      std::cout << "[ skipped  ]   <" << escaped(input) << ">: " << reason << "\n";
  }
  // Not copyable, because a copy would print a second summary when it is destroyed.
  Tally(const Tally&) = delete;
  Tally& operator=(const Tally&) = delete;

  // Reports the problems of one case as one failure, naming the case.
  void record(const std::string& where, const std::vector<std::string>& problems) {
    // Every recorded case counts toward the total; only a case with an empty problem list also
    // counts as passed.
    ++total_;
    if (problems.empty()) {
      ++passed_;
      return;
    }
    std::string message = where;
    for (const std::string& problem : problems) message += "\n    " + problem;
    // One ADD_FAILURE per case lets the test continue, so a single bad case does not hide the
    // others, and all of that case's problems appear together.
    ADD_FAILURE() << message;
  }
  void skip(std::string input, std::string_view reason) {
    // A skipped case counts in the total but not as passed, so "passed/total" shows skips as a
    // shortfall next to the skipped list.
    ++total_;
    skipped_.emplace_back(std::move(input), std::string(reason));
  }

 private:
  std::string file_;
  int total_ = 0;
  int passed_ = 0;
  // Input and reason of each skipped case, in the order they were met.
  std::vector<std::pair<std::string, std::string>> skipped_;
};

// Adds one problem line naming the component when the values differ. Both sides are escaped so
// that control bytes stay visible in the log.
void expect_equal(std::vector<std::string>& problems, std::string_view what,
                  const std::string& actual, const std::string& expected) {
  if (actual != expected)
    problems.push_back(std::string(what) + ": got <" + escaped(actual) + ">, want <" +
                       escaped(expected) + ">");
}

// Names a URL case for failure messages and adds the base only when the case has one.
std::string describe(std::string_view input, const std::optional<std::string>& base) {
  std::string out = "input <" + escaped(input) + ">";
  if (base) out += " against <" + escaped(*base) + ">";
  return out;
}

TEST(UrlConformance, UrlTestData) {
  // When URL_TEST_DATA is set and not empty, the test reads that file instead of the bundled
  // urltestdata.json.
  const char* custom = std::getenv("URL_TEST_DATA");
  const std::string path =
      custom != nullptr && *custom != '\0' ? custom : data_path("urltestdata.json");
  const json cases = load_wpt_json(path);
  Tally tally(path);
  // "relativeTo" marks failures that only lack a base: with one of these they parse.
  const std::vector<Url> hierarchical_bases = {*Url::parse("http://example.org/a/"),
                                               *Url::parse("https://example.org/a/"),
                                               *Url::parse("file:///a/")};
  // Used for "any-base" cases, which must also parse against a base with an opaque path.
  const Url opaque_base = *Url::parse("sc:opaque");
  constexpr std::string_view kComponents[] = {"href",   "protocol", "username", "password",
                                              "host",   "hostname", "port",     "pathname",
                                              "search", "hash"};
  for (const json& test : cases) {
    // Entries that are not objects carry no case and are skipped without being counted.
    if (!test.is_object()) continue;
    const std::string input = test.at("input");
    // A null base means the input is parsed on its own.
    const std::optional<std::string> base_text =
        test.at("base").is_null() ? std::nullopt
                                  : std::optional<std::string>(test.at("base").get<std::string>());
    const std::string where = describe(input, base_text);
    std::vector<std::string> problems;

    std::optional<Url> base;
    if (base_text) {
      auto parsed = Url::parse(*base_text);
      // A base that fails to parse counts as a failed case rather than quietly testing the input
      // without a base.
      if (!parsed) {
        problems.push_back("base does not parse: " + parsed.error().message);
        tally.record(where, problems);
        continue;
      }
      base = std::move(*parsed);
    }
    // nullptr selects parsing without a base.
    const auto url = Url::parse(input, base ? &*base : nullptr);

    // Failure cases are settled entirely in this branch and are never compared component by
    // component.
    if (test.value("failure", false)) {
      if (url) {
        problems.push_back("parsed as <" + escaped(url->href()) + "> but must fail");
      } else if (url.error().message.empty()) {
        problems.push_back("failure without a message");
      }
      // A URL that fails against a base also fails as a base itself, i.e. without one.
      if (base && Url::parse(input)) problems.push_back("parses without a base but must not");
      // Any non-empty relativeTo requires the input to parse against at least one hierarchical
      // base; the value "any-base" also requires the opaque base.
      const std::string relative_to = test.value("relativeTo", "");
      if (!relative_to.empty()) {
        bool parses = false;
        for (const Url& hierarchical : hierarchical_bases)
          parses = parses || Url::parse(input, &hierarchical).has_value();
        if (!parses) problems.push_back("does not parse against a hierarchical base");
        if (relative_to == "any-base" && !Url::parse(input, &opaque_base))
          problems.push_back("does not parse against an opaque-path base");
      }
      tally.record(where, problems);
      continue;
    }
    if (!url) {
      // Shows the expected href so that the failure says what should have come out.
      problems.push_back("fails (" + url.error().message + ") but must parse as <" +
                         escaped(test.at("href").get<std::string>()) + ">");
      tally.record(where, problems);
      continue;
    }
    // Every case that parses is compared on all ten components; origin and searchParams are
    // compared only when the data gives them.
    for (const std::string_view name : kComponents)
      expect_equal(problems, name, getter(*url, name), test.at(std::string(name)));
    if (test.contains("origin"))
      expect_equal(problems, "origin", getter(*url, "origin"), test.at("origin"));
    if (test.contains("searchParams")) {
      // A URL with no query is treated as having an empty one; the parsed pairs are serialized
      // again and compared with the expected text.
      const auto pairs = form_urlencoded_parse(url->query().value_or(""));
      expect_equal(problems, "searchParams", form_urlencoded_serialize(pairs),
                   test.at("searchParams"));
    }
    tally.record(where, problems);
  }
}

TEST(UrlConformance, Setters) {
  const json data = load_wpt_json(data_path("setters_tests.json"));
  Tally tally("setters_tests.json");
  // The top-level keys name the attribute to set, and the "comment" key holds text rather than
  // cases.
  for (const auto& [attribute, cases] : data.items()) {
    if (attribute == "comment") continue;
    for (const json& test : cases) {
      const std::string href = test.at("href");
      const std::string value = test.at("new_value");
      const std::string where =
          "setting " + attribute + " of <" + escaped(href) + "> to <" + escaped(value) + ">";
      std::vector<std::string> problems;
      // Each case starts from a fresh parse of href, so earlier setters cannot affect it.
      auto url = Url::parse(href);
      if (!url) {
        problems.push_back("href does not parse: " + url.error().message);
        tally.record(where, problems);
        continue;
      }
      setter(*url, attribute, value);
      // Only the components listed under expected are compared; the rest are not checked.
      for (const auto& [name, expected] : test.at("expected").items())
        expect_equal(problems, name, getter(*url, name), expected);
      tally.record(where, problems);
    }
  }
}

// Domain to ASCII through the URL parser, as WPT's harness does it: the host of
// "https://<input>/x", and the host and hostname setters.
void check_host_case(std::vector<std::string>& problems, const std::string& input,
                     const json& output, bool with_setters) {
  // Puts the input in host position of an https URL so that the full host parser, including
  // domain-to-ASCII, runs on it.
  const auto url = Url::parse("https://" + input + "/x");
  // A null output means the host must be rejected.
  if (output.is_null()) {
    if (url) problems.push_back("parsed as <" + escaped(url->href()) + "> but must fail");
  } else if (!url) {
    problems.push_back("fails (" + url.error().message + ") but must give host <" +
                       escaped(output.get<std::string>()) + ">");
  } else {
    const std::string expected = output;
    expect_equal(problems, "host", url->host(), expected);
    expect_equal(problems, "hostname", url->hostname(), expected);
    // The path must stay /x, which shows the host did not absorb the rest of the URL.
    expect_equal(problems, "pathname", url->pathname(), "/x");
    expect_equal(problems, "href", url->href(), "https://" + expected + "/x");
  }
  if (!with_setters) return;
  const std::string kept = output.is_null() ? "x" : output.get<std::string>();
  Url by_host = *Url::parse("https://x/x");
  by_host.set_host(input);
  expect_equal(problems, "host after the host setter", by_host.host(), kept);
  Url by_hostname = *Url::parse("https://x/x");
  by_hostname.set_hostname(input);
  expect_equal(problems, "hostname after the hostname setter", by_hostname.hostname(), kept);
}

TEST(UrlConformance, ToAscii) {
  const json cases = load_wpt_json(data_path("toascii.json"));
  Tally tally("toascii.json");
  for (const json& test : cases) {
    if (!test.is_object()) continue;
    const std::string input = test.at("input");
    // Listed inputs are recorded as skipped instead of being run.
    if (const KnownGap* gap = find_gap(input)) {
      tally.skip(input, gap->reason);
      continue;
    }
    std::vector<std::string> problems;
    // ToAscii also checks the host and hostname setters; IdnaTestV2 passes false and checks only
    // parsing.
    check_host_case(problems, input, test.at("output"), true);
    tally.record("host <" + escaped(input) + ">", problems);
  }
}

// Only the UTF-8 column: the others describe query encoding for documents in legacy encodings,
// which this program never parses URLs for.
TEST(UrlConformance, PercentEncoding) {
  const json cases = load_wpt_json(data_path("percent-encoding.json"));
  Tally tally("percent-encoding.json (utf-8)");
  for (const json& test : cases) {
    // Skips entries that are not objects or that give no utf-8 output.
    if (!test.is_object() || !test.at("output").contains("utf-8")) continue;
    const std::string input = test.at("input");
    const std::string expected = test.at("output").at("utf-8");
    std::vector<std::string> problems;
    // The same input goes into both the query and the fragment, so one parse checks both
    // encodings: an expected value E means search "?E" and hash "#E".
    const auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    if (!url) {
      problems.push_back("fails: " + url.error().message);
    } else {
      expect_equal(problems, "search", url->search(), "?" + expected);
      expect_equal(problems, "hash", url->hash(), "#" + expected);
    }
    tally.record("code points <" + escaped(input) + ">", problems);
  }
}

TEST(UrlConformance, IdnaTestV2) {
  const json cases = load_wpt_json(data_path("IdnaTestV2.json"));
  Tally tally("IdnaTestV2.json");
  for (const json& test : cases) {
    if (!test.is_object()) continue;
    const std::string input = test.at("input");
    if (input.empty()) continue;  // "https:///x" tests nothing about the host
    if (const KnownGap* gap = find_gap(input)) {
      tally.skip(input, gap->reason);
      continue;
    }
    std::vector<std::string> problems;
    check_host_case(problems, input, test.at("output"), false);
    tally.record("host <" + escaped(input) + ">", problems);
  }
}

}  // namespace
}  // namespace support
