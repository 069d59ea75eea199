// The basic URL parser: one pass over the input with the state machine of the URL Standard.
#include "support/url.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/percent_encoding.h"
#include "support/utf8.h"

namespace support {
namespace {

// The value c takes past the input's end. The at lambda returns bytes as 0..255, so kEof never
// equals a real byte.
constexpr int kEof = -1;

constexpr bool is_ascii_alpha(int c) {
  // Setting bit 0x20 maps 'A'..'Z' onto 'a'..'z'. Other bytes land outside that range: '[' becomes
  // '{', and kEof stays -1.
  const int lower = c | 0x20;
  return lower >= 'a' && lower <= 'z';
}
constexpr bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_alphanumeric(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}

// `lower` is an ASCII lower-case literal.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  // Only text is lower-cased, so "%2E" matches "%2e".
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_windows_drive_letter(std::string_view s) {
  // A letter followed by ':' or '|', such as "C:" or "c|".
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  // The drive letter must end the string or be followed by '/', '\\', '?' or '#': "c:/x"
  // qualifies, "c:x" does not.
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// The first segment of a serialised list path that has at least one segment.
std::string_view first_segment(std::string_view path) {
  // Searching starts past the leading '/'. "/C:/foo" gives "C:", and "/C:" with no second '/' also
  // gives "C:".
  const auto end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// The code points at which the scanning states stop, one bit per state. Every state that stops at
// "/" also stops at a backslash when the scheme is special, which skip_to checks on its own.
enum Stop : std::uint8_t {
  kStopScheme = 1,  // anything that cannot continue a scheme
  kStopAuthority = 2,
  kStopHost = 4,
  kStopPath = 8,
  kStopPathOverride = 16,  // the path state under a state override: "?" and "#" are data there
  kStopFileHost = 32,
  kStopOpaquePath = 64,
};

constexpr std::array<std::uint8_t, 256> make_stop_table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    // Every byte that cannot continue a scheme stops the scheme state, including all bytes from
    // 0x80 on.
    if (!is_ascii_alphanumeric(static_cast<int>(c)) && c != '+' && c != '-' && c != '.')
      table[c] |= kStopScheme;
  }
  const auto add = [&table](std::string_view chars, std::uint8_t stop) {
    for (const char c : chars) table[static_cast<unsigned char>(c)] |= stop;
  };
  add("@/?#", kStopAuthority);
  add(":/?#[]", kStopHost);
  add("/?#", kStopPath);
  add("/", kStopPathOverride);
  add("/?#", kStopFileHost);
  // The space stops the opaque path state so that its own branch decides how to write it.
  add("?# ", kStopOpaquePath);
  return table;
}

constexpr std::array<std::uint8_t, 256> kStops = make_stop_table();

std::unexpected<UrlError> failure(const char* why) {
  return std::unexpected(UrlError{std::string("invalid URL: ") + why});
}

// Whether any byte is below "!" or not ASCII: false rules out both ill-formed UTF-8 and tabs and
// newlines, and is what typical URLs give, tested eight bytes at a time.
bool may_need_cleaning(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  std::size_t i = 0;
  std::uint64_t flags = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    // memcpy reads eight bytes at any alignment without breaking aliasing rules.
    std::memcpy(&word, text.data() + i, 8);
    // High bits of bytes >= 0x80, and of bytes < 0x21 (the classic "has a byte less than n").
    flags |= (word & kHighs) | ((word - kOnes * 0x21) & ~word & kHighs);
  }
  for (; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    flags |= static_cast<std::uint64_t>(byte < 0x21 || byte >= 0x80);
  }
  // A space alone also gives true; the slower path then finds nothing to change and returns the
  // view unchanged.
  return flags != 0;
}

// Trims (for a fresh parse), repairs ill-formed UTF-8 and drops tabs and newlines. Typical input
// needs none of the last two and is used in place.
std::string_view prepare_input(std::string_view input, bool trim, std::string& storage) {
  std::string_view view = input;
  if (trim) {
    while (!view.empty() && static_cast<unsigned char>(view.front()) <= 0x20) view.remove_prefix(1);
    while (!view.empty() && static_cast<unsigned char>(view.back()) <= 0x20) view.remove_suffix(1);
  }
  // The common case returns a view into the caller's input, with no copy.
  if (!may_need_cleaning(view)) return view;
  if (!is_valid_utf8(view)) {
    // The repaired text lives in storage, so the caller must keep storage alive while the returned
    // view is used.
    storage = to_valid_utf8(view);
    view = storage;
  }
  // Trimming removes any byte up to 0x20 at either end, but inside the text only tab, LF and CR
  // are dropped.
  if (view.find_first_of("\t\n\r") == std::string_view::npos) return view;
  std::string stripped;
  stripped.reserve(view.size());
  for (const char c : view) {
    if (c != '\t' && c != '\n' && c != '\r') stripped.push_back(c);
  }
  storage = std::move(stripped);
  return storage;
}

class Parser {
 public:
  Parser(std::string_view input, UrlRecord& url, const UrlRecord* base,
         std::optional<UrlState> state_override)
      : input_(input), url_(url), base_(base), override_(state_override) {
    // special_ and file_ cache facts about url_.scheme. Every assignment to the scheme below is
    // followed by this call; without it the states would act on the old scheme.
    scheme_changed();
  }

