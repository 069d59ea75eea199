/*
 * Compiles URL patterns into eight per-component regexps and matches URLs against them. Creation
 * turns a shorthand string or per-component strings into a processed init, fills missing
 * components with "*", and compiles each component with its own canonicalising callback and
 * options into a Compiled that every copy of the pattern shares. Matching reduces the input (a URL
 * string with an optional base, a parsed Url, or per-component strings) to eight component
 * strings. It then runs each compiled component against the string at the same index. Compiled,
 * Components, the result fields and components_in_order must all keep the same protocol-to-hash
 * order.
 */
#include "support/url_pattern.h"

#include <array>

#include "support/url.h"
#include "support/url_pattern_canon.h"
#include "support/url_pattern_component.h"
#include "support/url_pattern_constructor.h"
#include "support/url_pattern_init.h"

namespace support {

using url_pattern::Component;

// Held only behind a shared pointer to const, so it is never changed after create builds it.
struct UrlPattern::Compiled {
  Component protocol;
  Component username;
  Component password;
  Component hostname;
  Component port;
  Component pathname;
  Component search;
  Component hash;
};

namespace {

// The components of a URL to match, in the order of UrlPattern::Compiled.
using Components = std::array<std::string, 8>;

// Picks the IPv6 hostname callback when the pattern starts with a literal bracket, either bare or
// after a group opener "{" or a backslash escape: "[::1]", "{[::1]}" and \[::1] qualify. A
// one-character pattern, even "[", does not, because of the size check.
bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

// An absent host, port, query or fragment becomes the empty string. The host keeps its serialised
// form (IPv6 in brackets), and the port is written in decimal, so port 8080 gives "8080".
Components components_of(const UrlRecord& url) {
  return {url.scheme,
          url.username,
          url.password,
          url.host ? url.host->serialized : std::string(),
          url.port ? std::to_string(*url.port) : std::string(),
          url.path,
          url.query.value_or(""),
          url.fragment.value_or("")};
}

// What the match operates on: the components, and the inputs as the result echoes them. Nullopt
// for a URL that does not parse, which matches nothing.
struct Subject {
  Components components;
  std::vector<UrlPatternInput> inputs;
};

// Returns an error only for per-component input given with a separate base URL. Per-component
// input that fails URL-mode processing, an unparsable base and an unparsable URL all give nullopt,
// so the caller reports no match rather than a failure.
std::expected<std::optional<Subject>, UrlPatternError> subject_of(
    const UrlPatternInput& input, std::optional<std::string_view> base_url) {
  Subject subject;
  subject.inputs.push_back(input);
  if (const auto* init = std::get_if<UrlPatternInit>(&input)) {
    if (base_url)
      return std::unexpected(
          UrlPatternError{"a base URL for URL components goes in their base_url"});
    auto processed = url_pattern::process_init(*init, url_pattern::InitType::url);
    if (!processed) return std::nullopt;
    // Every field is dereferenced, so URL-mode processing must leave each component set.
    subject.components = {*processed->protocol, *processed->username, *processed->password,
                          *processed->hostname, *processed->port,     *processed->pathname,
                          *processed->search,   *processed->hash};
    return subject;
  }
  std::optional<Url> base;
  if (base_url) {
    auto parsed = Url::parse(*base_url);
    if (!parsed) return std::nullopt;
    base = std::move(*parsed);
    subject.inputs.emplace_back(std::string(*base_url));
  }
  // The input can only hold a string here, since the per-component case returned above.
  auto url = Url::parse(std::get<std::string>(input), base ? &*base : nullptr);
  if (!url) return std::nullopt;
  subject.components = components_of(url->record());
  return subject;
}

std::array<const Component*, 8> components_in_order(const UrlPattern::Compiled& compiled) {
  return {&compiled.protocol, &compiled.username, &compiled.password, &compiled.hostname,
          &compiled.port,     &compiled.pathname, &compiled.search,   &compiled.hash};
}

// Stops at the first component that fails, so later components are not run.
bool test_components(const UrlPattern::Compiled& compiled, const Components& components) {
  const auto order = components_in_order(compiled);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (!url_pattern::matches(*order[i], components[i])) return false;
  }
  return true;
}

// Takes the subject by value so its inputs can be moved into the result. Any component whose
// regexp does not match makes the whole result nullopt, discarding the components already filled.
std::optional<UrlPatternResult> exec_components(const UrlPattern::Compiled& compiled,
                                                Subject subject) {
  UrlPatternResult result;
  const std::array<UrlPatternComponentResult*, 8> out = {
      &result.protocol, &result.username, &result.password, &result.hostname,
      &result.port,     &result.pathname, &result.search,   &result.hash};
  const auto order = components_in_order(compiled);
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto component = url_pattern::exec_component(*order[i], subject.components[i]);
    if (!component) return std::nullopt;
    *out[i] = std::move(*component);
  }
  result.inputs = std::move(subject.inputs);
  return result;
}

}  // namespace

