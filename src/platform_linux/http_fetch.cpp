#include "platform_linux/http_fetch.h"

#include <fmt/format.h>

#include <cctype>
#include <memory>
#include <new>

#include "platform_linux/curl_library.h"

namespace framework::platform_linux {
namespace {

// What one transfer has seen so far. The header state belongs to the response being read: it is
// reset at each status line, so a redirect's or an interim response's headers never count.
struct Transfer {
  const FetchRequest* request = nullptr;
  const CurlLibrary* curl = nullptr;
  CURL* handle = nullptr;
  std::vector<std::uint8_t> body;
  std::optional<std::uint64_t> declared_length;
  bool length_unusable = false;  // a malformed or conflicting Content-Length, or a coding
  bool too_large = false;
  bool out_of_memory = false;
  long refused_status = 0;  // set when the body of an unsuccessful response began
};

bool same_name(std::string_view header, std::string_view name) {
  if (header.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) != name[i]) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    transfer->declared_length.reset();
    transfer->length_unusable = false;
    return line.size();
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = trim(line.substr(colon + 1));
  if (same_name(name, "content-length")) {
    const auto length = plain_content_length(value);
    if (!length || (transfer->declared_length && *transfer->declared_length != *length)) {
      transfer->length_unusable = true;
    } else {
      transfer->declared_length = length;
    }
  } else if (same_name(name, "transfer-encoding")) {
    // Under a transfer coding the Content-Length does not give the body's length.
    transfer->length_unusable = true;
  }
  return line.size();
}

// Makes room for `length` more bytes, which the caller has checked to stay within the limit. The
// buffer is sized once, to the declared length or else to the limit, and never doubled: doubling
// takes the capacity up to twice the limit, and each step holds the old buffer beside the new one
// while it copies. Reserving the limit takes address space only; pages are backed as the body
// fills them. A body that outgrows its declared length takes one more step, to the limit.
void reserve_for(std::vector<std::uint8_t>& body, std::size_t length,
                 std::optional<std::uint64_t> total, std::uint64_t limit) {
  if (body.capacity() - body.size() >= length) return;
  const bool first = body.capacity() == 0;
  body.reserve(static_cast<std::size_t>(
      first && total && *total <= limit && *total >= length ? *total : limit));
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer->body.empty()) {
    long status = 0;
    transfer->curl->easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      // The body of an error page is of no use: stop reading it.
      transfer->refused_status = status;
      return 0;
    }
  }
  const std::uint64_t limit = transfer->request->max_bytes;
  if (length > limit - transfer->body.size()) {
    transfer->too_large = true;
    return 0;
  }
  const std::optional<std::uint64_t> total =
      transfer->length_unusable ? std::nullopt : transfer->declared_length;
  try {
    reserve_for(transfer->body, length, total, limit);
    transfer->body.insert(transfer->body.end(), data, data + length);
    if (transfer->request->on_piece) {
      transfer->request->on_piece(
          std::span<const std::uint8_t>(transfer->body.data() + transfer->body.size() - length,
                                        length),
          total);
    }
  } catch (const std::bad_alloc&) {
    transfer->out_of_memory = true;
    return 0;
  } catch (...) {
    // A callback that threw: the transfer cannot go on, and no exception may cross libcurl's
    // frames.
    return 0;
  }
  return length;
}

struct CurlDeleter {
  const CurlLibrary* curl;
  void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};

std::unexpected<Error> refuse(std::string message) {
  return fail(ErrorKind::plugin, std::move(message));
}

}  // namespace

std::optional<std::uint64_t> plain_content_length(std::string_view value) {
  value = trim(value);
  if (value.empty() || value.size() > 20) return std::nullopt;
  std::uint64_t length = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (length > (UINT64_MAX - digit) / 10) return std::nullopt;
    length = length * 10 + digit;
  }
  return length;
}

Result<std::vector<std::uint8_t>> http_get(const FetchRequest& request) {
  const CurlLibrary* lib = TRY(curl_library());
  const std::unique_ptr<CURL, CurlDeleter> handle(lib->easy_init(), CurlDeleter{lib});
  if (!handle) return refuse(fmt::format("could not start a request for {}", request.what));
  CURL* curl = handle.get();
  Transfer transfer;
  transfer.request = &request;
  transfer.curl = lib;
  transfer.handle = curl;
  char message[CURL_ERROR_SIZE] = {};

  lib->easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  lib->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  lib->easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  lib->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib->easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
  lib->easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  lib->easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
  if (request.timeout) {
    lib->easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  }
  lib->easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  lib->easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  lib->easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  lib->easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = lib->easy_perform(curl);
  long status = 0;
  lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (transfer.refused_status != 0 || (code == CURLE_OK && (status < 200 || status > 299))) {
    return refuse(fmt::format("the server answered the request for {} with the status {}",
                              request.what,
                              transfer.refused_status != 0 ? transfer.refused_status : status));
  }
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return refuse(
        fmt::format("{} is larger than the limit of {} bytes", request.what, request.max_bytes));
  }
  if (transfer.out_of_memory) {
    return refuse(fmt::format("there is not enough memory to hold {}", request.what));
  }
  if (code == CURLE_OK) return std::move(transfer.body);
  const std::string detail = message[0] != '\0' ? message : lib->easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return refuse(fmt::format("{} did not arrive within the time limit of {} ms ({})",
                                request.what, request.timeout ? request.timeout->count() : 0,
                                detail));
    case CURLE_TOO_MANY_REDIRECTS:
      return refuse(
          fmt::format("the request for {} was redirected too often ({})", request.what, detail));
    case CURLE_UNSUPPORTED_PROTOCOL:
      return refuse(fmt::format("the request for {} led to an address that is not http(s) ({})",
                                request.what, detail));
    default:
      return refuse(
          fmt::format("could not fetch {} from {}: {}", request.what, request.url, detail));
  }
}

}  // namespace framework::platform_linux
