#pragma once
// The async task runtime: a fixed pool of worker threads for tasks, and a blocking pool that
// starts threads on demand (and lets idle ones go) for work that waits on the system.
//
//   runtime::spawn(f)           f is a plain callable (runs on a worker) or returns a Task<T>
//                               (starts on a worker, resumes on the workers after each wait)
//   runtime::spawn_blocking(f)  f runs on a thread of the blocking pool
//
// Both give a JoinHandle whose result is the task's value, or an error when the task panicked
// (ErrorKind::task_panicked) or was dropped unrun because its runtime stopped
// (ErrorKind::task_cancelled). Dropping the handle detaches the task.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "framework/join_handle.h"
#include "framework/task.h"
#include "support/panic.h"

namespace framework {

namespace detail {
class WorkerPool;
class BlockingPool;

template <typename F>
struct SpawnResult {
  using type = std::invoke_result_t<F&>;
};
template <typename F>
requires is_task_v<std::invoke_result_t<F&>>
struct SpawnResult<F> {
  using type = typename std::invoke_result_t<F&>::value_type;
};

Error panicked_error(const support::Panicked& panicked);
Error cancelled_error();
}  // namespace detail

template <typename F>
using spawn_result_t = typename detail::SpawnResult<F>::type;

class Runtime {
 public:
  struct Options {
    std::size_t worker_threads = 0;  // 0: one per processor, at least two
    std::size_t max_blocking_threads = 512;
    std::chrono::milliseconds blocking_keep_alive{10'000};
  };

  Runtime() : Runtime(Options{}) {}
  explicit Runtime(Options options);
  // Stops both pools: running work finishes, queued work is dropped unrun (cancelled).
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  template <typename F>
  JoinHandle<spawn_result_t<F>> spawn(F body);

  // When the pool has no thread and cannot start one, this panics in the caller.
  template <typename F>
  JoinHandle<std::invoke_result_t<F&>> spawn_blocking(F body);

  std::size_t worker_threads() const;
  // Threads of the blocking pool alive right now (busy or idle).
  std::size_t blocking_threads() const;

 private:
  void submit(std::move_only_function<void()> job);
  void submit_blocking(std::move_only_function<void()> job);

  std::unique_ptr<detail::WorkerPool> workers_;
  std::unique_ptr<detail::BlockingPool> blocking_;
};

namespace detail {

// A queued job that completes its join state with "cancelled" when it is dropped unrun.
template <typename T, typename Body>
class Job {
 public:
  Job(Body body, std::shared_ptr<JoinState<T>> state)
      : body_(std::move(body)), state_(std::move(state)) {}
  Job(Job&& other) noexcept
      : body_(std::move(other.body_)), state_(std::exchange(other.state_, nullptr)) {}
  Job(const Job&) = delete;
  ~Job() {
    if (state_) state_->complete(std::unexpected(cancelled_error()));
  }

  void operator()() {
    auto state = std::exchange(state_, nullptr);
    auto outcome = support::catch_panic(body_);
    if (outcome) {
      if constexpr (std::is_void_v<T>) {
        state->complete({});
      } else {
        state->complete(std::move(*outcome));
      }
    } else {
      state->complete(std::unexpected(panicked_error(outcome.error())));
    }
  }

 private:
  Body body_;
  std::shared_ptr<JoinState<T>> state_;
};

// The frame that drives a spawned Task to its end and reports how it ended. It starts suspended
// (so a worker can start it) and frees itself when done.
struct Driver {
  struct promise_type {
    Driver get_return_object() noexcept {
      return Driver{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
  std::coroutine_handle<promise_type> handle;
};

std::optional<Error> current_exception_as_error() noexcept;

template <typename T, typename F>
Driver drive(F body, std::shared_ptr<JoinState<T>> state) {
  std::optional<Result<T>> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await body();
      outcome.emplace();
    } else {
      outcome.emplace(co_await body());
    }
  } catch (...) {
    outcome.emplace(std::unexpected(*current_exception_as_error()));
  }
  state->complete(std::move(*outcome));
}

// Owns a driver until a worker starts it; dropped unstarted, it frees the frame and cancels.
template <typename T>
class StartDriver {
 public:
  StartDriver(Driver driver, std::shared_ptr<JoinState<T>> state)
      : handle_(driver.handle), state_(std::move(state)) {}
  StartDriver(StartDriver&& other) noexcept
      : handle_(std::exchange(other.handle_, {})), state_(std::move(other.state_)) {}
  StartDriver(const StartDriver&) = delete;
  ~StartDriver() {
    if (!handle_) return;
    handle_.destroy();
    state_->complete(std::unexpected(cancelled_error()));
  }
  void operator()() { std::exchange(handle_, {}).resume(); }

 private:
  std::coroutine_handle<Driver::promise_type> handle_;
  std::shared_ptr<JoinState<T>> state_;
};

}  // namespace detail

template <typename F>
JoinHandle<spawn_result_t<F>> Runtime::spawn(F body) {
  using T = spawn_result_t<F>;
  auto state = std::make_shared<detail::JoinState<T>>();
  if constexpr (is_task_v<std::invoke_result_t<F&>>) {
    submit(detail::StartDriver<T>(detail::drive<T>(std::move(body), state), state));
  } else {
    submit(detail::Job<T, F>(std::move(body), state));
  }
  return JoinHandle<T>(std::move(state));
}

template <typename F>
JoinHandle<std::invoke_result_t<F&>> Runtime::spawn_blocking(F body) {
  using T = std::invoke_result_t<F&>;
  auto state = std::make_shared<detail::JoinState<T>>();
  submit_blocking(detail::Job<T, F>(std::move(body), state));
  return JoinHandle<T>(std::move(state));
}

namespace runtime {

// The runtime that the framework and the application share, started on first use. It is never
// torn down: tasks may still be waiting for the main thread while the process ends.
Runtime& handle();

template <typename F>
auto spawn(F body) {
  return handle().spawn(std::move(body));
}

template <typename F>
auto spawn_blocking(F body) {
  return handle().spawn_blocking(std::move(body));
}

}  // namespace runtime

}  // namespace framework
