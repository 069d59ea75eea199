/*
 * Turns the host part of a URL into a Host, stored already serialised: a bracketed IPv6 address,
 * an opaque host when the caller asks for one, or a domain converted to ASCII and, when its last
 * label looks numeric, reparsed as IPv4. parse_host is the entry point and dispatches to
 * parse_ipv6, parse_opaque_host, or domain_to_ascii followed by ends_in_a_number and parse_ipv4.
 * The opaque and domain checks share one precomputed 256-entry table of bit flags. The helper
 * parsers signal failure with nullopt, and parse_host turns that into a UrlError.
 */
#include "support/url_host.h"

#include <algorithm>
#include <cstddef>

#include "support/percent_encoding.h"

namespace support {
namespace {

// Every host failure message is "invalid host: " followed by the reason passed here.
std::unexpected<UrlError> host_error(const char* why) {
  return std::unexpected(UrlError{std::string("invalid host: ") + why});
}

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  // Called only on hex digits; OR-ing 0x20 lowercases 'A' to 'F', so both cases map to 10 to 15.
  return (c | 0x20) - 'a' + 10;
}

// Each table entry is a bit set: kForbiddenHost marks bytes no host may hold, and kForbiddenDomain
// marks bytes no domain may hold, which is a superset.
constexpr std::uint8_t kForbiddenHost = 1;
constexpr std::uint8_t kForbiddenDomain = 2;

constexpr std::array<std::uint8_t, 256> make_forbidden_table() {
  std::array<std::uint8_t, 256> table{};
  // The explicit length 17 keeps the leading '\0' in the view; each listed character gets both
  // bits.
  for (const char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17))
    table[static_cast<unsigned char>(c)] = kForbiddenHost | kForbiddenDomain;
  // Domains also reject every C0 control, '%' and DEL, and opaque hosts allow these.
  for (unsigned c = 0; c <= 0x1F; ++c) table[c] |= kForbiddenDomain;
  table['%'] |= kForbiddenDomain;
  table[0x7F] |= kForbiddenDomain;
  return table;
}

constexpr std::array<std::uint8_t, 256> kForbidden = make_forbidden_table();

// ORs the flags of every byte and tests the wanted bit once at the end; bytes 0x80 and above carry
// no flags.
bool contains(std::string_view text, std::uint8_t forbidden) {
  std::uint8_t seen = 0;
  for (const char c : text) seen |= kForbidden[static_cast<unsigned char>(c)];
  return (seen & forbidden) != 0;
}

// Values above 2^32 only ever fail, so the parser saturates instead of tracking big numbers.
constexpr std::uint64_t kTooBig = std::uint64_t{1} << 40;

// The IPv4 number parser; nullopt is failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // "0x1F" reads as hex 31 and "017" as octal 15; "09" fails because 9 is not octal, a lone "0"
  // stays decimal, and "0x" alone gives 0.
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : input) {
    int digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_value(c);
    } else if (is_ascii_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // Clamping at 2^40 keeps value*16 far below 2^64, and a clamped value still fails every range
    // check in parse_ipv4.
    value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                     kTooBig);
  }
  return value;
}

std::expected<Host, UrlError> parse_opaque_host(std::string_view input) {
  if (contains(input, kForbiddenHost)) return host_error("forbidden code point");
  Host host{input.empty() ? HostKind::empty : HostKind::opaque, {}};
  percent_encode_append(host.serialized, input, PercentEncodeSet::c0_control);
  return host;
}

}  // namespace

// "example.com" is false, "1.2.3." is true because one trailing empty label is skipped and "3" is
// checked, "foo.0x" is true since "0x" parses as zero, and "a.1a" is false.
bool ends_in_a_number(std::string_view domain) {
  std::string_view last = domain;
  if (const auto dot = domain.rfind('.'); dot != std::string_view::npos) {
    last = domain.substr(dot + 1);
    if (last.empty()) {
      const std::string_view rest = domain.substr(0, dot);
      last = rest.substr(rest.rfind('.') == std::string_view::npos ? 0 : rest.rfind('.') + 1);
    }
  } else if (last.empty()) {
    return false;
  }
  // Every IPv4 number, "0x" ones included, starts with a digit; most domains end without one.
  if (last.empty() || !is_ascii_digit(last.front())) return false;
  if (std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  while (true) {
    const auto dot = input.find('.');
    // The count is checked before each part is parsed, so a fifth part fails.
    if (count == numbers.size()) return std::nullopt;
    const auto number = parse_ipv4_number(input.substr(0, dot));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    input.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // The last number fills the bytes the others leave: with 3 parts it must be below 2^16, so
  // "192.168.1" gives (192<<24) + (168<<16) + 1.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // at() yields '\0' past the end, so lookahead never reads outside the input.
  const auto at = [&](std::size_t i) -> char { return i < input.size() ? input[i] : '\0'; };
  const auto eof = [&] { return p >= input.size(); };
  // For "::1", compress and piece become 1, "1" lands in piece 1, and the swap below moves it to
  // piece 7.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !eof() && is_ascii_hex_digit(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.' && !eof()) {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!eof()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (eof() || !is_ascii_digit(at(p))) return std::nullopt;
        while (!eof() && is_ascii_digit(at(p))) {
          const auto number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A ':' that ends the input, as in "1:", fails.
    if (!eof() && at(p) == ':') {
      ++p;
      if (eof()) return std::nullopt;
    } else if (!eof()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // Pieces after "::" move to the end: for "1::2", compress is 2 and "2" goes from piece 2 to
  // piece 7. Without "::", exactly eight pieces are required.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is the one written as "::".
  std::optional<std::size_t> compress;
  // Starting at 1 means a lone zero piece is never compressed, and the strict > keeps the first of
  // equal runs: [1,0,0,2,0,0,3,4] gives "1::2:0:0:3:4".
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best) {
      best = end - i;
      compress = i;
    }
    i = end;
  }
  std::string out;
  constexpr char kHex[] = "0123456789abcdef";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    // The previous piece has already written its ':', so one more ':' makes "::"; at index 0 both
    // colons are written here.
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    bool leading = true;
    // Leading zero digits are skipped, but the last digit is always written, so 0x00ab gives "ab"
    // and 0 gives "0".
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (address[i] >> shift) & 0xF;
      if (leading && digit == 0 && shift != 0) continue;
      leading = false;
      out.push_back(kHex[digit]);
    }
    if (i != 7) out.push_back(':');
  }
  return out;
}

std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque) {
  // Bracketed input is treated as IPv6 whatever is_opaque says; "[" alone or a missing ']' fails.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return host_error("unclosed IPv6 address");
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return host_error("malformed IPv6 address");
    return Host{HostKind::ipv6, "[" + serialize_ipv6(*address) + "]"};
  }
  if (is_opaque) return parse_opaque_host(input);

  // Percent-decoding happens only when a '%' is present, before the ASCII conversion.
  std::expected<std::string, UrlError> ascii = input.find('%') == std::string_view::npos
                                                   ? domain_to_ascii(input)
                                                   : domain_to_ascii(percent_decode(input));
  if (!ascii) return std::unexpected(std::move(ascii.error()));
  if (contains(*ascii, kForbiddenDomain)) return host_error("forbidden code point in domain");
  if (ends_in_a_number(*ascii)) {
    const auto address = parse_ipv4(*ascii);
    if (!address) return host_error("malformed IPv4 address");
    return Host{HostKind::ipv4, serialize_ipv4(*address)};
  }
  return Host{HostKind::domain, std::move(*ascii)};
}

}  // namespace support
