#pragma once
// The edge between the event loop and application code. A panic in a hook, handler or posted
// task on the main thread has already been reported by the panic hook when it reaches the edge;
// it ends the process there with status 101, as an unwound main thread would.

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "support/panic.h"

namespace framework::detail {

[[noreturn]] inline void stop_after_panic() {
  std::fflush(nullptr);
  std::_Exit(101);
}

template <typename F>
auto guarded(F&& body) {
  auto outcome = support::catch_panic(std::forward<F>(body));
  if (!outcome) stop_after_panic();
  if constexpr (!std::is_void_v<typename decltype(outcome)::value_type>) {
    return std::move(*outcome);
  }
}

}  // namespace framework::detail