std::expected<UrlPattern, UrlPatternError> UrlPattern::create(std::string_view input,
                                                              UrlPatternOptions options) {
  auto init = url_pattern::parse_constructor_string(input);
  if (!init) return std::unexpected(std::move(init.error()));
  // A shorthand with no protocol is relative, and only the overload that takes a base URL accepts
  // it.
  if (!init->protocol)
    return std::unexpected(UrlPatternError{"a relative pattern needs a base URL"});
  return create(*init, options);
}

std::expected<UrlPattern, UrlPatternError> UrlPattern::create(std::string_view input,
                                                              std::string_view base_url,
                                                              UrlPatternOptions options) {
  auto init = url_pattern::parse_constructor_string(input);
  if (!init) return std::unexpected(std::move(init.error()));
  // The base goes into the init so that processing can take from it the components the shorthand
  // leaves out.
  init->base_url = std::string(base_url);
  return create(*init, options);
}

// Per-component input must carry its base in its own base_url field, so a separate base with it is
// rejected.
std::expected<UrlPattern, UrlPatternError> UrlPattern::create_from_input(
    const UrlPatternInput& input, std::optional<std::string_view> base_url,
    UrlPatternOptions options) {
  if (const auto* text = std::get_if<std::string>(&input)) {
    if (base_url) return create(*text, *base_url, options);
    return create(*text, options);
  }
  if (base_url)
    return std::unexpected(UrlPatternError{"a base URL for URL components goes in their base_url"});
  return create(std::get<UrlPatternInit>(input), options);
}

