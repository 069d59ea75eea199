#pragma once
// Errors of the framework travel as values: whatever can fail returns `Result<T>`, and callers
// report the error at their own edge. The message is the display text; the kind lets code (and
// tests) tell failures apart without comparing texts.

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace framework {

enum class ErrorKind : std::uint8_t {
  label_in_use,       // a web-view window with that label exists
  window_not_found,   // the window was destroyed (or never built)
  event_loop_closed,  // work could not be handed to the main thread, or its answer never came
  wrong_thread,       // a main-thread-only object was used on another thread
  already_exists,     // a native view class of that name is registered
  invalid_argument,
  backend,  // the platform refused the operation
  plugin,   // a plugin's own failure (launcher, notifier, updater, window state)
  task_panicked,
  task_cancelled,
  limit_reached,  // a bounded queue was full: the request was refused, never tried
};

std::string_view kind_name(ErrorKind kind);

class Error {
 public:
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  ErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  ErrorKind kind_;
  std::string message_;
};

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected(Error(kind, std::move(message)));
}

// The failure of a post to a main thread whose event loop has ended.
std::unexpected<Error> event_loop_closed();

// MUST's failure: a panic naming the expression and, where it can be written, the error.
[[noreturn]] void must_failed_with(std::string_view expression, std::string_view error);
template <typename E>
[[noreturn]] void must_failed(std::string_view expression, const E& error) {
  if constexpr (std::is_same_v<E, Error>) {
    must_failed_with(expression, error.message());
  } else if constexpr (fmt::is_formattable<E>::value) {
    must_failed_with(expression, fmt::format("{}", error));
  } else {
    must_failed_with(expression, "an error");
  }
}

}  // namespace framework

// `TRY(expr)` evaluates an expected: on failure it returns the error from the enclosing function
// (whose error type must accept it), otherwise it yields the value, or nothing for an expected of
// void. It lets a sequence of fallible steps read as the steps: `auto menu = TRY(build(app));`.
// A GCC statement expression; `__extension__` keeps -Wpedantic quiet about it. Sites that add
// context to the error or log it keep their explicit `if`.
#define TRY(expr)                                                                         \
  __extension__({                                                                         \
    auto try_result_ = (expr);                                                            \
    if (!try_result_.has_value()) return std::unexpected(std::move(try_result_).error()); \
    *std::move(try_result_);                                                              \
  })

// `MUST(expr)` evaluates an expected that cannot fail where it stands (a fixed, built-in input;
// a step that the caller has already made sure of): it yields the value, or nothing for an
// expected of void, and a failure, which would be a fault of the program, panics with the error.
#define MUST(expr)                                                                        \
  __extension__({                                                                         \
    auto must_result_ = (expr);                                                           \
    if (!must_result_.has_value()) ::framework::must_failed(#expr, must_result_.error()); \
    *std::move(must_result_);                                                             \
  })

// `{}` formats an error as its display text, so "reopen_failed: {}" reads naturally.
template <>
struct fmt::formatter<framework::Error> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const framework::Error& error, Context& context) const {
    return fmt::formatter<std::string_view>::format(error.message(), context);
  }
};
