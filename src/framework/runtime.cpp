#include "framework/runtime.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace framework {
namespace detail {
namespace {

thread_local Scheduler* this_thread_scheduler = nullptr;

void name_this_thread(const std::string& name) {
  // Thread names are cut to 15 bytes by the kernel; ours stay below that.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

Scheduler* current_scheduler() {
  return this_thread_scheduler;
}

Error panicked_error(const support::Panicked& panicked) {
  return Error(ErrorKind::task_panicked, "task panicked: " + panicked.message);
}

Error cancelled_error() {
  return Error(ErrorKind::task_cancelled, "task was cancelled");
}

std::optional<Error> current_exception_as_error() noexcept {
  try {
    throw;
  } catch (const support::PanicException& panic) {
    return panicked_error({panic.what()});
  } catch (...) {
    std::string message;
    support::detail::report_foreign_exception(std::current_exception(), message);
    return panicked_error({std::move(message)});
  }
}

class WorkerPool final : public Scheduler {
 public:
  explicit WorkerPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
      threads_.emplace_back([this, i] { work(fmt::format("fw-worker-{}", i)); });
    }
  }

  ~WorkerPool() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
    // Dropped outside the lock: a cancelled job may resume a waiting task, which may submit.
    std::deque<std::move_only_function<void()>> unrun;
    {
      std::lock_guard lock(mutex_);
      unrun.swap(queue_);
    }
  }

  bool schedule(std::move_only_function<void()> job) override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      queue_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
  }

  std::size_t size() const { return threads_.size(); }

 private:
  void work(const std::string& name) {
    name_this_thread(name);
    this_thread_scheduler = this;
    for (;;) {
      std::move_only_function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      // Jobs catch their own panics; this guards the thread against a job that does not.
      static_cast<void>(support::catch_panic([&] { job(); }));
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::move_only_function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Threads are detached and share the pool's state, so a thread that ends after its keep-alive
// never has to be joined; the destructor waits until the last one is gone.
class BlockingPool {
 public:
  BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
      : state_(std::make_shared<State>()) {
    state_->max_threads = std::max<std::size_t>(max_threads, 1);
    state_->keep_alive = keep_alive;
  }

  ~BlockingPool() {
    std::deque<std::move_only_function<void()>> unrun;
    {
      std::unique_lock lock(state_->mutex);
      state_->stopping = true;
      state_->ready.notify_all();
      state_->gone.wait(lock, [&] { return state_->threads == 0; });
      unrun.swap(state_->queue);
    }
  }

  void submit(std::move_only_function<void()> job) {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    if (s.stopping) return;  // the job is dropped unrun: cancelled
    s.queue.push_back(std::move(job));
    if (s.queue.size() <= s.idle) {
      s.ready.notify_one();
      return;
    }
    if (s.threads >= s.max_threads) return;  // it waits for a busy thread
    ++s.threads;
    try {
      std::thread(run, state_).detach();
    } catch (const std::system_error& error) {
      --s.threads;
      if (s.threads > 0) return;
      auto unrun = std::move(s.queue.back());
      s.queue.pop_back();
      lock.unlock();
      support::panic(fmt::format("the blocking pool could not start a thread: {}", error.what()));
    }
  }

  std::size_t threads() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable gone;
    std::deque<std::move_only_function<void()>> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t max_threads = 1;
    std::chrono::milliseconds keep_alive{0};
    bool stopping = false;
  };

  static void run(std::shared_ptr<State> state) {
    name_this_thread("fw-blocking");
    auto& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
      if (s.queue.empty() && !s.stopping) {
        ++s.idle;
        s.ready.wait_for(lock, s.keep_alive, [&] { return s.stopping || !s.queue.empty(); });
        --s.idle;
      }
      if (s.stopping || s.queue.empty()) break;
      auto job = std::move(s.queue.front());
      s.queue.pop_front();
      lock.unlock();
      static_cast<void>(support::catch_panic([&] { job(); }));
      job = nullptr;  // a job's captures are released before the thread waits again
      lock.lock();
    }
    --s.threads;
    s.gone.notify_all();
  }

  std::shared_ptr<State> state_;
};

}  // namespace detail

Runtime::Runtime(Options options) {
  std::size_t workers = options.worker_threads;
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  workers_ = std::make_unique<detail::WorkerPool>(workers);
  blocking_ = std::make_unique<detail::BlockingPool>(options.max_blocking_threads,
                                                     options.blocking_keep_alive);
}

Runtime::~Runtime() {
  // The blocking pool goes first: its jobs may still hand results to tasks on the workers.
  blocking_.reset();
  workers_.reset();
}

void Runtime::submit(std::move_only_function<void()> job) {
  // A stopped pool refuses the job, which is then dropped here: the task reads as cancelled.
  static_cast<void>(workers_->schedule(std::move(job)));
}

void Runtime::submit_blocking(std::move_only_function<void()> job) {
  blocking_->submit(std::move(job));
}

std::size_t Runtime::worker_threads() const {
  return workers_->size();
}
std::size_t Runtime::blocking_threads() const {
  return blocking_->threads();
}

namespace runtime {

Runtime& handle() {
  static Runtime* const shared = new Runtime();
  return *shared;
}

}  // namespace runtime

}  // namespace framework
