// Fuzz target of the WHATWG URL parser and the URL setters. The first byte picks the operation:
// 0 parses the rest, 1 parses the first field against the second as base, 2 to 10 apply a setter
// (protocol, username, password, host, hostname, port, pathname, search, hash) with the second
// field to the URL the first parses to, 11 sets the href. Fields are separated by NUL bytes.
// Whatever a URL ends up as, its serialisation is ASCII and parses back to the same text.

#include <string>

#include "fuzz_input.h"
#include "support/url.h"

namespace {

using fuzz::require;
using support::Url;

void require_stable(const Url& url) {
  const std::string href = url.href();
  require(fuzz::is_ascii(href), "href is ASCII");
  const auto again = Url::parse(href);
  require(again.has_value(), "href parses");
  require(again->href() == href, "href parses to itself");
}

void apply_setter(Url& url, int setter, std::string_view value) {
  switch (setter) {
    case 2:
      return url.set_protocol(value);
    case 3:
      return url.set_username(value);
    case 4:
      return url.set_password(value);
    case 5:
      return url.set_host(value);
    case 6:
      return url.set_hostname(value);
    case 7:
      return url.set_port(value);
    case 8:
      return url.set_pathname(value);
    case 9:
      return url.set_search(value);
    case 10:
      return url.set_hash(value);
    default: {
      const Url before = url;
      if (!url.set_href(value)) require(url == before, "a refused href keeps the URL");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] % 12;
  const std::string_view rest = fuzz::text_of(data + 1, size - 1);
  if (mode == 0) {
    if (const auto url = Url::parse(rest)) require_stable(*url);
    require(Url::can_parse(rest) == Url::parse(rest).has_value(), "can_parse agrees with parse");
    return 0;
  }
  const auto parts = fuzz::fields(rest);
  const std::string_view first = parts[0];
  const std::string_view second = parts.size() > 1 ? parts[1] : std::string_view();
  if (mode == 1) {
    const auto base = Url::parse(second);
    if (!base) return 0;
    const auto url = Url::parse(first, &*base);
    require(Url::can_parse(first, &*base) == url.has_value(), "can_parse agrees with parse");
    if (url) require_stable(*url);
    return 0;
  }
  auto url = Url::parse(first);
  if (!url) return 0;
  apply_setter(*url, mode, second);
  require_stable(*url);
  return 0;
}
