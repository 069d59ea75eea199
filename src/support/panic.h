#pragma once
// Panics: the path for failures nobody can recover from. A panic runs the process-wide panic hook
// on the failing thread, then unwinds that thread to its top (threads the program starts catch it
// there). The fatal stop is a panic that also ends the process with status 101.

#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace support {

struct PanicInfo {
  std::string_view file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // The text payload; a panic without text (say, a foreign exception) carries none.
  std::optional<std::string_view> message;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Takes the installed hook out, leaving the default one (which writes the panic to standard error)
// in its place. Whoever takes it keeps it, usually to call it from the hook installed next.
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);

// Runs the installed hook. Never throws: a hook that throws is ignored past that point.
void run_panic_hook(const PanicInfo& info) noexcept;

// Thrown by `panic` after the hook ran; it carries the message for whoever catches it.
class PanicException : public std::exception {
 public:
  explicit PanicException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

[[noreturn]] void panic(std::string message,
                        std::source_location location = std::source_location::current());

// "<text>: <error>" through the hook, then exit status 101, from whichever thread.
[[noreturn]] void fatal_stop(std::string_view text, std::string_view error,
                             std::source_location location = std::source_location::current());

// Routes std::terminate (and so every uncaught exception) through the panic hook, then exits
// with status 101. Installed once at start-up; repeated calls are harmless.
void route_terminate_through_panic_hook();

struct Panicked {
  std::string message;
};

// Runs `body`, turning a panic (or any other exception, whose text then goes through the hook
// first) into an error value. This is what the top of a thread the program starts looks like.
template <typename F>
auto catch_panic(F&& body) noexcept -> std::expected<std::invoke_result_t<F>, Panicked>;

namespace detail {
void report_foreign_exception(std::exception_ptr error, std::string& message) noexcept;
}

template <typename F>
auto catch_panic(F&& body) noexcept -> std::expected<std::invoke_result_t<F>, Panicked> {
  using R = std::invoke_result_t<F>;
  try {
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(body)();
      return {};
    } else {
      return std::forward<F>(body)();
    }
  } catch (const PanicException& panic) {
    return std::unexpected(Panicked{panic.what()});
  } catch (...) {
    std::string message;
    detail::report_foreign_exception(std::current_exception(), message);
    return std::unexpected(Panicked{std::move(message)});
  }
}

}  // namespace support
