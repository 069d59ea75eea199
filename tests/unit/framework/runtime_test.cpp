/*
 * Exercises the task runtime end to end. Plain and blocking spawns hand back a value or a
 * task_panicked error through their join handles, and a dropped handle leaves its task running.
 * The blocking pool grows and shrinks, and coroutine tasks await other handles without pinning a
 * worker. Stopping the runtime cancels work still queued. Each case builds its own Runtime except
 * the last, which reaches the shared one through the runtime namespace functions.
 */
#include "framework/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace framework {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, SpawnGivesTheValueOrThePanic) {
  Runtime runtime({.worker_threads = 2});
  EXPECT_EQ(runtime.spawn([] { return 42; }).join(), 42);

  // The lambda's return type is spelled out because panic never returns, and the panic text must
  // survive into the error so the joining side can see why the task ended.
  auto panicked = runtime.spawn([]() -> int { support::panic("worker gave up"); }).join();
  ASSERT_FALSE(panicked.has_value());
  EXPECT_EQ(panicked.error().kind(), ErrorKind::task_panicked);
  EXPECT_NE(panicked.error().message().find("worker gave up"), std::string::npos);

  // An ordinary exception is reported with the same kind as a panic, so callers cannot tell the
  // two apart by kind alone.
  auto thrown = runtime.spawn([] { throw std::runtime_error("not a panic"); }).join();
  ASSERT_FALSE(thrown.has_value());
  EXPECT_EQ(thrown.error().kind(), ErrorKind::task_panicked);
  // The pool survives both.
  EXPECT_EQ(runtime.spawn([] { return std::string("still here"); }).join(), "still here");
}

TEST(Runtime, SpawnBlockingGivesTheValueOrThePanic) {
  Runtime runtime({.worker_threads = 1});
  EXPECT_EQ(runtime.spawn_blocking([] { return 7; }).join(), 7);
  auto panicked = runtime.spawn_blocking([] { support::panic("disk on fire"); }).join();
  ASSERT_FALSE(panicked.has_value());
  EXPECT_EQ(panicked.error().kind(), ErrorKind::task_panicked);
  EXPECT_NE(panicked.error().message().find("disk on fire"), std::string::npos);
}

TEST(Runtime, ADroppedHandleDetachesTheTask) {
  Runtime runtime({.worker_threads = 1});
  std::latch release(1);
  std::atomic<bool> finished = false;
  {
    // The handle is destroyed at the end of this scope without join. Had destruction waited for
    // the task, the test would hang, because the latch is only released after the scope closes.
    auto dropped = runtime.spawn([&] {
      release.wait();
      finished = true;
    });
  }
  release.count_down();
  // A task spawned after it on the single worker runs only once the first has finished.
  ASSERT_TRUE(runtime.spawn([] {}).join().has_value());
  EXPECT_TRUE(finished);
}

TEST(Runtime, TheBlockingPoolGrowsOnDemandAndShrinksWhenIdle) {
  Runtime runtime({.worker_threads = 1, .blocking_keep_alive = 50ms});
  constexpr int jobs = 6;
  std::latch all_running(jobs);
  std::vector<JoinHandle<void>> handles;
  // Each job waits for all the others: they can only finish if each got a thread of its own.
  for (int i = 0; i < jobs; ++i) {
    // Capturing the latch by reference holds up because every handle is joined before the latch
    // leaves scope.
    handles.push_back(runtime.spawn_blocking([&] { all_running.arrive_and_wait(); }));
  }
  for (auto& handle : handles) EXPECT_TRUE(handle.join().has_value());
  // Checked right after the joins, before the 50ms keep-alive can normally lapse, so the grown
  // threads are still counted.
  EXPECT_GE(runtime.blocking_threads(), static_cast<std::size_t>(jobs));
  // Polls at most 200 times 5ms, about a second, far past the keep-alive, and stops as soon as the
  // count reaches zero.
  for (int i = 0; i < 200 && runtime.blocking_threads() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(runtime.blocking_threads(), 0u);
}

Task<int> add_one(Runtime& runtime, int value) {
  // "short" has five characters, so the job returns value + 1; for value 1 it yields 2, and a
  // failed join gives -1 through value_or.
  auto job = runtime.spawn_blocking(
      [value, text = std::string("short")] { return value + static_cast<int>(text.size()) - 4; });
  const Result<int> blocked = co_await job;
  co_return blocked.value_or(-1);
}

TEST(Runtime, ACoroutineTaskAwaitsOtherTasksAndBlockingWork) {
  Runtime runtime({.worker_threads = 2});
  auto handle = runtime.spawn([&runtime]() -> Task<std::string> {
    const int two = co_await add_one(runtime, 1);
    auto job = runtime.spawn([two] { return two + 1; });
    const Result<int> three = co_await job;
    // With two = 2 the spawned job returns 3, so the expected string is "2 3".
    co_return fmt::format("{} {}", two, three.value_or(-1));
  });
  EXPECT_EQ(handle.join(), "2 3");
}

TEST(Runtime, AnAwaitingTaskHoldsNoWorker) {
  // One worker: the awaiting task must give it up, or the task it waits for could never run.
  Runtime runtime({.worker_threads = 1});
  auto handle = runtime.spawn([&runtime]() -> Task<int> {
    auto inner = runtime.spawn([] { return 5; });
    const Result<int> value = co_await inner;
    co_return value.value_or(-1);
  });
  EXPECT_EQ(handle.join(), 5);
}

TEST(Runtime, APanicInsideACoroutineEndsItsTaskOnly) {
  Runtime runtime({.worker_threads = 1});
  // The panic is raised inside the coroutine body and still ends as an error on its handle; the
  // spawn afterwards shows the only worker is still serving.
  auto handle = runtime.spawn([]() -> Task<void> {
    support::panic("coroutine gave up");
    co_return;
  });
  auto result = handle.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ErrorKind::task_panicked);
  EXPECT_EQ(runtime.spawn([] { return 1; }).join(), 1);
}

TEST(Runtime, WorkQueuedWhenTheRuntimeStopsIsCancelled) {
  // Held in an optional so reset can destroy the runtime at a chosen point while the handles taken
  // from it stay alive.
  std::optional<Runtime> runtime;
  runtime.emplace(Runtime::Options{.worker_threads = 1});
  std::latch busy(1);
  std::latch release(1);
  auto running = runtime->spawn([&] {
    busy.count_down();
    release.wait();
  });
  // Waiting here guarantees the single worker is occupied before the second task is queued behind
  // it.
  busy.wait();
  auto queued = runtime->spawn([] { return 1; });
  // Stop while the only worker is busy: it finishes its task, the queued one never starts.
  std::jthread releaser([&] {
    // The delay lets the stop below begin while the worker is still blocked on the latch.
    std::this_thread::sleep_for(50ms);
    release.count_down();
  });
  // reset runs on this thread, so the release has to come from the releaser thread.
  runtime.reset();
  EXPECT_TRUE(running.join().has_value());
  auto result = queued.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ErrorKind::task_cancelled);
}

TEST(Runtime, TheSharedRuntimeIsStartedOnFirstUse) {
  EXPECT_EQ(runtime::spawn([] { return 3; }).join(), 3);
  EXPECT_EQ(runtime::spawn_blocking([] { return 4; }).join(), 4);
  // Two calls return the same address, so the shared runtime is created once and reused.
  EXPECT_EQ(&runtime::handle(), &runtime::handle());
}

}  // namespace
}  // namespace framework