std::expected<UrlPattern, UrlPatternError> UrlPattern::create(const UrlPatternInit& input,
                                                              UrlPatternOptions options) {
  using namespace url_pattern;
  auto processed = process_init(input, InitType::pattern);
  if (!processed) return std::unexpected(std::move(processed.error()));
  UrlPatternInit& init = *processed;
  for (auto* component : {&init.protocol, &init.username, &init.password, &init.hostname,
                          &init.port, &init.pathname, &init.search, &init.hash}) {
    // Any component still unset after processing becomes the wildcard "*".
    if (!*component) *component = "*";
  }
  // The default port is no port at all in a URL, so a pattern naming it must match no port.
  if (const auto port = default_port(*init.protocol);
      port && is_special_scheme(*init.protocol) && *init.port == std::to_string(*port)) {
    // With protocol "https" and port "443", the port pattern becomes empty, which matches only
    // URLs with no port. The check uses the protocol pattern text as written.
    init.port = std::string();
  }

  auto protocol = compile_component(*init.protocol, canonicalize_protocol, default_options());
  if (!protocol) return std::unexpected(std::move(protocol.error()));
  auto username = compile_component(*init.username, canonicalize_username, default_options());
  if (!username) return std::unexpected(std::move(username.error()));
  auto password = compile_component(*init.password, canonicalize_password, default_options());
  if (!password) return std::unexpected(std::move(password.error()));
  // The hostname callback is chosen from the raw pattern text, before compilation.
  auto hostname = compile_component(
      *init.hostname,
      hostname_pattern_is_ipv6(*init.hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname,
      hostname_options());
  if (!hostname) return std::unexpected(std::move(hostname.error()));
  // The lambda leaves canonicalize_port's protocol argument at its default, so no scheme is known
  // and a default port is not dropped there; the check above handles that case.
  auto port = compile_component(
      *init.port, [](std::string_view value) { return canonicalize_port(value); },
      default_options());
  if (!port) return std::unexpected(std::move(port.error()));

  // ignore_case reaches only pathname, search and hash; the earlier components are compiled with
  // their fixed options.
  PatternOptions compile_options = default_options();
  compile_options.ignore_case = options.ignore_case;
  // Both branches below assign pathname, so this initial error is never returned.
  std::expected<Component, UrlPatternError> pathname = std::unexpected(UrlPatternError{});
  // The pathname is compiled as a hierarchical path when the compiled protocol regexp matches any
  // special scheme, as "*" does, and as an opaque path otherwise, as for "data".
  if (protocol_component_matches_special_scheme(*protocol)) {
    PatternOptions path_options = pathname_options();
    path_options.ignore_case = options.ignore_case;
    pathname = compile_component(*init.pathname, canonicalize_pathname, path_options);
  } else {
    pathname = compile_component(*init.pathname, canonicalize_opaque_pathname, compile_options);
  }
  if (!pathname) return std::unexpected(std::move(pathname.error()));
  auto search = compile_component(*init.search, canonicalize_search, compile_options);
  if (!search) return std::unexpected(std::move(search.error()));
  auto hash = compile_component(*init.hash, canonicalize_hash, compile_options);
  if (!hash) return std::unexpected(std::move(hash.error()));

  // Copies of the pattern share this one Compiled.
  return UrlPattern(std::make_shared<const Compiled>(Compiled{
      std::move(*protocol), std::move(*username), std::move(*password), std::move(*hostname),
      std::move(*port), std::move(*pathname), std::move(*search), std::move(*hash)}));
}

std::expected<std::optional<UrlPatternResult>, UrlPatternError> UrlPattern::match(
    const UrlPatternInput& input, std::optional<std::string_view> base_url) const {
  auto subject = subject_of(input, base_url);
  if (!subject) return std::unexpected(std::move(subject.error()));
  // An inner nullopt means no match, while the outer error is only the base URL misuse.
  if (!*subject) return std::nullopt;
  return exec_components(*compiled_, std::move(**subject));
}

// Parses with no base and tests the resulting Url; an unparsable string gives false.
bool UrlPattern::test(std::string_view url) const {
  auto parsed = Url::parse(url);
  return parsed && test(*parsed);
}

bool UrlPattern::test(std::string_view url, std::string_view base_url) const {
  auto subject = subject_of(std::string(url), base_url);
  // An error and an unparsable URL or base both come out as false.
  return subject && *subject && test_components(*compiled_, (*subject)->components);
}

bool UrlPattern::test(const UrlPatternInit& input) const {
  auto subject = subject_of(input, std::nullopt);
  return subject && *subject && test_components(*compiled_, (*subject)->components);
}

bool UrlPattern::test(const Url& url) const {
  return test_components(*compiled_, components_of(url.record()));
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view url) const {
  auto result = match(std::string(url), std::nullopt);
  // An error from match becomes nullopt, like a failed match.
  return result ? std::move(*result) : std::nullopt;
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view url,
                                                 std::string_view base_url) const {
  auto result = match(std::string(url), base_url);
  return result ? std::move(*result) : std::nullopt;
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  auto result = match(input, std::nullopt);
  return result ? std::move(*result) : std::nullopt;
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  // The echoed input is the URL's href, not whatever text it was parsed from.
  return exec_components(*compiled_, Subject{components_of(url.record()), {url.href()}});
}

// These accessors return references into the shared Compiled, valid while any copy of this pattern
// lives.
const std::string& UrlPattern::protocol() const {
  return compiled_->protocol.pattern_string;
}
const std::string& UrlPattern::username() const {
  return compiled_->username.pattern_string;
}
const std::string& UrlPattern::password() const {
  return compiled_->password.pattern_string;
}
const std::string& UrlPattern::hostname() const {
  return compiled_->hostname.pattern_string;
}
const std::string& UrlPattern::port() const {
  return compiled_->port.pattern_string;
}
const std::string& UrlPattern::pathname() const {
  return compiled_->pathname.pattern_string;
}
const std::string& UrlPattern::search() const {
  return compiled_->search.pattern_string;
}
const std::string& UrlPattern::hash() const {
  return compiled_->hash.pattern_string;
}

// True when any of the eight components was compiled from a pattern containing a regexp part.
bool UrlPattern::has_regexp_groups() const {
  for (const Component* component : components_in_order(*compiled_)) {
    if (component->has_regexp_groups) return true;
  }
  return false;
}

}  // namespace support
