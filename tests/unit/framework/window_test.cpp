/*
 * Drives the webview window layer against the backend_testing fake. The fake records each backend
 * call, injects platform events, navigations and popup requests, and can fail named operations.
 * The cases cover label uniqueness (including concurrent builds), registry snapshots, and how
 * builder options reach the window definition. They also cover the popup, navigation and page-load
 * hooks, and the order in which listeners and the run handler see events. Further cases cover
 * destroy versus a platform close request, worker calls marshalled to the main thread, injected
 * failures, and the native view class registry. Each fixture test calls start() before touching
 * the app.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backend_testing/app_fixture.h"
#include "framework/webview_window.h"
#include "framework/webview_window_builder.h"

namespace framework {
namespace {

using backend_testing::AppFixture;
using backend_testing::Op;

// Unwraps with value(), so it is only fed texts that parse.
support::Url url(std::string_view text) {
  return support::Url::parse(text).value();
}

class WindowTest : public AppFixture {
 protected:
  // Every window it opens points at the same external URL; only the label varies, which is all the
  // label tests need.
  WebviewWindow open(std::string label) {
    auto window = WebviewWindowBuilder(*app, std::move(label),
                                       WebviewUrl::external(url("https://app.example.test/")))
                      .build();
    // A failed build is reported as a test failure here so callers stay one-liners.
    EXPECT_TRUE(window.has_value());
    return *window;
  }
};

TEST_F(WindowTest, ALabelInUseIsRefusedUntilItsWindowIsDestroyed) {
  start();
  const WebviewWindow first = open("main");
  const auto again =
      WebviewWindowBuilder(*app, "main", WebviewUrl::external(url("https://other.example.test/")))
          .build();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind(), ErrorKind::label_in_use);
  // A single backend call in total shows the duplicate was refused before the backend was asked to
  // create anything.
  EXPECT_EQ(backend->calls(Op::create_window).size(), 1u);

  ASSERT_TRUE(first.destroy());
  const WebviewWindow second = open("main");
  // The new window reuses the label but is a different window, and the registry now resolves the
  // label to it.
  EXPECT_FALSE(first == second);
  EXPECT_EQ(app->get_webview_window("main"), second);
}

TEST_F(WindowTest, ConcurrentBuildsOfOneLabelFromWorkersYieldOneWindow) {
  start();
  std::atomic<int> built = 0;
  std::atomic<int> refused = 0;
  std::vector<std::jthread> workers;
  for (int i = 0; i < 4; ++i) {
    // All four threads build the same label with no coordination between them, so the race is
    // decided inside build.
    workers.emplace_back([&] {
      auto window =
          WebviewWindowBuilder(*app, "window-1", WebviewUrl::external(url("https://a.test/")))
              .build();
      if (window) ++built;
      // Only label_in_use refusals are counted, so built + refused reaches 4 only if every losing
      // build failed for that reason.
      if (!window && window.error().kind() == ErrorKind::label_in_use) ++refused;
    });
  }
  wait_until([&] { return built + refused == 4; });
  EXPECT_EQ(built, 1);
  // The backend holds just the one label, so the losing builds never reached it.
  EXPECT_EQ(backend->window_labels(), std::vector<std::string>{"window-1"});
}

TEST_F(WindowTest, TheRegistryHandsOutSnapshots) {
  start();
  open("main");
  open("window-1");
  // Taken before the destroy below: the snapshot keeps both entries while the live registry drops
  // to one.
  const auto snapshot = app->webview_windows();
  ASSERT_TRUE(app->get_webview_window("window-1")->destroy());
  EXPECT_EQ(snapshot.size(), 2u);
  EXPECT_TRUE(snapshot.contains("window-1"));
  EXPECT_EQ(app->webview_windows().size(), 1u);
  EXPECT_FALSE(app->get_webview_window("window-1").has_value());
  // A label that was never used gives an empty result, the same as a destroyed one.
  EXPECT_FALSE(app->get_webview_window("absent").has_value());
}

TEST_F(WindowTest, BuilderOptionsAndScriptsReachTheBackendInOrder) {
  start();
  auto window =
      WebviewWindowBuilder(*app, "main", WebviewUrl::custom(url("quelmor-start://localhost/?to=x")))
          .title("quelmor")
          .inner_size(1440, 960)
          .min_inner_size(900, 640)
          .devtools(true)
          .disable_drag_drop_handler()
          .initialization_script_for_main_frame("diagnostics()")
          .initialization_script_for_main_frame("findBar()")
          .title_bar_style(TitleBarStyle::overlay)
          .hidden_title(true)
          .traffic_light_position({10, 25})
          .initialization_script_for_main_frame("chrome()")
          .build();
  ASSERT_TRUE(window.has_value());
  const auto& definition = backend->window("main")->definition;
  // The custom-scheme URL keeps its exact text and its custom kind through the build.
  EXPECT_EQ(definition.url.url().href(), "quelmor-start://localhost/?to=x");
  EXPECT_EQ(definition.url.kind(), WebviewUrl::Kind::custom);
  EXPECT_EQ(definition.options.title, "quelmor");
  EXPECT_EQ(definition.options.inner_size, (LogicalSize{1440, 960}));
  EXPECT_EQ(definition.options.min_inner_size, (LogicalSize{900, 640}));
  EXPECT_TRUE(definition.options.devtools);
  EXPECT_FALSE(definition.options.drag_drop_handler);
  EXPECT_EQ(definition.options.title_bar_style, TitleBarStyle::overlay);
  EXPECT_TRUE(definition.options.hidden_title);
  EXPECT_EQ(definition.options.traffic_light_position, (LogicalPosition{10, 25}));
  // The three scripts were added with other options between them, yet they arrive as one list in
  // call order.
  EXPECT_EQ(definition.main_frame_scripts,
            (std::vector<std::string>{"diagnostics()", "findBar()", "chrome()"}));
}

TEST_F(WindowTest, APopupBuiltFromTheRequestIsTheAnswerAndSharesTheOpener) {
  start();
  auto opener =
      WebviewWindowBuilder(*app, "main", WebviewUrl::external(url("https://a.test/")))
          .on_new_window([this](const support::Url& requested, const NewWindowFeatures& features) {
            // Only about:blank requests are answered with a window; any other URL is denied, which
            // the backend reports as nullopt.
            if (requested.href() != "about:blank") return NewWindowResponse::deny();
            // The popup is built from inside the request handler, and window_features carries the
            // size and position the page asked for.
            auto popup =
                WebviewWindowBuilder(*app, "external-popup-main-1", WebviewUrl::external(requested))
                    .window_features(features)
                    .title("Open in browser")
                    .visible(false)
                    .focused(false)
                    .build();
            // A failed popup build falls back to denying the request.
            return popup ? NewWindowResponse::create(*popup) : NewWindowResponse::deny();
          })
          .build();
  ASSERT_TRUE(opener.has_value());

  NewWindowFeatures features;
  features.size = LogicalSize{500, 600};
  features.position = LogicalPosition{20, 30};
  // A created popup is reported back as the label of the window built for it.
  EXPECT_EQ(backend->inject_new_window_request("main", "about:blank", features),
            "external-popup-main-1");
  EXPECT_EQ(backend->inject_new_window_request("main", "https://b.test/", {}), std::nullopt);

  const auto& popup = *backend->window("external-popup-main-1");
  // The popup's definition names the opener's id, and the requested 500x600 size and 20,30
  // position land in inner_size and position.
  EXPECT_EQ(popup.definition.options.opener, opener->id());
  EXPECT_EQ(popup.definition.options.inner_size, (LogicalSize{500, 600}));
  EXPECT_EQ(popup.definition.options.position, (LogicalPosition{20, 30}));
  EXPECT_FALSE(popup.visible);
  EXPECT_FALSE(popup.focused);
}

TEST_F(WindowTest, NavigationAndPageLoadHooksSeeParsedUrls) {
  start();
  std::vector<std::string> loads;
  // The navigation hook accepts https only; its answer decides whether the backend lets the
  // navigation go ahead.
  auto window =
      WebviewWindowBuilder(*app, "main", WebviewUrl::external(url("https://a.test/")))
          .on_navigation([](const support::Url& to) { return to.scheme() == "https"; })
          .on_page_load([&](const WebviewWindow& loaded, const PageLoadPayload& load) {
            loads.push_back(fmt::format(
                "{} {} {}", loaded.label(),
                load.event == PageLoadEvent::started ? "started" : "finished", load.url.href()));
          })
          .build();
  ASSERT_TRUE(window.has_value());
  open("plain");

  EXPECT_TRUE(backend->inject_navigation("main", "https://a.test/next"));
  // mailto parses but fails the https test, and "not a url" is refused as well.
  EXPECT_FALSE(backend->inject_navigation("main", "mailto:someone@a.test"));
  EXPECT_FALSE(backend->inject_navigation("main", "not a url"));
  EXPECT_TRUE(backend->inject_navigation("plain", "file:///etc/passwd"));  // no hook: engine's way

  // Only main has a page-load hook; each load is written as label, event and href, giving the two
  // expected lines.
  backend->inject_page_load("main", PageLoadEvent::started, "https://a.test/next");
  backend->inject_page_load("main", PageLoadEvent::finished, "https://a.test/next");
  EXPECT_EQ(loads, (std::vector<std::string>{"main started https://a.test/next",
                                             "main finished https://a.test/next"}));
}

TEST_F(WindowTest, ListenersRunInOrderBeforeTheRunHandlerForEachEvent) {
  std::vector<std::string> seen;
  start([&](const App&, const RunEvent& event) {
    if (const auto* window = event.get_if<RunEvent::WindowEvent>()) {
      // Records the variant index of each window event as the run handler sees it.
      seen.push_back("run:" + window->label + ":" + std::to_string(window->event.value.index()));
    }
  });
  const WebviewWindow window = open("main");
  window.on_window_event([&](const WindowEvent& event) {
    seen.push_back("first:" + std::to_string(event.value.index()));
  });
  window.on_window_event([&](const WindowEvent& event) {
    seen.push_back("second:" + std::to_string(event.value.index()));
  });
  // Resized has variant index 0 and Focused index 4, as the expected list shows. For each event,
  // both listeners run in registration order before the run handler.
  backend->inject_window_event("main", {WindowEvent::Resized{{800, 600}}});
  backend->inject_window_event("main", {WindowEvent::Focused{true}});
  EXPECT_EQ(seen, (std::vector<std::string>{"first:0", "second:0", "run:main:0", "first:4",
                                            "second:4", "run:main:4"}));
}

TEST_F(WindowTest, DestroyClosesAtOnceWithoutACloseRequest) {
  start();
  const WebviewWindow window = open("main");
  std::vector<std::size_t> events;
  window.on_window_event([&](const WindowEvent& event) { events.push_back(event.value.index()); });
  // destroy skips the close request: the listener sees index 3 alone, with no CloseRequested index
  // 2 before it.
  ASSERT_TRUE(window.destroy());
  EXPECT_EQ(events, std::vector<std::size_t>{3});  // Destroyed only
  EXPECT_FALSE(app->get_webview_window("main").has_value());
  // The handle outlives its window; operations on it fail with window_not_found.
  const auto shown = window.show();
  ASSERT_FALSE(shown.has_value());
  EXPECT_EQ(shown.error().kind(), ErrorKind::window_not_found);
  // A second destroy is refused the same way.
  EXPECT_EQ(window.destroy().error().kind(), ErrorKind::window_not_found);
}

TEST_F(WindowTest, ACloseRequestFromThePlatformIsDeliveredThenTheWindowDestroyed) {
  start();
  const WebviewWindow window = open("main");
  std::vector<std::size_t> events;
  window.on_window_event([&](const WindowEvent& event) { events.push_back(event.value.index()); });
  // The platform's close request is delivered first (index 2) and, with nothing stopping it here,
  // followed by the destroy (index 3).
  backend->inject_window_event("main", {WindowEvent::CloseRequested{}});
  EXPECT_EQ(events, (std::vector<std::size_t>{2, 3}));
  EXPECT_TRUE(backend->window("main")->destroyed);
  EXPECT_TRUE(app->webview_windows().empty());
}

TEST_F(WindowTest, OperationsFromAWorkerWaitForTheMainThread) {
  start();
  const WebviewWindow window = open("main");
  // Sets the fake's state directly so the worker's answer can only come from the backend.
  backend->window("main")->fullscreen = true;
  std::atomic<bool> done = false;
  Result<bool> answer = false;
  std::jthread worker([&] {
    // The query blocks this worker until the main thread has run it.
    answer = window.is_fullscreen();
    done = true;
  });
  // This thread sleeps without serving queued work, so the worker must still be waiting; the
  // answer arrives once wait_until lets the queue run.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(done) << "the query returned before the main thread answered it";
  wait_until([&] { return done.load(); });
  EXPECT_EQ(answer, true);
}

TEST_F(WindowTest, AWorkerWaitingWhenTheLoopEndsGetsAnError) {
  start();
  const WebviewWindow window = open("main");
  Result<std::string> answer;
  // The worker's query is posted to the backend queue; the loop below waits until it is pending,
  // so exit drops it before it can run.
  std::jthread worker([&] { answer = window.url(); });
  while (backend->pending_tasks() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  backend->exit();  // drops the queued query unrun
  worker.join();
  ASSERT_FALSE(answer.has_value());
  // A query dropped unrun is reported to its waiting caller as event_loop_closed.
  EXPECT_EQ(answer.error().kind(), ErrorKind::event_loop_closed);
}

TEST_F(WindowTest, InjectedFailuresHitTheNamedOperationAndWindowOnly) {
  start();
  const WebviewWindow main = open("main");
  const WebviewWindow other = open("window-1");
  // Two failures are armed for show on main only; the next lines check that other windows and
  // other operations on main keep working.
  backend->fail(Op::show, "no display", {.target = "main", .times = 2});
  // The injected text is passed through unchanged as the error message.
  EXPECT_EQ(main.show().error().message(), "no display");
  EXPECT_TRUE(other.show().has_value());
  EXPECT_TRUE(main.set_focus().has_value());
  EXPECT_FALSE(main.show().has_value());
  EXPECT_TRUE(main.show().has_value());  // both injected failures are used up

  // With no options, the failure hits the next eval once, so the second eval succeeds.
  backend->fail(Op::eval);
  EXPECT_EQ(main.eval("history.back()").error().kind(), ErrorKind::backend);
  ASSERT_TRUE(main.eval("history.forward()"));
  const auto evals = backend->calls(Op::eval);
  // Both evals are recorded, the failed one included, each with its target label and script text.
  ASSERT_EQ(evals.size(), 2u);
  EXPECT_EQ(evals[1], (backend_testing::Call{Op::eval, "main", "history.forward()"}));
}

TEST_F(WindowTest, NativeWebviewRunsAtOnceOnMainAndIsPostedFromWorkers) {
  start();
  const WebviewWindow window = open("main");
  std::vector<std::string> ran;
  // On the main thread the closure runs at once, so ran has its entry before with_webview returns.
  ASSERT_TRUE(window.with_webview([&](const native::WebviewObjects& objects) {
    ran.push_back(objects.webview.superview() ? "main thread, in a superview" : "no superview");
  }));
  EXPECT_EQ(ran, std::vector<std::string>{"main thread, in a superview"});

  std::jthread worker([&] {
    EXPECT_TRUE(
        window.with_webview([&](const native::WebviewObjects&) { ran.push_back("posted"); }));
    // Native handles are only given out on the main thread; from a worker the request fails with
    // wrong_thread.
    EXPECT_EQ(window.native_window().error().kind(), ErrorKind::wrong_thread);
    // Once posting fails, with_webview reports event_loop_closed because the closure cannot be
    // handed to the main thread.
    backend->fail(Op::post);
    EXPECT_EQ(window.with_webview([](const native::WebviewObjects&) {}).error().kind(),
              ErrorKind::event_loop_closed);
  });
  worker.join();
  // The posted closure runs later on the main thread, so this waits for it before the second entry
  // can be counted.
  wait_until([&] { return ran.size() == 2; });
  EXPECT_TRUE(window.native_window().has_value());
}

// backend_testing's registry; backend_gtk's own is tested in
// tests/unit/backend_gtk/native_views_test.cpp.
TEST(NativeViewClasses, ANameIsRegisteredOnceAndInstancesGetAnAlignedZeroedBlock) {
  backend_testing::TestNativeViews views;
  // Registers 24 bytes of per-view state with 8-byte alignment, matching the size and alignment
  // checked below.
  native::ViewClassDefinition definition{"Frame", {}, 24, 8};
  auto registered = views.register_view_class(definition);
  ASSERT_TRUE(registered.has_value());
  // Registering the same name again fails, while lookup by name gives back the first registration.
  EXPECT_EQ(views.register_view_class(definition).error().kind(), ErrorKind::already_exists);
  EXPECT_EQ(views.find_view_class("Frame")->id(), registered->id());
  // An alignment of 3 is refused as an invalid argument.
  EXPECT_EQ(views.register_view_class({"Odd", {}, 8, 3}).error().kind(),
            ErrorKind::invalid_argument);

  auto view = views.create_view(*registered, {{0, 0}, {10, 10}});
  ASSERT_TRUE(view.has_value());
  // Each view gets its own state block of the registered size, aligned and filled with zeros.
  const auto block = view->state_block();
  ASSERT_EQ(block.size(), 24u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % 8, 0u);
  EXPECT_TRUE(
      std::all_of(block.begin(), block.end(), [](std::byte b) { return b == std::byte{0}; }));
}

}  // namespace
}  // namespace framework
