#include <unicode/uidna.h>

#include <algorithm>
#include <array>

#include "support/url_host.h"
#include "support/utf8.h"

namespace support {
namespace {

// CheckHyphens and VerifyDnsLength are off for URLs, but ICU checks them regardless and only
// reports them as errors, so those reports are dropped here.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

const UIDNA* uts46() {
  // ICU documents the instance as safe to share between threads; it lives as long as the process.
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

std::unexpected<UrlError> idna_error(const char* why) {
  return std::unexpected(UrlError{std::string("invalid host: ") + why});
}

std::expected<std::string, UrlError> icu_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return idna_error("IDNA is unavailable");
  std::array<char, 256> stack{};
  std::string heap;
  char* dest = stack.data();
  auto capacity = static_cast<std::int32_t>(stack.size());
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), dest,
                               capacity, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && dest == stack.data()) {
      heap.resize(static_cast<std::size_t>(length));
      dest = heap.data();
      capacity = length;
      continue;
    }
    if (U_FAILURE(status)) return idna_error("IDNA processing failed");
    if ((info.errors & ~kIgnoredErrors) != 0)
      return idna_error("not a valid internationalised domain");
    if (length == 0) return idna_error("empty after IDNA processing");
    return std::string(dest, static_cast<std::size_t>(length));
  }
}

}  // namespace

std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain) {
  if (domain.empty()) return idna_error("empty domain");
  // ASCII domains are only lower-cased: their labels, "xn--" ones included, are not validated.
  std::string lowered(domain.size(), '\0');
  unsigned char seen = 0;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const auto byte = static_cast<unsigned char>(domain[i]);
    seen |= byte;
    lowered[i] = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
  }
  if (seen < 0x80) return lowered;
  if (!is_valid_utf8(domain)) return icu_to_ascii(to_valid_utf8(domain));
  return icu_to_ascii(domain);
}

}  // namespace support
