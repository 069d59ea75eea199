// The window chrome of app windows on backend_testing: what the window factory attaches (the
// frame view, the hidden zoom control, the chrome script, the re-sync listener), which window
// events re-sync, the order of a sync and its failures.

#include "macos_chrome/window_chrome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backend_testing/app_fixture.h"
#include "backend_testing/captured_log.h"
#include "main/page_scripts.h"
#include "main/window_factory.h"
#include "support/log.h"

namespace quelmor_desktop::macos_chrome {
namespace {

namespace native = framework::native;
using framework::WindowEvent;
using framework::backend_testing::Call;
using framework::backend_testing::captured_log;
using framework::backend_testing::CapturedLog;
using framework::backend_testing::Op;

constexpr std::string_view HOSTED = "https://app.quelmor.example/";

std::vector<CapturedLog::Entry> errors(std::initializer_list<std::string> texts) {
  std::vector<CapturedLog::Entry> out;
  for (const std::string& text : texts) {
    out.push_back({support::log::Level::error, std::string(LOG_TARGET), text});
  }
  return out;
}

class WindowChrome : public framework::backend_testing::AppFixture {
 protected:
  void SetUp() override {
    start();
    open("main");
    captured_log().take();
  }

  framework::WebviewWindow open(const std::string& label) {
    auto window = create_app_window(*app, label, support::Url::parse(HOSTED).value());
    EXPECT_TRUE(window) << (window ? "" : window.error().message());
    return *window;
  }

