#pragma once
// The one fixture that does the waiting: it owns a testing backend and a builder, starts the app
// (recording every run event), pumps the main thread until a condition holds, and at teardown ends
// the loop and checks that the application was released.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "backend_testing/test_backend.h"
#include "backend_testing/test_context.h"
#include "framework/app.h"
#include "framework/app_builder.h"
#include "framework/detail/app_core.h"
#include "framework/detail/core_access.h"

namespace framework::backend_testing {

class AppFixture : public ::testing::Test {
 protected:
  // Builds the app from `context` and runs it: the setup hook has run and Ready was delivered
  // when this returns. `handler` sees every run event after the fixture recorded it.
  App& start(RunEventHandler handler = {}) {
    auto built = std::move(builder).build(context, backend);
    if (!built) {
      ADD_FAILURE() << "the app did not build: " << built.error().message();
      throw std::runtime_error("app build failed");
    }
    app.emplace(*built);
    core = detail::CoreAccess::core(*app);
    app->run([this, handler = std::move(handler)](const App& running, const RunEvent& event) {
      run_events.push_back(event);
      if (handler) handler(running, event);
    });
    return *app;
  }

  // Pumps the main thread until `done` holds; a timeout fails the test.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const bool held = backend->pump_until(done, timeout);
    EXPECT_TRUE(held) << "the condition did not hold within " << timeout.count() << " ms";
    return held;
  }

  void exit_app(std::optional<int> code = 0) {
    if (exited_ || !app) return;
    exited_ = true;
    backend->pump();
    backend->exit(code);
  }

  void TearDown() override {
    exit_app();
    app.reset();
    // Detached tasks may still hold the application for a moment; then it must be gone.
    if (!core.expired()) {
      backend->pump_until([&] { return core.expired(); }, std::chrono::seconds(2));
    }
    EXPECT_TRUE(core.expired()) << "the application was not released after exit";
  }

  template <typename T>
  std::vector<T> events_of_type() const {
    std::vector<T> matching;
    for (const auto& event : run_events) {
      if (const auto* typed = event.get_if<T>()) matching.push_back(*typed);
    }
    return matching;
  }

  std::shared_ptr<TestBackend> backend = std::make_shared<TestBackend>();
  Context context = test_context();
  AppBuilder builder;
  std::optional<App> app;
  std::vector<RunEvent> run_events;

 private:
  std::weak_ptr<detail::AppCore> core;
  bool exited_ = false;
};

}  // namespace framework::backend_testing
