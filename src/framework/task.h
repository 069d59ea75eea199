#pragma once
// Task<T>: an asynchronous operation written as a coroutine. It starts when it is awaited (or
// spawned on the runtime) and hands its result, or the exception that ended it, to the awaiter.
// A task waiting on another (co_await) holds no thread.
//
// A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame: hand
// the lambda itself to `spawn`, which keeps it alive for the whole task, or pass state as
// parameters (parameters are copied into the frame).
//
// Quirk (GCC 12): a temporary passed by value to a call inside a co_await expression may be
// relocated bitwise into the coroutine frame, which corrupts objects that point into themselves
// (a std::string in short-string form, captured by a lambda, ends up freed at a foreign address).
// Make the call in a statement of its own and await its named result:
//     auto job = runtime::spawn_blocking([text] { ... });   // not: co_await spawn_blocking(...)
//     auto result = co_await job;
// The framework's own coroutines follow this; it can go once the toolchain is GCC 13 or later
// (check with AddressSanitizer first).

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace framework {

template <typename T = void>
class Task;

namespace detail {

struct TaskPromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
      auto next = self.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }

  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T>
struct TaskPromise : TaskPromiseBase {
  std::optional<T> value;

  Task<T> get_return_object() noexcept;
  void return_value(T result) { value.emplace(std::move(result)); }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using value_type = T;

  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  auto operator co_await() && noexcept {
    struct Awaiter {
      std::coroutine_handle<promise_type> handle;
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle.promise().continuation = awaiting;
        return handle;
      }
      T await_resume() { return handle.promise().take(); }
    };
    return Awaiter{handle_};
  }

 private:
  std::coroutine_handle<promise_type> handle_;
};

namespace detail {

template <typename T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

template <typename T>
struct IsTask : std::false_type {};
template <typename T>
struct IsTask<Task<T>> : std::true_type {};

}  // namespace detail

template <typename T>
inline constexpr bool is_task_v = detail::IsTask<std::remove_cvref_t<T>>::value;

}  // namespace framework
