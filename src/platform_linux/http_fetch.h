#pragma once
// One HTTP(S) GET with libcurl, bounded against a hostile server: only http and https (redirects
// too, at most 5), a time limit for the whole request, and a ceiling on the body that is enforced
// while it arrives. Proxies come from the usual environment variables and certificates from the
// system's trust store, as libcurl does by default.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/error.h"

namespace framework::platform_linux {

// Each piece of the body as it arrives, with the content length when the final response declared
// it as a plain unsigned decimal Content-Length (and not under a transfer coding).
using PieceCallback =
    std::function<void(std::span<const std::uint8_t> piece, std::optional<std::uint64_t> total)>;

struct FetchRequest {
  std::string url;
  std::string user_agent;
  std::optional<std::chrono::milliseconds> timeout;
  std::uint64_t max_bytes = 0;
  std::string what;        // "the release description", "the update archive": for the error texts
  PieceCallback on_piece;  // may be empty
};

Result<std::vector<std::uint8_t>> http_get(const FetchRequest& request);

// The Content-Length rule on one header value: digits only (optional surrounding blanks), no
// sign, and within 64 bits.
std::optional<std::uint64_t> plain_content_length(std::string_view value);

}  // namespace framework::platform_linux
