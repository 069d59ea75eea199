#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backend_testing/app_fixture.h"
#include "framework/plugins/dialog.h"
#include "framework/plugins/opener.h"
#include "framework/plugins/updater.h"
#include "framework/plugins/window_state.h"
#include "framework/runtime.h"
#include "framework/webview_window_builder.h"

namespace framework {
namespace {

using namespace std::chrono_literals;
using backend_testing::AppFixture;
using backend_testing::Call;
using backend_testing::Op;
namespace dialog = plugins::dialog;
namespace opener = plugins::opener;
namespace updater = plugins::updater;
namespace window_state = plugins::window_state;

class PluginTest : public AppFixture {
 protected:
  void SetUp() override {
    builder.plugin(opener::init());
    builder.plugin(dialog::init());
    builder.plugin(updater::init());
    builder.plugin(window_state::Builder()
                       .with_filter([](std::string_view label) {
                         return !label.starts_with("external-popup-");
                       })
                       .build());
  }
};

TEST_F(PluginTest, TheOpenerHandsOverSerialisedUrlsAndReportsFailures) {
  start();
  const auto& open = opener::opener(*app);
  std::vector<Result<void>> answers;
  const auto keep = [&](Result<void> opened) { answers.push_back(std::move(opened)); };
  EXPECT_TRUE(open.open_url(*app, "HTTPS://Example.test/a b", keep));
  backend->fail(Op::open_url, "xdg-open exited with status 3");
  EXPECT_TRUE(open.open_url(*app, "mailto:someone@example.test", keep));
  ASSERT_EQ(answers.size(), 2U);
  EXPECT_TRUE(answers[0]);
  EXPECT_EQ(answers[1].error().message(), "xdg-open exited with status 3");
  EXPECT_EQ(open.open_url(*app, "not a url", keep).error().kind(), ErrorKind::invalid_argument);
  EXPECT_EQ(answers.size(), 2U);
  // From a worker the open goes to the main thread, and the worker may wait for its answer.
  std::optional<Result<void>> waited;
  std::atomic<bool> finished = false;
  std::jthread worker([&] {
    waited = open.blocking_open_url(*app, "https://example.test/w");
    finished = true;
  });
  ASSERT_TRUE(backend->pump_until([&] { return finished.load(); }));
  worker.join();
  EXPECT_TRUE(*waited);
  EXPECT_EQ(backend->calls(Op::open_url),
            (std::vector<Call>{{Op::open_url, "", "https://example.test/a%20b"},
                               {Op::open_url, "", "mailto:someone@example.test"},
                               {Op::open_url, "", "https://example.test/w"}}));
}

// The queue's own rules are launch_queue_test's; here, that the plugin's opens go through it
// and that a window's destruction, also one that came before its open was queued, reaches it.
TEST_F(PluginTest, TheOpenerQueuesAWindowsUrlsAndForgetsThemWithTheWindow) {
  start();
  const auto blank = support::Url::parse("about:blank").value();
  const auto main = WebviewWindowBuilder(*app, "main", WebviewUrl::external(blank)).build();
  const auto other = WebviewWindowBuilder(*app, "window-1", WebviewUrl::external(blank)).build();
  ASSERT_TRUE(main && other);
  backend->launcher().hold(true);
  const auto& open = opener::opener(*app);
  std::vector<std::string> answers;
  const auto keep = [&](std::string url) {
    return [&answers, url](Result<void> opened) {
      answers.push_back(url + ": " +
                        std::string(opened ? "opened" : kind_name(opened.error().kind())));
    };
  };
  for (int i = 0; i < 21; ++i) {
    const std::string url = fmt::format("https://example.test/{}", i);
    EXPECT_TRUE(open.open_url_for(*app, *main, url, keep(url)));
  }
  EXPECT_TRUE(open.open_url(*app, "https://example.test/app", keep("app")));
  EXPECT_EQ(backend->launcher().running(), 4u);
  EXPECT_EQ(answers, std::vector<std::string>{"https://example.test/20: limit_reached"});

  // From a worker the open is queued on the main thread, where window-1 is gone by then.
  std::jthread([&] {
    EXPECT_TRUE(open.open_url_for(*app, *other, "https://example.test/late", keep("late")));
  }).join();
  ASSERT_TRUE(other->destroy());
  ASSERT_TRUE(main->destroy());
  backend->pump();
  while (backend->launcher().finish()) {
  }
  std::vector<std::string> expected = {"https://example.test/20: limit_reached"};
  for (int i = 4; i < 20; ++i) {
    expected.push_back(fmt::format("https://example.test/{}: window_not_found", i));
  }
  expected.push_back("late: window_not_found");
  for (int i = 0; i < 4; ++i) expected.push_back(fmt::format("https://example.test/{}: opened", i));
  expected.push_back("app: opened");
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(backend->calls(Op::open_url).size(), 5u);
}

TEST_F(PluginTest, AShownDialogIsPostedAndAnsweredOnTheMainThread) {
  start();
  std::optional<bool> answer;
  std::jthread worker([&] {
    EXPECT_TRUE(dialog::message(*app, "quelmor 0.1.4 is up to date.")
                    .title("quelmor updates")
                    .kind(dialog::MessageDialogKind::info)
                    .show([&](bool accepted) { answer = accepted; }));
  });
  worker.join();
  EXPECT_EQ(backend->dialogs().pending(), 0u);  // not before the main thread ran
  wait_until([&] { return backend->dialogs().pending() == 1; });
  EXPECT_EQ(backend->dialogs().pending_options().title, "quelmor updates");
  EXPECT_TRUE(backend->dialogs().answer(true));
  EXPECT_EQ(answer, true);
}

TEST_F(PluginTest, ABlockingDialogIsTrueOnlyForAccept) {
  start();
  for (const bool accept : {true, false}) {
    std::atomic<int> result = -1;
    std::jthread worker([&] {
      result = dialog::message(*app, "quelmor 0.2.0 is available.")
                   .buttons(dialog::MessageDialogButtons::ok_cancel_custom("Update and restart",
                                                                           "Later"))
                   .blocking_show();
    });
    wait_until([&] { return backend->dialogs().pending() == 1; });
    EXPECT_EQ(backend->dialogs().pending_options().buttons.labels()->accept, "Update and restart");
    EXPECT_EQ(result, -1);
    backend->dialogs().answer(accept);
    worker.join();
    EXPECT_EQ(result, accept ? 1 : 0);
  }
}

TEST_F(PluginTest, ABlockingDialogThatCannotBeShownPanicsItsThread) {
  start();
  backend->fail(Op::show_dialog);
  auto shown = runtime::spawn_blocking([&] { return dialog::message(*app, "x").blocking_show(); });
  wait_until([&] { return shown.is_finished(); });
  const auto result = shown.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ErrorKind::task_panicked);
}

updater::Release release(std::string_view version) {
  return {support::parse_version(version).value(), "https://releases.example.test/q.tar.gz", "sig",
          nullptr};
}

// Runs `task` on the shared runtime and pumps the main thread until it has finished.
template <typename T>
Result<T> await_on_runtime(AppFixture& fixture, std::function<Task<T>()> task,
                           backend_testing::TestBackend& backend) {
  auto handle = runtime::spawn(std::move(task));
  backend.pump_until([&] { return handle.is_finished(); });
  static_cast<void>(fixture);
  return handle.join();
}

TEST_F(PluginTest, TheUpdaterFindsOnlyNewerReleasesWithinItsTimeLimit) {
  start();
  auto built = updater::builder(*app).timeout(15s).build();
  ASSERT_TRUE(built.has_value());
  const updater::Updater checker = *built;
  const auto check = [checker]() -> Task<std::optional<std::string>> {
    auto checking = checker.check();
    auto found = co_await std::move(checking);
    if (!found) co_return "error: " + found.error().message();
    co_return *found ? std::optional<std::string>((*found)->version()) : std::nullopt;
  };
  backend->updates().set_release(release("0.1.4"));
  EXPECT_EQ(await_on_runtime<std::optional<std::string>>(*this, check, *backend), std::nullopt);
  backend->updates().set_release(release("0.2.0"));
  EXPECT_EQ(await_on_runtime<std::optional<std::string>>(*this, check, *backend), "0.2.0");
  backend->fail(Op::latest_release, "connection refused");
  EXPECT_EQ(await_on_runtime<std::optional<std::string>>(*this, check, *backend),
            "error: connection refused");
  EXPECT_EQ(backend->calls(Op::latest_release)[0],
            (Call{Op::latest_release, "linux-x86_64", "timeout=15000ms"}));
}

TEST_F(PluginTest, WithoutAnUpdateClientTheAppRunsAndChecksFail) {
  backend->remove_update_client();
  start();
  const updater::Updater checker = *updater::builder(*app).build();
  const auto check = [checker]() -> Task<std::string> {
    auto checking = checker.check();
    auto found = co_await std::move(checking);
    co_return found ? "no error" : found.error().message();
  };
  EXPECT_EQ(await_on_runtime<std::string>(*this, check, *backend),
            "updates are not available on this platform");
}

TEST_F(PluginTest, TheUpdaterNeedsAnEndpoint) {
  context.plugin_settings["updater"].erase("endpoints");
  start();
  EXPECT_EQ(updater::builder(*app).build().error().kind(), ErrorKind::plugin);
}

TEST_F(PluginTest, ADownloadReportsEachPieceThenEndsAndInstalls) {
  start();
  backend->updates().set_release(release("0.2.0"));
  backend->updates().set_download({40, 40, 300}, 1000);
  const updater::Updater checker = *updater::builder(*app).build();
  std::vector<std::string> progress;
  const auto flow = [&, checker]() -> Task<std::size_t> {
    auto checking = checker.check();
    auto found = co_await std::move(checking);
    updater::Update update = **found;
    update.download_timeout(300s);
    auto downloading = update.download(
        [&](std::size_t length, std::optional<std::uint64_t> total) {
          progress.push_back(fmt::format("{}/{}", length, total.value_or(0)));
        },
        [&] { progress.push_back("end"); });
    auto bytes = co_await std::move(downloading);
    EXPECT_TRUE(update.install(*bytes));
    co_return bytes->size();
  };
  EXPECT_EQ(await_on_runtime<std::size_t>(*this, flow, *backend), 380u);
  EXPECT_EQ(progress, (std::vector<std::string>{"40/1000", "40/1000", "300/1000", "end"}));
  EXPECT_EQ(backend->calls(Op::download)[0], (Call{Op::download, "0.2.0", "timeout=300000ms"}));
  EXPECT_EQ(backend->calls(Op::install)[0], (Call{Op::install, "0.2.0", "380"}));
}

TEST_F(PluginTest, WindowStateFollowsTheFilterAndSavesOnChanges) {
  start();
  const auto blank = support::Url::parse("about:blank").value();
  ASSERT_TRUE(WebviewWindowBuilder(*app, "main", WebviewUrl::external(blank)).build());
  ASSERT_TRUE(
      WebviewWindowBuilder(*app, "external-popup-main-1", WebviewUrl::external(blank)).build());
  backend->inject_window_event("main", {WindowEvent::Focused{true}});
  backend->inject_window_event("main", {WindowEvent::Resized{{1000, 700}}});
  backend->inject_window_event("external-popup-main-1", {WindowEvent::Moved{{5, 5}}});
  backend->fail(Op::save_window_state);
  backend->inject_window_event("main", {WindowEvent::Moved{{1, 2}}});  // logged, not fatal
  exit_app();
  EXPECT_EQ(backend->calls(Op::restore_window_state),
            (std::vector<Call>{{Op::restore_window_state, "main", ".window-state.json"}}));
  EXPECT_EQ(backend->calls(Op::save_window_state).size(), 3u);  // resize, move, exit
  for (const auto& call : backend->calls(Op::save_window_state)) EXPECT_EQ(call.target, "main");
}

TEST_F(AppFixture, APluginsStateIsAFatalLookupWhenItWasNotRegistered) {
  start();
  EXPECT_THROW(static_cast<void>(dialog::message(*app, "x")), support::PanicException);
  EXPECT_THROW(static_cast<void>(updater::builder(*app)), support::PanicException);
}

}  // namespace
}  // namespace framework