  std::expected<void, UrlError> run();

 private:
  void scheme_changed() {
    special_ = is_special_scheme(url_.scheme);
    file_ = url_.scheme == "file";
  }

  void shorten_path() {
    std::string& path = url_.path;
    if (path.empty()) return;
    // A file path whose only segment is a normalised drive letter, such as "/C:", keeps that
    // segment.
    if (file_ && path.find('/', 1) == std::string::npos &&
        is_normalized_windows_drive_letter(std::string_view(path).substr(1)))
      return;
    // Cuts at the last '/', dropping the last segment with its slash: "/a/b" becomes "/a", and
    // "/a" becomes "".
    path.resize(path.rfind('/'));
  }

  std::string_view input_;
  UrlRecord& url_;
  const UrlRecord* base_;
  // Set for the setters' parses, which start in a given state and return as soon as their part is
  // written.
  std::optional<UrlState> override_;
  bool special_ = false;
  bool file_ = false;
};

std::expected<void, UrlError> Parser::run() {
  const std::string_view in = input_;
  const auto n = static_cast<std::ptrdiff_t>(in.size());
  const auto rest = [&](std::ptrdiff_t from) { return in.substr(static_cast<std::size_t>(from)); };
  const auto slice = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
    return in.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  };
  // A fresh parse starts at scheme_start; an override starts in the state of the part being set.
  UrlState state = override_.value_or(UrlState::scheme_start);
  // The buffer of the authority, host, port and file host states is always a slice of the input,
  // so it is kept as the slice's start.
  std::ptrdiff_t buffer_start = 0;
  // These three serve the authority and host states: whether an '@' was seen, whether the host
  // scan is inside "[...]", and whether the credentials already had a ':'.
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  // Path segments are written straight into url_.path behind a provisional "/"; the buffer of the
  // path state is what follows segment_start.
  bool segment_open = false;
  // The offset in url_.path of the current segment's provisional '/'.
  std::size_t segment_start = 0;

