/*
 * Guarantees each request a single answer: respond, move-assignment and the destructor all go
 * through finish, which clears the callback before calling it.
 */
#include "framework/uri_scheme.h"

namespace framework {

UriResponder& UriResponder::operator=(UriResponder&& other) noexcept {
  if (this != &other) {
    // Fails the request this responder still held before it takes over the other one's callback.
    finish(std::unexpected(std::string("the scheme handler did not respond")));
    finish_ = std::exchange(other.finish_, nullptr);
  }
  return *this;
}

UriResponder::~UriResponder() {
  finish(std::unexpected(std::string("the scheme handler did not respond")));
}

void UriResponder::respond(UriResponse response) {
  finish(std::move(response));
}

void UriResponder::finish(UriAnswer answer) {
  if (!finish_) return;
  auto finish = std::exchange(finish_, nullptr);
  finish(std::move(answer));
}

}  // namespace framework
