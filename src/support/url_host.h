#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/url_error.h"

namespace support {

enum class HostKind : std::uint8_t { domain, ipv4, ipv6, opaque, empty };

// A host as the URL parser produces it, kept in its serialised form (IPv6 with brackets) because
// every reader of a host wants that form and producing it once is cheaper than on each read.
struct Host {
  HostKind kind = HostKind::empty;
  std::string serialized;

  friend bool operator==(const Host&, const Host&) = default;
};

using Ipv6Address = std::array<std::uint16_t, 8>;

// The host parser; `is_opaque` is true for hosts of URLs whose scheme is not special.
std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque);

// Domain to ASCII with beStrict false. `domain` is UTF-8; an ill-formed sequence counts as U+FFFD.
std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain);

bool ends_in_a_number(std::string_view domain);
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const Ipv6Address& address);  // without brackets

}  // namespace support
