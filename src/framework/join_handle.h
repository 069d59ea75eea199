#pragma once
// The far end of a spawned task: its result once it has finished, waited for by blocking
// (`join`) or by awaiting the handle inside a Task. Dropping the handle detaches the task, which
// runs to its end regardless.

#include <condition_variable>
#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "framework/error.h"
#include "framework/main_thread.h"
#include "support/panic.h"

namespace framework {

namespace detail {

// Where awaiting coroutines are resumed: the worker pool of a runtime.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // False when the pool no longer runs anything.
  virtual bool schedule(std::move_only_function<void()> job) = 0;
};

// The pool the calling thread works for, or null on any other thread.
Scheduler* current_scheduler();

template <typename T>
class JoinState {
 public:
  void complete(Result<T> result) {
    std::coroutine_handle<> continuation;
    Scheduler* resume_on = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (result_) return;
      result_.emplace(std::move(result));
      continuation = std::exchange(continuation_, {});
      resume_on = resume_on_;
      done_.notify_all();
    }
    if (!continuation) return;
    // A pool that has stopped can no longer take it; resuming here still lets the awaiting task
    // finish instead of leaving it suspended for ever.
    if (resume_on == nullptr || !resume_on->schedule([continuation] { continuation.resume(); })) {
      continuation.resume();
    }
  }

  bool finished() const {
    std::lock_guard lock(mutex_);
    return result_.has_value();
  }

  Result<T> wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return result_.has_value(); });
    return std::move(*result_);
  }

  // False when the result is already there (the awaiter then goes on at once).
  bool suspend(std::coroutine_handle<> awaiting, Scheduler* resume_on) {
    std::lock_guard lock(mutex_);
    if (result_) return false;
    continuation_ = awaiting;
    resume_on_ = resume_on;
    return true;
  }

  Result<T> take() {
    std::lock_guard lock(mutex_);
    return std::move(*result_);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::optional<Result<T>> result_;
  std::coroutine_handle<> continuation_;
  Scheduler* resume_on_ = nullptr;
};

}  // namespace detail

template <typename T>
class JoinHandle {
 public:
  explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> state) : state_(std::move(state)) {}

  // Blocks the calling thread until the task has finished. The main thread must never wait: the
  // event loop would stall, and a task that needs the main thread would never finish. Asking there
  // for a task that has not finished is a defect and panics; a finished task's result comes back
  // at once on any thread.
  Result<T> join() {
    if (!state_->finished() && detail::on_main_thread()) {
      support::panic("JoinHandle::join would block the main thread on an unfinished task");
    }
    return state_->wait();
  }
  bool is_finished() const { return state_->finished(); }

  auto operator co_await() noexcept {
    struct Awaiter {
      std::shared_ptr<detail::JoinState<T>> state;
      bool await_ready() { return state->finished(); }
      bool await_suspend(std::coroutine_handle<> awaiting) {
        return state->suspend(awaiting, detail::current_scheduler());
      }
      Result<T> await_resume() { return state->take(); }
    };
    return Awaiter{state_};
  }

 private:
  std::shared_ptr<detail::JoinState<T>> state_;
};

}  // namespace framework