  const auto at = [&](std::ptrdiff_t i) {
    return i < n ? static_cast<unsigned char>(in[static_cast<std::size_t>(i)]) : kEof;
  };
  // Each iteration handles the code point at p, and p == n gives one pass with c = kEof. A state
  // that does --p has the same code point handled again by the next state after ++p; p = -1
  // restarts at 0.
  for (std::ptrdiff_t p = 0;; ++p) {
    // The states that only look for a delimiter skip ahead to it in an inner loop, moving p and c.
    int c = at(p);
    const auto advance = [&] { c = at(++p); };
    const auto next_is = [&](char wanted) {
      return p + 1 < n && in[static_cast<std::size_t>(p + 1)] == wanted;
    };
    // A backslash counts as a slash only in special URLs.
    const auto special_slash = [&] { return special_ && c == '\\'; };
    // Moves p to the first code point from p on where `stop` applies (or to the end), and sets c.
    // A backslash stops it too in a special URL, unless the state takes backslashes as they are.
    const auto skip_to = [&](std::uint8_t stop, bool backslash_stops = true) {
      while (p < n) {
        const auto byte = static_cast<unsigned char>(in[static_cast<std::size_t>(p)]);
        if ((kStops[byte] & stop) != 0 || (byte == '\\' && special_ && backslash_stops)) break;
        ++p;
      }
      c = at(p);
    };

    switch (state) {
      case UrlState::scheme_start:
        // Only an ASCII letter can start a scheme. Otherwise a fresh parse reads the input as
        // relative, starting from this same code point.
        if (is_ascii_alpha(c)) {
          state = UrlState::scheme;
        } else if (!override_) {
          state = UrlState::no_scheme;
          --p;
        } else {
          return failure("invalid scheme");
        }
        break;

      case UrlState::scheme:
        skip_to(kStopScheme);
        if (c == ':') {
          // The scheme is the input up to the ':', lower-cased, so "HTTP:" gives "http".
          std::string buffer(slice(0, p));
          for (char& ch : buffer) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
          }
          if (override_) {
            // A setter may not move between special and non-special schemes. Returning success
            // without writing leaves the scheme unchanged.
            if (is_special_scheme(url_.scheme) != is_special_scheme(buffer)) return {};
            if ((url_.includes_credentials() || url_.port) && buffer == "file") return {};
            if (file_ && url_.host && url_.host->serialized.empty()) return {};
          }
          url_.scheme = std::move(buffer);
          scheme_changed();
          if (override_) {
            // A port equal to the new scheme's default is dropped, for example port 443 when
            // switching to https.
            if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
            return {};
          }
          if (file_) {
            state = UrlState::file;
          } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
            state = UrlState::special_relative_or_authority;
          } else if (special_) {
            state = UrlState::special_authority_slashes;
          } else if (next_is('/')) {
            state = UrlState::path_or_authority;
            ++p;
          } else {
            // Without a '/' after the colon, the rest is an opaque path, as in "mailto:x".
            url_.path.clear();
            url_.opaque_path = true;
            state = UrlState::opaque_path;
          }
          break;
        }
        if (override_) return failure("invalid scheme");
        // Not a scheme after all: start over from the first code point as a relative URL.
        state = UrlState::no_scheme;
        // p = -1 and the loop's ++p restart at 0, and the scheme letters are now read by
        // no_scheme.
        p = -1;
        break;

      case UrlState::no_scheme:
        // Against a base with an opaque path, only a fragment-only input such as "#x" can resolve.
        if (base_ == nullptr || (base_->opaque_path && c != '#'))
          return failure("relative URL without a base");
        if (base_->opaque_path) {
          url_.scheme = base_->scheme;
          scheme_changed();
          url_.path = base_->path;
          url_.opaque_path = true;
          url_.query = base_->query;
          url_.fragment.emplace();
          state = UrlState::fragment;
        } else {
          state = base_->scheme == "file" ? UrlState::file : UrlState::relative;
          --p;
        }
        break;

      case UrlState::special_relative_or_authority:
        if (c == '/' && next_is('/')) {
          state = UrlState::special_authority_ignore_slashes;
          ++p;
        } else {
          state = UrlState::relative;
          --p;
        }
        break;

      case UrlState::path_or_authority:
        if (c == '/') {
          state = UrlState::authority;
          buffer_start = p + 1;
        } else {
          state = UrlState::path;
          --p;
        }
        break;

