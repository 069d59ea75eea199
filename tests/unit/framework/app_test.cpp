/*
 * Exercises App through AppFixture, whose builder gathers registrations until start builds the App
 * on the test backend, so each test configures builder before start and then inspects app and
 * backend. It covers managed state, setup and run-event order, what build hands the backend,
 * plugin settings, main-thread posting and spawned tasks. The death tests run a failing path in a
 * child process and match its exit code and message.
 */
#include "framework/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "framework/app_builder.h"
#include "framework/runtime.h"
#include "backend_testing/app_fixture.h"

namespace framework {
namespace {

using backend_testing::AppFixture;

struct Counter {
  int value = 0;
};

class AppTest : public AppFixture {};

TEST_F(AppTest, ManagedStateKeepsTheFirstRegistrationOfAType) {
  // Both registrations come before build; the first, value 1, is the one expected to be kept.
  builder.manage(Counter{1});
  builder.manage(Counter{2});
  start();
  // After start a duplicate type is refused with false and leaves value 1, while a type not yet
  // managed is still accepted.
  EXPECT_FALSE(app->manage(Counter{3}));
  EXPECT_EQ(app->state<Counter>().value, 1);
  EXPECT_TRUE(app->manage(std::string("late")));
  EXPECT_EQ(app->state<std::string>(), "late");
  // try_state answers nullptr for an unmanaged type, where state<T> panics.
  EXPECT_EQ(app->try_state<double>(), nullptr);
}

TEST_F(AppTest, LookingUpUnregisteredStatePanicsNamingTheType) {
  start();
  try {
    static_cast<void>(app->state<Counter>());
    FAIL() << "the lookup returned";
  } catch (const support::PanicException& panic) {
    EXPECT_NE(std::string(panic.what()).find("Counter"), std::string::npos) << panic.what();
  }
}

TEST_F(AppTest, SetupRunsOnceBeforeReadyAndExitComesLast) {
  std::vector<std::string> order;
  builder.setup([&](App&) -> Result<void> {
    order.push_back("setup");
    return {};
  });
  // Only Ready and the exit events go into order, so the first check proves setup ran before
  // Ready.
  start([&](const App&, const RunEvent& event) {
    if (event.is<RunEvent::Ready>()) order.push_back("ready");
    if (event.is<RunEvent::ExitRequested>()) order.push_back("exit requested");
    if (event.is<RunEvent::Exit>()) order.push_back("exit");
  });
  // Reopen is checked through events_of_type, since order does not record it.
  backend->inject_reopen(false);
  exit_app(3);
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "ready", "exit requested", "exit"}));
  ASSERT_EQ(events_of_type<RunEvent::Reopen>().size(), 1u);
  EXPECT_FALSE(events_of_type<RunEvent::Reopen>()[0].has_visible_windows);
  EXPECT_EQ(events_of_type<RunEvent::ExitRequested>()[0].code, 3);
}

TEST_F(AppTest, BuildInstallsTheDefaultMenuAndNamesTheSchemes) {
  builder.register_asynchronous_uri_scheme_protocol("quelmor-start", [](auto&&...) {});
  start();
  ASSERT_TRUE(app->menu().has_value());
  EXPECT_EQ(backend->app_menu(), app->menu()->menu_id());
  EXPECT_EQ(backend->config().uri_schemes, std::vector<std::string>{"quelmor-start"});
  // Each build generates the bridge key it hands the backend, expected to be 64 characters long.
  EXPECT_EQ(backend->config().bridge_key.size(), 64u);
  EXPECT_EQ(app->package_info().version, support::parse_version("0.1.4").value());
}

TEST_F(AppTest, BridgeKeysDifferBetweenBuilders) {
  start();
  // A second App built from the same context on its own backend must still get a different key.
  auto other_backend = std::make_shared<backend_testing::TestBackend>();
  auto other = AppBuilder().build(backend_testing::test_context(), other_backend);
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other_backend->config().bridge_key, backend->config().bridge_key);
  other_backend->exit();
}

// Stores the settings it receives through seen_, then fails initialize with ErrorKind::plugin when
// refuse_ is set.
class SettingsProbe final : public Plugin {
 public:
  SettingsProbe(std::string name, nlohmann::json* seen, bool refuse)
      : name_(std::move(name)), seen_(seen), refuse_(refuse) {}
  std::string_view name() const override { return name_; }
  Result<void> initialize(const App&, const nlohmann::json& settings,
                          const PluginServices&) override {
    *seen_ = settings;
    if (refuse_) return fail(ErrorKind::plugin, "probe refused");
    return {};
  }