  framework::WebviewWindow main_window() const { return *app->get_webview_window("main"); }
  const native::WebviewObjects& objects(std::string_view label = "main") {
    return *backend->window(label)->native;
  }
  native::View zoom_button(std::string_view label = "main") {
    return *objects(label).window.standard_button(native::WindowButton::zoom);
  }
  bool zoom_hidden(std::string_view label = "main") {
    return backend->native_views().view(zoom_button(label)).hidden;
  }
  native::Rect webview_frame(std::string_view label = "main") {
    return backend->native_views().view(objects(label).webview).frame;
  }
  std::vector<Op> sync_ops() const {
    std::vector<Op> ops;
    for (const Call& call : backend->calls()) {
      if (call.op == Op::is_fullscreen || call.op == Op::native_webview || call.op == Op::eval) {
        ops.push_back(call.op);
      }
    }
    return ops;
  }
};

TEST_F(WindowChrome, TheFactoryInstallsTheFrameHidesZoomAndAddsTheChromeScriptLast) {
  const auto& views = backend->native_views();
  const native::View content = *objects().webview.superview();
  const auto subviews = backend->native_views().subviews(content);
  ASSERT_EQ(subviews.size(), 2u);
  EXPECT_EQ(views.class_name(subviews[0]), "quelmor_desktop::macos_frame::QuelmorWindowFrame0.1.4");
  EXPECT_EQ(subviews[1], objects().webview);
  EXPECT_EQ(webview_frame(), (native::Rect{{0, 6}, {1434, 948}}));
  EXPECT_TRUE(zoom_hidden());
  EXPECT_FALSE(views.view(*objects().window.standard_button(native::WindowButton::close)).hidden);

  const auto& scripts = backend->window("main")->definition.main_frame_scripts;
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[2], macos_chrome_script());
  EXPECT_TRUE(scripts[2].starts_with(
      "(function installMacosChrome({ origins, controlsWidth, controlsHeight }) {"));
  EXPECT_TRUE(scripts[2].ends_with(
      "}\n)({\"controlsHeight\":35.0,\"controlsWidth\":56.0,\"origins\":[\"https://"
      "app.quelmor.example\",\"quelmor-start://localhost\"]});"));
}

TEST_F(WindowChrome, ResizesFullScreenChangesAndGainsOfFocusResyncAndEveryOtherEventDoesNothing) {
  struct EventCase {
    const char* name;
    WindowEvent event;
    bool resyncs;
  };
  const EventCase cases[] = {
      {"resized", {WindowEvent::Resized{{1, 1}}}, true},
      {"focused", {WindowEvent::Focused{true}}, true},
      {"full screen entered", {WindowEvent::FullscreenChanged{true}}, true},
      {"full screen left", {WindowEvent::FullscreenChanged{false}}, true},
      {"unfocused", {WindowEvent::Focused{false}}, false},
      {"moved", {WindowEvent::Moved{{5, 5}}}, false},
      {"close requested", {WindowEvent::CloseRequested{}}, false},
      {"scale factor", {WindowEvent::ScaleFactorChanged{2, {2, 2}}}, false},
      {"theme", {WindowEvent::ThemeChanged{framework::Theme::dark}}, false},
      {"drag and drop", {WindowEvent::DragDrop{}}, false},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    zoom_button().set_hidden(false);
    backend->clear_calls();
    backend->inject_window_event("main", c.event);
    backend->pump();
    EXPECT_EQ(zoom_hidden(), c.resyncs);
    EXPECT_EQ(sync_ops().size(), c.resyncs ? 4u : 0u) << "controls, then the three sync steps";
  }
  EXPECT_TRUE(captured_log().take().empty());
}

TEST_F(WindowChrome, ASyncLaysOutForTheFullScreenStateThenTellsThePage) {
  backend->window("main")->fullscreen = true;
  backend->clear_calls();
  sync_window_chrome(main_window());
  EXPECT_EQ(sync_ops(), (std::vector<Op>{Op::is_fullscreen, Op::native_webview, Op::eval}));
  EXPECT_EQ(webview_frame(), (native::Rect{{0, 0}, {1440, 960}}));
  EXPECT_EQ(backend->calls(Op::eval).back().detail,
            "window.dispatchEvent(new CustomEvent('quelmor:native-fullscreen', {detail: true}));");

  backend->window("main")->fullscreen = false;
  backend->clear_calls();
  backend->inject_window_event("main", {WindowEvent::Resized{{1440, 960}}});
  EXPECT_EQ(webview_frame(), (native::Rect{{0, 6}, {1434, 948}}));
  EXPECT_EQ(backend->calls(Op::eval).back().detail,
            "window.dispatchEvent(new CustomEvent('quelmor:native-fullscreen', {detail: false}));");
}

TEST_F(WindowChrome, TheFirstFailingSyncStepEndsTheSyncWithItsError) {
  struct FailureCase {
    Op op;
    std::vector<Op> reached;
  };
  const FailureCase cases[] = {
      {Op::is_fullscreen, {Op::is_fullscreen}},
      {Op::native_webview, {Op::is_fullscreen, Op::native_webview}},
      {Op::eval, {Op::is_fullscreen, Op::native_webview, Op::eval}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(framework::backend_testing::op_name(c.op));
    backend->fail(c.op, "event loop gone");
    backend->clear_calls();
    sync_window_chrome(main_window());
    EXPECT_EQ(sync_ops(), c.reached);
    EXPECT_EQ(captured_log().take(), errors({"window_chrome_sync_failed: event loop gone"}));
  }
}

TEST_F(WindowChrome, FinishedPageLoadsResyncAndStartedOnesDoNot) {
  backend->clear_calls();
  backend->inject_page_load("main", framework::PageLoadEvent::started, HOSTED);
  EXPECT_TRUE(sync_ops().empty());
  backend->window("main")->fullscreen = true;
  backend->inject_page_load("main", framework::PageLoadEvent::finished, HOSTED);
  EXPECT_EQ(sync_ops(), (std::vector<Op>{Op::is_fullscreen, Op::native_webview, Op::eval}));
  EXPECT_EQ(webview_frame(), (native::Rect{{0, 0}, {1440, 960}}));
}

TEST_F(WindowChrome, ControlsThatCannotBeReachedAreLoggedAndLeftAlone) {
  zoom_button().set_hidden(false);
  backend->fail(Op::native_webview, "native handle gone");
  update_window_controls(main_window());
  EXPECT_EQ(captured_log().take(), errors({"window_controls_update_failed: native handle gone"}));
  EXPECT_FALSE(zoom_hidden());

  // A window without a zoom control: nothing to hide, nothing to report.
  backend->native_views().remove_button(objects().window, native::WindowButton::zoom);
  update_window_controls(main_window());
  EXPECT_TRUE(captured_log().take().empty());
}

TEST_F(WindowChrome, ADispatchThatCannotReachTheMainThreadIsLogged) {
  backend->fail(Op::post, "event loop gone");
  std::thread worker([window = main_window()] { dispatch_window_controls(window); });
  worker.join();
  EXPECT_EQ(captured_log().take(), errors({"window_controls_dispatch_failed"}));
}

TEST_F(WindowChrome, AWindowBuiltOffTheMainThreadGetsItsFrameAndControlsThere) {
  std::atomic<bool> built = false;
  std::thread worker([&] {
    open("window-1");
    built = true;
  });
  wait_until([&] { return built.load(); });
  worker.join();
  backend->pump();
  EXPECT_EQ(backend->native_views().subviews(*objects("window-1").webview.superview()).size(), 2u);
  EXPECT_EQ(webview_frame("window-1"), (native::Rect{{0, 6}, {1434, 948}}));
  EXPECT_TRUE(zoom_hidden("window-1"));
}

TEST_F(WindowChrome, AWindowWhoseWebViewCannotBeReachedIsReturnedAsAnErrorAndStaysOpen) {
  backend->fail(Op::native_webview, "no native web view", {.target = "window-2"});
  auto window = create_app_window(*app, "window-2", support::Url::parse(HOSTED).value());
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().message(), "no native web view");
  ASSERT_NE(backend->window("window-2"), nullptr);
  EXPECT_FALSE(backend->window("window-2")->destroyed);
  EXPECT_FALSE(zoom_hidden("window-2"));
  // No chrome listener: a resize syncs nothing.
  backend->clear_calls();
  backend->inject_window_event("window-2", {WindowEvent::Resized{{1, 1}}});
  backend->pump();
  EXPECT_TRUE(sync_ops().empty());
}

}  // namespace
}  // namespace quelmor_desktop::macos_chrome
