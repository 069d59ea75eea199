#pragma once
// Custom URL schemes served by the application: the backend hands each request to the handler
// registered for its scheme, together with a responder that must be answered exactly once.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework {

class App;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct UriRequest {
  std::string method;
  std::string url;
  HttpHeaders headers;
  std::vector<std::uint8_t> body;
};

struct UriResponse {
  std::uint16_t status = 200;
  HttpHeaders headers;
  std::vector<std::uint8_t> body;
};

// What the backend finishes the request with: the response, or a failure text for the engine.
using UriAnswer = std::expected<UriResponse, std::string>;

// Answers one request, from any thread. The first answer counts; later ones are ignored. A
// responder dropped without an answer fails the request, so the page never waits forever.
class UriResponder {
 public:
  explicit UriResponder(std::move_only_function<void(UriAnswer)> finish)
      : finish_(std::move(finish)) {}
  UriResponder(UriResponder&& other) noexcept : finish_(std::exchange(other.finish_, nullptr)) {}
  UriResponder& operator=(UriResponder&& other) noexcept;
  UriResponder(const UriResponder&) = delete;
  UriResponder& operator=(const UriResponder&) = delete;
  ~UriResponder();

  void respond(UriResponse response);

 private:
  void finish(UriAnswer answer);

  std::move_only_function<void(UriAnswer)> finish_;
};

struct UriSchemeContext {
  const App& app;
  std::string_view webview_label;
};

using UriSchemeHandler =
    std::function<void(const UriSchemeContext&, const UriRequest&, UriResponder)>;

}  // namespace framework
