// Runs the web-platform-tests URL pattern data (tests/data/wpt/urlpatterntestdata.json, or the
// file named by URLPATTERN_TEST_DATA) through support::UrlPattern the way the browser harness
// does: construction errors, the normalised component patterns, test() and exec() with groups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/url.h"
#include "support/url_pattern.h"
#include "wpt_data.h"

namespace support {
namespace {

using testing_data::load_wpt_json;

using nlohmann::json;

// Cases this implementation does not pass, by the harness's name for them, with the reason.
const std::map<std::string, std::string>& known_exceptions() {
  // Keys must equal case_name's output for the case character for character, that is, the JSON
  // dump of its pattern and inputs. A key that drifts from the data stops skipping its case and is
  // reported as unmatched at the end of the test, when the bundled data is in use.
  static const std::map<std::string, std::string> exceptions = {
      {R"(Pattern: ["/foo?bar#baz",{"ignoreCase":true},"https://example.com:8080"] Inputs: )"
       R"([{"baseURL":"https://example.com:8080","hash":"BAZ","pathname":"/FOO","search":"BAR"}])",
       "the TypeError comes from the JavaScript binding converting a string to the options "
       "dictionary; the C++ API takes its arguments typed"},
  };
  return exceptions;
}

std::string bundled_data_path() {
  // QUELMOR_TEST_DATA_DIR comes from the build. The same path is compared against data_path() to
  // decide whether stale exceptions are checked.
  return std::string(QUELMOR_TEST_DATA_DIR) + "/wpt/urlpatterntestdata.json";
}

std::string data_path() {
  // A variable set to the empty string counts as unset, so the bundled file is read instead.
  if (const char* path = std::getenv("URLPATTERN_TEST_DATA"); path && *path) return path;
  return bundled_data_path();
}

// The components in the harness's order (it lists the password twice; once is enough here).
constexpr std::string_view kComponents[] = {"protocol", "username", "password", "hostname",
                                            "port",     "pathname", "search",   "hash"};

// Returns the init field that a harness key names, "baseURL" included. Keys without a field give
// null, so to_init skips them.
std::optional<std::string>* init_field(UrlPatternInit& init, std::string_view name) {
  if (name == "protocol") return &init.protocol;
  if (name == "username") return &init.username;
  if (name == "password") return &init.password;
  if (name == "hostname") return &init.hostname;
  if (name == "port") return &init.port;
  if (name == "pathname") return &init.pathname;
  if (name == "search") return &init.search;
  if (name == "hash") return &init.hash;
  if (name == "baseURL") return &init.base_url;
  return nullptr;
}

UrlPatternInit to_init(const json& object) {
  UrlPatternInit init;
  for (const auto& [key, value] : object.items()) {
    // A key that is present with an empty string still sets its field, which is not the same as an
    // absent key left as nullopt. A non-string value makes get throw nlohmann's type_error.
    if (auto* field = init_field(init, key)) *field = value.get<std::string>();
  }
  return init;
}

UrlPatternInput to_input(const json& value) {
  // A string stays URL text for the pattern to parse; any other JSON value is read as an init
  // object.
  if (value.is_string()) return value.get<std::string>();
  return to_init(value);
}

const std::string& pattern_string(const UrlPattern& pattern, std::string_view component) {
  if (component == "protocol") return pattern.protocol();
  if (component == "username") return pattern.username();
  if (component == "password") return pattern.password();
  if (component == "hostname") return pattern.hostname();
  if (component == "port") return pattern.port();
  if (component == "pathname") return pattern.pathname();
  if (component == "search") return pattern.search();
  // Any unlisted name falls through to hash; callers pass only names from kComponents.
  return pattern.hash();
}

const UrlPatternComponentResult& component_result(const UrlPatternResult& result,
                                                  std::string_view component) {
  if (component == "protocol") return result.protocol;
  if (component == "username") return result.username;
  if (component == "password") return result.password;
  if (component == "hostname") return result.hostname;
  if (component == "port") return result.port;
  if (component == "pathname") return result.pathname;
  if (component == "search") return result.search;
  return result.hash;
}

// The constructor's arguments, decoded as the JavaScript overloads do.
struct ConstructorCall {
  UrlPatternInput input;
  std::optional<std::string> base_url;
  UrlPatternOptions options;
};

// Follows the JavaScript overloads: (input), (input, baseURL), (input, options) and (input,
// baseURL, options). The second argument is a base URL only if it is a string, and options are
// read from whichever position follows. Example: ["/a", {"ignoreCase":true}] gives no base and
// ignore_case true.
ConstructorCall to_call(const json& arguments) {
  ConstructorCall call{.input = UrlPatternInit{}, .base_url = std::nullopt, .options = {}};
  if (arguments.empty()) return call;
  call.input = to_input(arguments[0]);
  std::size_t next = 1;
  if (arguments.size() > next && arguments[next].is_string())
    call.base_url = arguments[next++].get<std::string>();
  if (arguments.size() > next && arguments[next].is_object())
    call.options.ignore_case = arguments[next].value("ignoreCase", false);
  return call;
}

bool has_member(const json& object, std::string_view name) {
  return object.is_object() && object.contains(std::string(name));
}

// Mirrors JavaScript truthiness for what the data holds: an empty string or null counts as unset,
// and any other value counts as set.
bool truthy_member(const json& object, std::string_view name) {
  if (!has_member(object, name)) return false;
  const json& value = object.at(std::string(name));
  return !(value.is_string() && value.get<std::string>().empty()) && !value.is_null();
}

// What the harness expects a component's pattern string to be when the case does not say.
std::string derived_pattern(const json& entry, std::string_view component) {
  const json& arguments = entry["pattern"];
  // A component listed in exactly_empty_components is expected to be the empty pattern, whatever
  // the other rules would give.
  if (entry.contains("exactly_empty_components")) {
    for (const auto& name : entry["exactly_empty_components"]) {
      if (name == component) return "";
    }
  }
  const json first = arguments.empty() ? json::object() : arguments[0];
  // A non-empty value for the component in the init is expected verbatim; cases whose pattern
  // normalises differently state it in expected_obj.
  if (first.is_object() && truthy_member(first, component))
    return first.at(std::string(component)).get<std::string>();
  // For each component, the earlier URL components whose presence in the init makes it default to
  // "*" instead of inheriting from the base URL. Username and password list none.
  static const std::map<std::string_view, std::vector<std::string_view>> kEarlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (first.is_object()) {
    for (const std::string_view earlier : kEarlier.at(component)) {
      if (has_member(first, earlier)) return "*";
    }
  }
  std::optional<std::string> base;
  // A baseURL inside the init takes precedence over a string second argument.
  if (first.is_object() && truthy_member(first, "baseURL")) {
    base = first["baseURL"].get<std::string>();
  } else if (arguments.size() > 1 && arguments[1].is_string()) {
    base = arguments[1].get<std::string>();
  }
  // Username and password never inherit from a base URL and fall through to "*".
  if (base && component != "username" && component != "password") {
    const auto url = Url::parse(*base);
    EXPECT_TRUE(url) << "base URL of the case does not parse: " << *base;
    // Returning empty after the failed expectation lets the component comparison run and report as
    // well.
    if (!url) return "";
    if (component == "protocol") return std::string(url->scheme());
    if (component == "hostname") return url->hostname();
    if (component == "port") return url->port();
    if (component == "pathname") return url->pathname();
    // A base without a query or fragment gives the empty pattern for search or hash.
    if (component == "search") return url->query().value_or("");
    return url->fragment().value_or("");
  }
  return "*";
}

using Groups = std::map<std::string, std::optional<std::string>>;

// Both overloads build the same name-ordered map, so groups compare by name and not by position. A
// repeated name keeps its last value.
Groups to_groups(const std::vector<UrlPatternGroup>& groups) {
  Groups out;
  for (const auto& group : groups) out[group.name] = group.value;
  return out;
}

Groups to_groups(const json& groups) {
  Groups out;
  for (const auto& [name, value] : groups.items()) {
    // JSON null becomes nullopt, which describe prints as undefined.
    out[name] = value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
  }
  return out;
}

std::string describe(const Groups& groups) {
  std::string out = "{";
  for (const auto& [name, value] : groups) {
    out += " " + name + "=" + (value ? "\"" + *value + "\"" : "undefined");
  }
  return out + " }";
}

void check_inputs(const UrlPatternResult& result, const json& expected) {
  // ASSERT returns from this helper only, so check_match still goes on to compare the components
  // after a length mismatch.
  ASSERT_EQ(result.inputs.size(), expected.size()) << "exec() result.inputs.length";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(result.inputs[i], to_input(expected[i])) << "exec() result.inputs[" << i << "]";
  }
}

void check_match(const json& entry, const UrlPatternResult& result) {
  const json& expected = entry["expected_match"];
  // An inputs list inside expected_match overrides the case's own inputs.
  check_inputs(result, expected.contains("inputs") ? expected["inputs"]
                                                   : entry.value("inputs", json::array()));
  for (const std::string_view component : kComponents) {
    const UrlPatternComponentResult& actual = component_result(result, component);
    std::string input;
    Groups groups;
    // A component named in the expected match carries its input and groups; any other component is
    // expected to have an empty input.
    if (has_member(expected, component)) {
      const json& object = expected[std::string(component)];
      input = object["input"].get<std::string>();
      groups = to_groups(object["groups"]);
    } else {
      // A default wildcard matched the empty component and captured it; an empty pattern did not.
      bool exactly_empty = false;
      for (const auto& name : entry.value("exactly_empty_components", json::array()))
        exactly_empty |= name == component;
      if (!exactly_empty) groups["0"] = "";
    }
    EXPECT_EQ(actual.input, input) << "exec() result for " << component << ".input";
    EXPECT_EQ(to_groups(actual.groups), groups)
        << "exec() result for " << component << ".groups: got "
        << describe(to_groups(actual.groups)) << ", want " << describe(groups);
  }
}

// The convenience forms of test(), which the general match() must agree with.
std::optional<bool> convenience_test(const UrlPattern& pattern, const json& inputs) {
  // No inputs means matching an empty init.
  if (inputs.empty()) return pattern.test(UrlPatternInit{});
  if (inputs[0].is_object()) {
    // An init followed by a base URL string has no convenience form, so nullopt skips that
    // comparison.
    if (inputs.size() > 1) return std::nullopt;
    return pattern.test(to_init(inputs[0]));
  }
  const auto url = inputs[0].get<std::string>();
  // A second input is passed as the base URL string.
  if (inputs.size() > 1) return pattern.test(url, inputs[1].get<std::string>());
  return pattern.test(url);
}

void run_case(const json& entry) {
  const ConstructorCall call = to_call(entry["pattern"]);
  auto pattern = UrlPattern::create_from_input(call.input, call.base_url, call.options);
  // The default null never equals "error", so a missing key means construction is expected to
  // succeed. On expected failure nothing else is checked.
  if (entry.value("expected_obj", json()) == "error") {
    EXPECT_FALSE(pattern) << "URLPattern() constructor should fail";
    return;
  }
  ASSERT_TRUE(pattern) << "URLPattern() constructor failed: " << pattern.error().message;
  const json expected_obj = entry.value("expected_obj", json::object());
  for (const std::string_view component : kComponents) {
    // Values in expected_obj override the derived defaults component by component.
    const std::string expected = has_member(expected_obj, component)
                                     ? expected_obj[std::string(component)].get<std::string>()
                                     : derived_pattern(entry, component);
    EXPECT_EQ(pattern_string(*pattern, component), expected)
        << "compiled pattern property '" << component << "'";
  }

  const json inputs = entry.value("inputs", json::array());
  const UrlPatternInput input =
      inputs.empty() ? UrlPatternInput(UrlPatternInit{}) : to_input(inputs[0]);
  std::optional<std::string_view> base_url;
  // base_storage owns the text so that the string_view in base_url stays valid through match().
  std::string base_storage;
  if (inputs.size() > 1) {
    base_storage = inputs[1].get<std::string>();
    base_url = base_storage;
  }
  // match yields an error for inputs that cannot be matched at all, and otherwise an optional that
  // is empty when the pattern does not match.
  const auto result = pattern->match(input, base_url);
  const json expected_match = entry.value("expected_match", json());
  if (expected_match == "error") {
    EXPECT_FALSE(result) << "test() and exec() should fail";
    return;
  }
  ASSERT_TRUE(result) << "exec() failed: " << result.error().message;
  const bool expect_match = expected_match.is_object();
  EXPECT_EQ(result->has_value(), expect_match) << "test() result";
  // The convenience result must agree with match(); nullopt means this input shape has no
  // convenience form.
  if (const auto tested = convenience_test(*pattern, inputs)) {
    EXPECT_EQ(*tested, expect_match) << "test() result of the convenience form";
  }
  // Groups are compared only when both sides matched; a disagreement was already reported above.
  if (expect_match && *result) check_match(entry, **result);
}

// All cases run inside one gtest test, so failed parts are counted before and after a case to tell
// whether that case added a failure.
std::size_t failed_parts() {
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  std::size_t count = 0;
  for (int i = 0; i < result->total_part_count(); ++i)
    count += result->GetTestPartResult(i).failed();
  return count;
}

std::string case_name(const json& entry) {
  return "Pattern: " + entry["pattern"].dump() +
         " Inputs: " + entry.value("inputs", json::array()).dump();
}

TEST(UrlPatternConformance, WebPlatformTestsData) {
  const json data = load_wpt_json(data_path());
  ASSERT_TRUE(data.is_array());
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::map<std::string, std::string> skipped;
  for (const json& entry : data) {
    const std::string name = case_name(entry);
    // Skipped cases are not run at all and are listed in the summary with their reason.
    if (const auto found = known_exceptions().find(name); found != known_exceptions().end()) {
      skipped.emplace(name, found->second);
      continue;
    }
    // Labels every failure raised while the case runs with its case name.
    SCOPED_TRACE(name);
    const std::size_t before = failed_parts();
    run_case(entry);
    // The conditional picks which counter is incremented.
    ++(failed_parts() == before ? passed : failed);
  }
  std::cout << "urlpattern conformance: of " << data.size() << " cases " << passed << " pass, "
            << failed << " fail, " << skipped.size() << " are skipped\n";
  for (const auto& [name, reason] : skipped)
    std::cout << "  skipped " << name << ": " << reason << "\n";
  // An exception that no longer names a case of the bundled data is stale and hides nothing.
  if (data_path() != bundled_data_path()) return;
  for (const auto& [name, reason] : known_exceptions()) {
    EXPECT_TRUE(skipped.contains(name)) << "known exception matches no case: " << name;
  }
}

}  // namespace
}  // namespace support