      case UrlState::relative:
        // The relative state takes the base's scheme first, then its other parts unless a slash
        // starts a new authority or path.
        url_.scheme = base_->scheme;
        scheme_changed();
        if (c == '/' || (special_ && c == '\\')) {
          state = UrlState::relative_slash;
          break;
        }
        url_.username = base_->username;
        url_.password = base_->password;
        url_.host = base_->host;
        url_.port = base_->port;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          url_.query.emplace();
          state = UrlState::query;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = UrlState::fragment;
        } else if (c != kEof) {
          // A path-relative reference drops the base's query and last segment: base path "/a/b"
          // with input "c" gives "/a/c".
          url_.query.reset();
          shorten_path();
          state = UrlState::path;
          --p;
        }
        break;

      case UrlState::relative_slash:
        // The relative state already read the first slash; a second slash or a backslash here
        // starts an authority in a special URL.
        if (special_ && (c == '/' || c == '\\')) {
          state = UrlState::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = UrlState::authority;
          buffer_start = p + 1;
        } else {
          // A single slash keeps the base's credentials, host and port but not its path, so "/x"
          // becomes an absolute path.
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          state = UrlState::path;
          --p;
        }
        break;

      case UrlState::special_authority_slashes:
        state = UrlState::special_authority_ignore_slashes;
        // Consumes "//" when present; anything else is handed to ignore_slashes through --p.
        if (c == '/' && next_is('/')) {
          ++p;
        } else {
          --p;
        }
        break;

      case UrlState::special_authority_ignore_slashes:
        // Skips any number of '/' and '\\'. buffer_start is set to the first other code point,
        // where the authority begins.
        if (c != '/' && c != '\\') {
          state = UrlState::authority;
          --p;
          buffer_start = p + 1;
        }
        break;

      case UrlState::authority:
        skip_to(kStopAuthority);
        // Credentials end at the last '@', and each earlier '@' becomes %40 in the part it was in.
        // For "a@b@h" the username becomes "a%40b" and the host "h".
        if (c == '@') {
          std::string_view buffer = slice(buffer_start, p);
          // An earlier "@" belongs to the credentials, encoded.
          if (at_sign_seen) (password_token_seen ? url_.password : url_.username) += "%40";
          at_sign_seen = true;
          // The first ':' of the whole credentials splits username from password; any later ':' is
          // password data and gets encoded.
          if (!password_token_seen) {
            const auto colon = buffer.find(':');
            percent_encode_append(url_.username, buffer.substr(0, colon),
                                  PercentEncodeSet::userinfo);
            buffer =
                colon == std::string_view::npos ? std::string_view{} : buffer.substr(colon + 1);
            password_token_seen = colon != std::string_view::npos;
          }
          percent_encode_append(url_.password, buffer, PercentEncodeSet::userinfo);
          buffer_start = p + 1;
        } else {
          if (at_sign_seen && buffer_start == p) return failure("missing host");
          // No '@' ended the authority, so p goes back and the host state rescans from
          // buffer_start after ++p.
          p = buffer_start - 1;
          state = UrlState::host;
        }
        break;

      case UrlState::host:
      case UrlState::hostname:
        // A file URL's host setter is handled by file_host, which treats drive letters and
        // localhost on its own.
        if (override_ && file_) {
          --p;
          state = UrlState::file_host;
          break;
        }
        skip_to(kStopHost);
        // A ':' inside brackets belongs to an IPv6 address. For "[::1]:80" the host buffer is
        // "[::1]" and the port is "80"; the scan stops at '[' and ']' only so that the branches
        // below can track them.
        if (c == ':' && !inside_brackets) {
          const std::string_view buffer = slice(buffer_start, p);
          if (buffer.empty()) return failure("missing host");
          if (override_ == UrlState::hostname) return failure("a hostname cannot have a port");
          auto host = parse_host(buffer, !special_);
          if (!host) return std::unexpected(std::move(host.error()));
          url_.host = std::move(*host);
          state = UrlState::port;
          buffer_start = p + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_slash()) {
          const std::string_view buffer = slice(buffer_start, p);
          // --p lets path_start see the delimiter itself.
          --p;
          if (special_ && buffer.empty()) return failure("missing host");
          // A setter may not empty the host while credentials or a port remain, so it returns
          // without any change.
          if (override_ && buffer.empty() && (url_.includes_credentials() || url_.port)) return {};
          auto host = parse_host(buffer, !special_);
          if (!host) return std::unexpected(std::move(host.error()));
          url_.host = std::move(*host);
          state = UrlState::path_start;
          if (override_) return {};
        } else if (c == '[') {
          inside_brackets = true;
        } else if (c == ']') {
          inside_brackets = false;
        }
        break;

      case UrlState::port:
        while (is_ascii_digit(c)) advance();
        // Under an override any non-digit ends the port and the rest is ignored. In a fresh parse
        // it must be a delimiter, so "h:8a" fails.
        if (c == kEof || c == '/' || c == '?' || c == '#' || special_slash() || override_) {
          const std::string_view buffer = slice(buffer_start, p);
          if (!buffer.empty()) {
            std::uint32_t value = 0;
            for (const char digit : buffer) {
              value = value * 10 + static_cast<std::uint32_t>(digit - '0');
              // The value is checked after each digit, so a long digit string fails as soon as it
              // passes 65535 and value never overflows.
              if (value > 65535) return failure("port out of range");
            }
            const auto port = static_cast<std::uint16_t>(value);
            if (port == default_port(url_.scheme)) {
              url_.port.reset();
            } else {
              url_.port = port;
            }
            if (override_) return {};
          }
          // A setter whose value starts with no digit fails here.
          if (override_) return failure("invalid port");
          state = UrlState::path_start;
          --p;
          break;
        }
        return failure("invalid port");

      case UrlState::file:
        url_.scheme = "file";
        scheme_changed();
        // A file URL always has a host, empty at first; the branches below may replace it with the
        // base's host.
        url_.host = Host{};
        if (c == '/' || c == '\\') {
          state = UrlState::file_slash;
        } else if (base_ != nullptr && base_->scheme == "file") {
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query.emplace();
            state = UrlState::query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = UrlState::fragment;
          } else if (c != kEof) {
            url_.query.reset();
            // An input that starts with a drive letter replaces the base path. Any other input
            // drops the base's last segment, as in the relative state.
            if (!starts_with_windows_drive_letter(rest(p))) {
              shorten_path();
            } else {
              url_.path.clear();
            }
            state = UrlState::path;
            --p;
          }
        } else {
          state = UrlState::path;
          --p;
        }
        break;

      case UrlState::file_slash:
        if (c == '/' || c == '\\') {
          state = UrlState::file_host;
          buffer_start = p + 1;
          break;
        }
        if (base_ != nullptr && base_->scheme == "file") {
          url_.host = base_->host;
          if (!starts_with_windows_drive_letter(rest(p)) && !base_->path.empty() &&
              is_normalized_windows_drive_letter(first_segment(base_->path))) {
            url_.path += '/';
            url_.path += first_segment(base_->path);
          }
        }
        state = UrlState::path;
        --p;
        break;

      case UrlState::file_host: {
        skip_to(kStopFileHost);
        const std::string_view buffer = slice(buffer_start, p);
        --p;
        // A setter never takes a drive letter as a path segment.
        if (!override_ && is_windows_drive_letter(buffer)) {
          // "file://C:/" has no host: the drive letter becomes the first path segment.
          segment_start = url_.path.size();
          url_.path += '/';
          url_.path += buffer;
          segment_open = true;
          state = UrlState::path;
        } else if (buffer.empty()) {
          url_.host = Host{};
          if (override_) return {};
          state = UrlState::path_start;
        } else {
          auto host = parse_host(buffer, !special_);
          if (!host) return std::unexpected(std::move(host.error()));
          if (host->serialized == "localhost") host = Host{};
          url_.host = std::move(*host);
          if (override_) return {};
          state = UrlState::path_start;
        }
        break;
      }

      case UrlState::path_start:
        if (special_) {
          state = UrlState::path;
          // A leading slash or backslash is consumed; any other code point starts the first
          // segment.
          if (c != '/' && c != '\\') --p;
        } else if (!override_ && c == '?') {
          url_.query.emplace();
          state = UrlState::query;
        } else if (!override_ && c == '#') {
          url_.fragment.emplace();
          state = UrlState::fragment;
        } else if (c != kEof) {
          state = UrlState::path;
          if (c != '/') --p;
        } else if (override_ && !url_.host) {
          url_.path += '/';
        }
        break;

      case UrlState::path: {
        // A segment's '/' goes into url_.path first, and the segment's encoded bytes follow it.
        if (!segment_open) {
          segment_start = url_.path.size();
          url_.path += '/';
          segment_open = true;
        }
        const std::ptrdiff_t run_start = p;
        // Under an override, '?' and '#' stay in the segment and are encoded.
        skip_to(override_ ? kStopPathOverride : kStopPath);
        if (p > run_start)
          percent_encode_append(url_.path, slice(run_start, p), PercentEncodeSet::path);
        const bool slash = c == '/' || special_slash();
        const std::string_view segment = std::string_view(url_.path).substr(segment_start + 1);
        // Dot segments are recognised after encoding, so "%2E%2e" also counts as "..". "/a/b/.."
        // is cut back to "/a/b" and then to "/a", and because no slash follows, it becomes "/a/".
        if (is_double_dot_segment(segment)) {
          url_.path.resize(segment_start);
          shorten_path();
          if (!slash) url_.path += '/';
        } else if (is_single_dot_segment(segment)) {
          url_.path.resize(segment_start);
          if (!slash) url_.path += '/';
        } else if (file_ && segment_start == 0 && is_windows_drive_letter(segment)) {
          // Applies only to the first segment of a file path. Index 2 is the segment's second
          // byte, after the leading '/', so "/c|" becomes "/c:".
          url_.path[2] = ':';
        }
        // The next segment gets its own '/' when the following iteration starts in this state.
        segment_open = false;
        if (c == '?') {
          url_.query.emplace();
          state = UrlState::query;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = UrlState::fragment;
        }
        break;
      }

      case UrlState::opaque_path:
        if (c == '?') {
          url_.query.emplace();
          state = UrlState::query;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = UrlState::fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded so that the path cannot end in
          // a space once they are removed.
          url_.path += next_is('?') || next_is('#') ? "%20" : " ";
        } else if (c != kEof) {
          // A backslash is a path character here. The state runs on a special URL too: URL
          // patterns canonicalise opaque pathnames on their dummy "https" URL.
          const std::ptrdiff_t run_start = p;
          // Backslashes are data here, so they do not stop the run.
          skip_to(kStopOpaquePath, false);
          percent_encode_append(url_.path, slice(run_start, p), PercentEncodeSet::c0_control);
          // skip_to left p on the stop; --p makes it the next iteration's code point.
          --p;
        }
        break;

      case UrlState::query: {
        if (!url_.query) url_.query.emplace();
        std::ptrdiff_t end = n;
        if (!override_) {
          // The query runs to the first '#'. A setter has no fragment to stop at, so there '#' is
          // data.
          const auto hash = in.find('#', static_cast<std::size_t>(p));
          if (hash != std::string_view::npos) end = static_cast<std::ptrdiff_t>(hash);
        }
        // Special URLs also encode the apostrophe in the query.
        percent_encode_append(*url_.query, slice(p, end),
                              special_ ? PercentEncodeSet::special_query : PercentEncodeSet::query);
        p = end;
        // p is on the '#', which the loop's ++p steps over before the fragment state runs.
        if (p < n) {
          url_.fragment.emplace();
          state = UrlState::fragment;
        }
        break;
      }

      case UrlState::fragment:
        if (!url_.fragment) url_.fragment.emplace();
        // The fragment takes the rest of the input in one append.
        percent_encode_append(*url_.fragment, rest(p), PercentEncodeSet::fragment);
        p = n;
        break;
    }
    if (p >= n) break;
  }
  return {};
}