 private:
  std::string name_;
  nlohmann::json* seen_;
  bool refuse_;
};

TEST_F(AppTest, PluginsGetTheirSettingsAndAFailingOneFailsTheBuild) {
  nlohmann::json updater_seen;
  // Starts as a string, so being null afterwards shows that probe's initialize ran and was handed
  // null settings.
  nlohmann::json other_seen = "untouched";
  builder.plugin(std::make_unique<SettingsProbe>("updater", &updater_seen, false));
  builder.plugin(std::make_unique<SettingsProbe>("probe", &other_seen, true));
  auto built = std::move(builder).build(context, backend);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().message(), "probe refused");
  // updater was initialized with its settings from the fixture's context although the build
  // failed.
  EXPECT_EQ(updater_seen["pubkey"], "test-public-key");
  EXPECT_TRUE(other_seen.is_null());
}

TEST_F(AppTest, RunOnMainThreadRunsAtOnceThereAndInPostingOrderFromWorkers) {
  start();
  std::vector<int> ran;
  // On the main thread the closure runs before run_on_main_thread returns.
  ASSERT_TRUE(app->run_on_main_thread([&] { ran.push_back(0); }));
  EXPECT_EQ(ran, std::vector<int>{0});

  std::atomic<bool> posted = false;
  std::jthread worker([&] {
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(app->run_on_main_thread([&, i] { ran.push_back(i); }));
    posted = true;
  });
  // A worker's closures are queued; the wait covers posting and all three runs, and they must run
  // in posting order.
  wait_until([&] { return posted && ran.size() == 4; });
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(AppTest, RunOnMainThreadFailsOnceTheLoopHasEnded) {
  start();
  exit_app();
  std::jthread worker([&] {
    auto posted = app->run_on_main_thread([] {});
    ASSERT_FALSE(posted.has_value());
    EXPECT_EQ(posted.error().kind(), ErrorKind::event_loop_closed);
  });
}

TEST_F(AppTest, RestartEndsTheCallingTaskWithoutReturning) {
  start();
  std::atomic<bool> returned = false;
  auto task = runtime::spawn([&] {
    app->restart();
    returned = true;
  });
  // Waited for first, because joining an unfinished task on the main thread panics.
  wait_until([&] { return task.is_finished(); });
  const auto result = task.join();
  EXPECT_TRUE(backend->restart_requested());
  // restart ends the closure, so returned stays false and join yields an error.
  EXPECT_FALSE(returned);
  EXPECT_FALSE(result.has_value());
}

TEST_F(AppTest, JoiningAnUnfinishedTaskOnTheMainThreadPanicsInsteadOfWaiting) {
  start();
  std::atomic<bool> release = false;
  auto task = runtime::spawn([&] {
    while (!release) std::this_thread::yield();
    return 5;
  });
  EXPECT_THROW(static_cast<void>(task.join()), support::PanicException);
  release = true;
  // A finished task's result is taken at once, also here; elsewhere join waits as it always did.
  wait_until([&] { return task.is_finished(); });
  EXPECT_EQ(task.join(), 5);
  std::atomic<bool> second_release = false;
  auto waited = runtime::spawn([&] {
    while (!second_release) std::this_thread::yield();
    return 6;
  });
  std::optional<Result<int>> joined;
  // Off the main thread join blocks until the task finishes; worker is joined before joined is
  // read.
  std::jthread worker([&] { joined = waited.join(); });
  second_release = true;
  worker.join();
  EXPECT_EQ(joined, 6);
}

using AppDeathTest = AppFixture;

TEST_F(AppDeathTest, AFailingSetupHookStopsTheProgramWithItsError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  builder.setup([](App&) -> Result<void> { return fail(ErrorKind::backend, "no main window"); });
  EXPECT_EXIT(start(), ::testing::ExitedWithCode(101), "no main window");
}

TEST_F(AppDeathTest, APluginWithAReservedNameStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  nlohmann::json seen;
  // The reserved name is caught inside plugin itself, before any build.
  EXPECT_EXIT(builder.plugin(std::make_unique<SettingsProbe>("window", &seen, false)),
              ::testing::ExitedWithCode(101), "reserved");
}

}  // namespace
}  // namespace framework
