#include "support/panic.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace support {
namespace {

void default_hook(const PanicInfo& info) {
  char name[32] = "<unnamed>";
  pthread_getname_np(pthread_self(), name, sizeof name);
  std::string text =
      fmt::format("thread '{}' panicked at {}:{}:{}", name, info.file, info.line, info.column);
  if (info.message) text += fmt::format(":\n{}", *info.message);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// The hook is read far more often than it is replaced; readers take a reference-counted copy so a
// hook that is replaced while it runs stays alive until it returns.
std::mutex hook_mutex;
std::shared_ptr<const PanicHook> installed_hook;

std::shared_ptr<const PanicHook> current_hook() {
  std::lock_guard lock(hook_mutex);
  return installed_hook;
}

}  // namespace

PanicHook take_panic_hook() {
  std::lock_guard lock(hook_mutex);
  std::shared_ptr<const PanicHook> taken = std::exchange(installed_hook, nullptr);
  if (!taken) return default_hook;
  return [taken](const PanicInfo& info) { (*taken)(info); };
}

void set_panic_hook(PanicHook hook) {
  auto shared = std::make_shared<const PanicHook>(std::move(hook));
  std::lock_guard lock(hook_mutex);
  installed_hook = std::move(shared);
}

void run_panic_hook(const PanicInfo& info) noexcept {
  try {
    if (auto hook = current_hook()) {
      (*hook)(info);
    } else {
      default_hook(info);
    }
  } catch (...) {
    // A hook that fails must not turn a panic into a second, unexplained one.
  }
}

void panic(std::string message, std::source_location location) {
  run_panic_hook({location.file_name(), location.line(), location.column(), message});
  throw PanicException(std::move(message));
}

void fatal_stop(std::string_view text, std::string_view error, std::source_location location) {
  std::string message = fmt::format("{}: {}", text, error);
  run_panic_hook({location.file_name(), location.line(), location.column(), message});
  std::fflush(nullptr);
  std::_Exit(101);
}

namespace detail {
void report_foreign_exception(std::exception_ptr error, std::string& message) noexcept {
  std::optional<std::string_view> text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message = e.what();
    text = message;
  } catch (...) {
    message = "unknown exception";
  }
  run_panic_hook({"<unknown>", 0, 0, text});
}
}  // namespace detail

void route_terminate_through_panic_hook() {
  std::set_terminate([] {
    if (auto error = std::current_exception()) {
      try {
        std::rethrow_exception(error);
      } catch (const PanicException&) {
        // The hook already ran when the panic was raised.
      } catch (...) {
        std::string message;
        detail::report_foreign_exception(std::current_exception(), message);
      }
    } else {
      run_panic_hook({"<unknown>", 0, 0, "terminate called without an active exception"});
    }
    std::fflush(nullptr);
    std::_Exit(101);
  });
}

}  // namespace support