std::expected<void, UrlError> parse_fresh(std::string_view input, const UrlRecord* base,
                                          UrlRecord& url) {
  std::string storage;
  // storage must outlive the run because the prepared view may point into it. A fresh parse also
  // trims bytes up to 0x20 from both ends.
  return Parser(prepare_input(input, true, storage), url, base, std::nullopt).run();
}

}  // namespace

// Both parse straight into the returned object: a record is a handful of strings, and moving it
// through a chain of temporaries shows up in the timings.
std::expected<UrlRecord, UrlError> basic_parse(std::string_view input, const UrlRecord* base) {
  // The record is built in place and filled by the parser; on failure it is replaced by the error.
  std::expected<UrlRecord, UrlError> result(std::in_place);
  if (auto status = parse_fresh(input, base, *result); !status)
    result = std::unexpected(std::move(status.error()));
  return result;
}

std::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
  std::expected<Url, UrlError> result(std::in_place);
  if (auto status = parse_fresh(input, base != nullptr ? &base->record_ : nullptr, result->record_);
      !status)
    result = std::unexpected(std::move(status.error()));
  return result;
}

bool Url::can_parse(std::string_view input, const Url* base) {
  UrlRecord record;
  // Parses into a throwaway record and keeps only whether the parse worked.
  return parse_fresh(input, base != nullptr ? &base->record_ : nullptr, record).has_value();
}

std::expected<void, UrlError> basic_parse(std::string_view input, UrlRecord& url,
                                          UrlState state_override) {
  std::string storage;
  // Setter parses keep leading and trailing spaces and control bytes, use no base, and write into
  // the existing record.
  return Parser(prepare_input(input, false, storage), url, nullptr, state_override).run();
}

}  // namespace support
