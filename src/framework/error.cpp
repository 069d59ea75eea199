#include "framework/error.h"

#include "support/panic.h"

namespace framework {

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::label_in_use:
      return "label_in_use";
    case ErrorKind::window_not_found:
      return "window_not_found";
    case ErrorKind::event_loop_closed:
      return "event_loop_closed";
    case ErrorKind::wrong_thread:
      return "wrong_thread";
    case ErrorKind::already_exists:
      return "already_exists";
    case ErrorKind::invalid_argument:
      return "invalid_argument";
    case ErrorKind::backend:
      return "backend";
    case ErrorKind::plugin:
      return "plugin";
    case ErrorKind::task_panicked:
      return "task_panicked";
    case ErrorKind::task_cancelled:
      return "task_cancelled";
    case ErrorKind::limit_reached:
      return "limit_reached";
  }
  return "unknown";
}

std::unexpected<Error> event_loop_closed() {
  return fail(ErrorKind::event_loop_closed, "the event loop is not running");
}

void must_failed_with(std::string_view expression, std::string_view error) {
  support::panic(fmt::format("{} failed: {}", expression, error));
}

}  // namespace framework
