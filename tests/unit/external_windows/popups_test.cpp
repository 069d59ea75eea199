// Sign-in popups and the hand-off to the default browser, on backend_testing: app windows made
// by the shell's window factory, the opener plugin's launcher recording what it is asked to open.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <barrier>
#include <mutex>
#include <thread>

#include "backend_testing/app_fixture.h"
#include "backend_testing/captured_log.h"
#include "external_windows/new_window_request.h"
#include "external_windows/popup_navigation.h"
#include "external_windows/popup_texts.h"
#include "framework/plugins/opener.h"
#include "main/window_factory.h"
#include "support/log.h"

namespace quelmor_desktop::external_windows {
namespace {

using framework::backend_testing::Call;
using framework::backend_testing::Op;

using framework::backend_testing::captured_log;
using framework::backend_testing::CapturedLog;

// Tests how the shell handles new-window requests and popup navigations on the test backend, with
// the opener plugin installed. A request for exactly about:blank from an app window gets a hidden
// popup, labelled from its parent and the shared POPUP_COUNTER. Web and mail links go to the
// launcher and are denied, and anything else is denied quietly. The fixture resets the counter,
// opens main, then clears the log and recorded calls, so each test sees only its own. Flood tests
// hold the launcher, so each window runs four opens and queues the rest, and each run of refusals
// is logged once.
std::vector<CapturedLog::Entry> errors(std::initializer_list<const char*> texts) {
  std::vector<CapturedLog::Entry> out;
  for (const char* text : texts)
    out.push_back({support::log::Level::error, std::string(LOG_TARGET), text});
  return out;
}

// Same as errors, at warn level, for the refusal records.
std::vector<CapturedLog::Entry> warnings(std::initializer_list<const char*> texts) {
  std::vector<CapturedLog::Entry> out;
  for (const char* text : texts)
    out.push_back({support::log::Level::warn, std::string(LOG_TARGET), text});
  return out;
}

std::string link(int n) {
  return fmt::format("https://links.example/{}", n);
}

// A half-open range: links(0, 4) is links 0 to 3.
std::vector<std::string> links(int from, int to) {
  std::vector<std::string> out;
  for (int n = from; n < to; ++n) out.push_back(link(n));
  return out;
}

support::Url url(std::string_view text) {
  return support::Url::parse(text).value();
}

// Where the popup script sends a page that closes its popup: the address in its
// location.replace('…'), which is what a closing page navigates to.
std::string script_close_target() {
  constexpr std::string_view call = "location.replace('";
  const std::string_view script = POPUP_SCRIPT;
  // Returns empty when the script lacks the call. Otherwise it returns the text between the
  // opening quote and the next single quote, which the PopupTexts test checks against
  // CLOSE_MARKER.
  const std::size_t start = script.find(call);
  if (start == std::string_view::npos) return {};
  const std::size_t from = start + call.size();
  return std::string(script.substr(from, script.find('\'', from) - from));
}

class Popups : public framework::backend_testing::AppFixture {
 protected:
  // POPUP_COUNTER is reset so labels start at 1 in every test. The log and the call list are
  // cleared after main opens, so main's own creation is never counted.
  void SetUp() override {
    builder.plugin(framework::plugins::opener::init());
    start();
    POPUP_COUNTER = 1;
    open_app_window("main");
    captured_log().take();
    backend->clear_calls();
  }

  void open_app_window(const std::string& label) {
    ASSERT_TRUE(create_app_window(*app, label, url("https://app.quelmor.example/")));
  }

  // Gives the new popup's label when the request is allowed, nullopt when it is denied.
  std::optional<std::string> request(std::string_view parent, std::string_view target,
                                     framework::NewWindowFeatures features = {}) {
    return backend->inject_new_window_request(parent, target, features);
  }

  // Fails the test and returns an empty label when no popup is made.
  std::string popup(std::string_view parent = "main") {
    auto label = request(parent, "about:blank");
    EXPECT_TRUE(label) << "no popup for " << parent;
    return label.value_or("");
  }

  std::vector<std::string> opened() const {
    std::vector<std::string> urls;
    for (const Call& call : backend->calls(Op::open_url)) urls.push_back(call.detail);
    return urls;
  }

  // A window is live while the backend still holds it and has not marked it destroyed.
  bool live(const std::string& label) const {
    const auto* window = backend->window(label);
    return window != nullptr && !window->destroyed;
  }

  // The calls about `label`, for the checks of order.
  std::vector<Op> ops_on(const std::string& label) const {
    std::vector<Op> ops;
    for (const Call& call : backend->calls()) {
      if (call.target == label) ops.push_back(call.op);
    }
    return ops;
  }
};

TEST_F(Popups, BlankWindowRequestsGetHiddenPopupsNumberedAcrossParents) {
  open_app_window("window-2");
  framework::NewWindowFeatures features;
  features.size = framework::LogicalSize{480, 640};
  features.position = framework::LogicalPosition{30, 40};
  ASSERT_EQ(request("main", "about:blank", features), "external-popup-main-1");
  // The counter is shared across parents, so window-2's first popup is numbered 2 after main's 1.
  ASSERT_EQ(request("window-2", "about:blank"), "external-popup-window-2-2");

  const auto& first = backend->window("external-popup-main-1")->definition;
  EXPECT_EQ(first.url.url().href(), "about:blank");
  EXPECT_EQ(first.options.title, "Open in browser");
  EXPECT_FALSE(first.options.visible);
  EXPECT_FALSE(first.options.focused);
  EXPECT_EQ(first.options.inner_size, features.size);
  EXPECT_EQ(first.options.position, features.position);
  EXPECT_EQ(first.options.opener, app->get_webview_window("main")->id());
  // None of an app window's options, scripts or frame.
  EXPECT_FALSE(first.options.devtools);
  EXPECT_EQ(first.options.title_bar_style, framework::TitleBarStyle::visible);
  EXPECT_FALSE(first.options.min_inner_size);
  EXPECT_EQ(first.main_frame_scripts, std::vector<std::string>{std::string(POPUP_SCRIPT)});

  const auto& second = backend->window("external-popup-window-2-2")->definition;
  EXPECT_EQ(second.options.opener, app->get_webview_window("window-2")->id());
  // A request without a size leaves inner_size unset, unlike the first popup, which took the
  // requested size and position.
  EXPECT_FALSE(second.options.inner_size);
  EXPECT_EQ(opened(), std::vector<std::string>{});
  EXPECT_EQ(captured_log().take(), errors({}));
}

TEST_F(Popups, AFailedPopupBuildIsDeniedAndUsesUpItsNumber) {
  backend->fail(Op::create_window, "no display", {.target = "external-popup-main-1"});
  EXPECT_EQ(request("main", "about:blank"), std::nullopt);
  EXPECT_EQ(captured_log().take(), errors({"external_popup_reservation_failed"}));
  // The failed build still used number 1, so the retry gets 2.
  EXPECT_EQ(request("main", "about:blank"), "external-popup-main-2");
}

TEST_F(Popups, OtherUrlsAreDeniedSilentlyWithoutOpeningAnything) {
  // Only the exact string about:blank makes a popup. The other targets take no number, so the
  // counter stays at 1, and they log nothing.
  for (const char* target :
       {"about:blank#x", "about:blank?x", "about:srcdoc", "javascript:alert(1)",
        "data:text/html,<b>hi</b>", "blob:https://app.quelmor.example/0b1c", "file:///etc/passwd",
        "quelmor-start://localhost/?to=x"}) {
    EXPECT_EQ(request("main", target), std::nullopt) << target;
  }
  EXPECT_TRUE(backend->calls(Op::create_window).empty());
  EXPECT_EQ(opened(), std::vector<std::string>{});
  EXPECT_EQ(captured_log().take(), errors({}));
  EXPECT_EQ(POPUP_COUNTER.load(), 1u);
}

TEST_F(Popups, WebAndMailLinksOpenInTheDefaultAppDuringTheHookAndAreDenied) {
  const char* targets[] = {"https://id.example/authorize?client=1#x", "http://example.com/",
                           "mailto:someone@example.com"};
  for (const char* target : targets) {
    // The launcher has finished when the hook answers: no task, no pumping.
    EXPECT_EQ(request("main", target), std::nullopt) << target;
    ASSERT_FALSE(opened().empty());
    // The recorded URL is the parsed href, so it is compared against url(target).href() and not
    // the raw text.
    EXPECT_EQ(opened().back(), url(target).href());
  }
  EXPECT_EQ(opened().size(), 3u);
  EXPECT_TRUE(backend->calls(Op::create_window).empty());
  EXPECT_EQ(captured_log().take(), errors({}));

  // A launcher that fails is logged by event name alone (its error names the URL), and the
  // request is still denied.
  backend->fail(Op::open_url, "xdg-open could not open https://id.example/?token=secret");
  EXPECT_EQ(request("main", "https://id.example/?token=secret"), std::nullopt);
  EXPECT_EQ(captured_log().take(), errors({"external_browser_open_failed"}));
}

TEST_F(Popups, AFloodOfLinksOpensFourAtATimeInOrderAndRecordsOneRefusalPerRun) {
  backend->launcher().hold(true);
  for (int n = 0; n < 500; ++n) EXPECT_EQ(request("main", link(n)), std::nullopt);
  EXPECT_EQ(opened(), links(0, 4));
  // 16 wait; the 480 others are refused with one record, not 480.
  EXPECT_EQ(captured_log().take(), warnings({"external_browser_open_refused"}));
  // finish completes one held open; the loop runs until it returns false, draining main's twenty
  // links in order.
  while (backend->launcher().finish()) {
  }
  EXPECT_EQ(opened(), links(0, 20));
  EXPECT_EQ(captured_log().take(), errors({}));

  // Once links of the window were opened again, the next refusal is a new run.
  for (int n = 500; n < 521; ++n) EXPECT_EQ(request("main", link(n)), std::nullopt);
  EXPECT_EQ(captured_log().take(), warnings({"external_browser_open_refused"}));
  // A sign-in popup's hand-off counts against its parent's bound: refused within the same run,
  // the popup goes without showing anything.
  const std::string label = popup();
  // The popup's web navigation is refused, and its hand-off is refused within the same run, so the
  // popup is created and destroyed without being shown.
  EXPECT_FALSE(backend->inject_navigation(label, "https://id.example/authorize"));
  wait_until([&] { return !live(label); });
  EXPECT_EQ(ops_on(label), (std::vector<Op>{Op::create_window, Op::destroy_window}));
  // Another window has room of its own; its link waits behind main's.
  open_app_window("window-2");
  EXPECT_EQ(request("window-2", "https://other.example/"), std::nullopt);
  while (backend->launcher().finish()) {
  }
  auto expected = links(0, 20);
  for (const auto& later : links(500, 520)) expected.push_back(later);
  expected.push_back("https://other.example/");
  // 20 first-run links, 20 from the second run, then window-2's link last: 41 URLs.
  EXPECT_EQ(opened(), expected);
  EXPECT_EQ(captured_log().take(), errors({}));
}

TEST_F(Popups, AFloodOfBlankWindowsGetsFourPopupsAndOneRefusalPerRun) {
  // Links refused in the same gesture are a run of their own: both floods are recorded.
  backend->launcher().hold(true);
  // Main starts four of these and queues sixteen, so the twenty-first is refused and logs the link
  // run.
  for (int n = 0; n < 21; ++n) EXPECT_EQ(request("main", link(n)), std::nullopt);
  std::vector<std::string> made;
  for (int n = 0; n < 500; ++n) {
    if (auto label = request("main", "about:blank")) made.push_back(*label);
  }
  // Popups have a bound of four per parent, separate from the link queue; the other 496 blank
  // requests are refused with a single record.
  EXPECT_EQ(made, (std::vector<std::string>{"external-popup-main-1", "external-popup-main-2",
                                            "external-popup-main-3", "external-popup-main-4"}));
  EXPECT_EQ(backend->calls(Op::create_window).size(), 4u);
  EXPECT_EQ(captured_log().take(),
            warnings({"external_browser_open_refused", "external_popup_refused"}));

  // Another window has a bound of its own; refused requests used up no number.
  open_app_window("window-1");
  EXPECT_EQ(request("window-1", "about:blank"), "external-popup-window-1-5");
  // A popup that goes makes room, and ends the run: the next refusal is recorded again.
  EXPECT_FALSE(backend->inject_navigation("external-popup-main-2", script_close_target()));
  wait_until([&] { return !live("external-popup-main-2"); });
  // Closing popup 2 frees one of main's four places, so the next request gets 6 and the one after
  // is refused again.
  EXPECT_EQ(request("main", "about:blank"), "external-popup-main-6");
  EXPECT_EQ(request("main", "about:blank"), std::nullopt);
  EXPECT_EQ(captured_log().take(), warnings({"external_popup_refused"}));

  // None of them ever navigated; they go with their window.
  ASSERT_TRUE(app->get_webview_window("main")->destroy());
  for (const char* label : {"external-popup-main-1", "external-popup-main-3",
                            "external-popup-main-4", "external-popup-main-6"}) {
    wait_until([&] { return !live(label); });
  }
  // Window-1's popup has another parent and outlives main.
  EXPECT_TRUE(live("external-popup-window-1-5"));
  while (backend->launcher().finish()) {
  }
  // Main went while sixteen of its links waited, so draining opens only the four that had started.
  EXPECT_EQ(opened(), links(0, 4));
}

TEST_F(Popups, LinksWaitingWhenTheirWindowGoesAreNeverOpened) {
  open_app_window("window-1");
  backend->launcher().hold(true);
  // Window-1 starts links 0 to 3 and queues 4 and 5; main's link waits behind them.
  for (int n = 0; n < 6; ++n) EXPECT_EQ(request("window-1", link(n)), std::nullopt);
  EXPECT_EQ(request("main", "https://main.example/"), std::nullopt);
  // A hand-off for a popup of window-1 waits too (started here, so it is queued before the
  // window goes).
  const std::string label = popup("window-1");
  browser_hand_off_task(*app, url("https://id.example/authorize"), label, "window-1",
                        std::make_shared<std::atomic<bool>>(true));
  // Destroying window-1 drops its queued links and its popup's hand-off, but main's waiting link
  // still opens.
  ASSERT_TRUE(app->get_webview_window("window-1")->destroy());
  wait_until([&] { return !live(label); });
  while (backend->launcher().finish()) {
  }
  auto expected = links(0, 4);
  expected.push_back("https://main.example/");
  EXPECT_EQ(opened(), expected);
  // The window went: nothing failed, nothing to record.
  EXPECT_EQ(captured_log().take(), errors({}));
}

TEST_F(Popups, APopupNeverOpensWindowsOfItsOwn) {
  const std::string label = popup();
  for (const char* target : {"about:blank", "https://id.example/", "mailto:a@example.com"}) {
    EXPECT_EQ(request(label, target), std::nullopt) << target;
  }
  EXPECT_EQ(opened(), std::vector<std::string>{});
  // The popup's own creation is the only create_window call, since every request from a popup is
  // denied.
  EXPECT_EQ(backend->calls(Op::create_window).size(), 1u);
}

TEST_F(Popups, PopupNavigationsAreDecidedInOrderAndOnlyTheFirstWebOneIsHandedOff) {
  const std::string label = popup();
  // Its own blank page is allowed; other non-web navigations are refused and do nothing.
  EXPECT_TRUE(backend->inject_navigation(label, "about:blank"));
  for (const char* target : {"about:blank#x", "about:srcdoc", "javascript:void(0)",
                             "data:text/html,x", "file:///tmp/x", "quelmor-start://localhost/"}) {
    EXPECT_FALSE(backend->inject_navigation(label, target)) << target;
  }
  EXPECT_EQ(opened(), std::vector<std::string>{});

  // The first web navigation is refused and handed off; the second finds the hand-off under way
  // (the popup is destroyed only once this thread pumps). Blank stays allowed meanwhile.
  EXPECT_FALSE(backend->inject_navigation(label, "https://id.example/authorize?state=1"));
  EXPECT_FALSE(backend->inject_navigation(label, "https://id.example/authorize?state=2"));
  EXPECT_TRUE(backend->inject_navigation(label, "about:blank"));
  wait_until([&] { return !live(label); });
  // Only the first web address was opened; state=2 was refused while the hand-off was under way.
  EXPECT_EQ(opened(), std::vector<std::string>{"https://id.example/authorize?state=1"});
  EXPECT_EQ(ops_on(label), (std::vector<Op>{Op::create_window, Op::destroy_window}));
  EXPECT_EQ(captured_log().take(), errors({}));
}

TEST_F(Popups, TheCloseMarkerDestroysThePopupAlsoWhileAHandOffCloses) {
  const std::string plain = popup();
  EXPECT_FALSE(backend->inject_navigation(plain, script_close_target()));
  wait_until([&] { return !live(plain); });
  EXPECT_EQ(opened(), std::vector<std::string>{});

  // The hand-off's close and the page's close race; the loser finds the popup gone and says
  // nothing.
  const std::string racing = popup();
  EXPECT_FALSE(backend->inject_navigation(racing, "https://id.example/"));
  EXPECT_FALSE(backend->inject_navigation(racing, script_close_target()));
  wait_until([&] { return !live(racing); });
  // Pumps until three destroy calls are recorded, one for plain and one for each of racing's two
  // closes, so the loser has run before the log is checked. The wait is bounded at 500 ms.
  backend->pump_until([&] { return backend->calls(Op::destroy_window).size() >= 3; },
                      std::chrono::milliseconds(500));
  EXPECT_EQ(captured_log().take(), errors({}));
}

TEST_F(Popups, AFailedHandOffShowsTheFailureTextAndALaterNavigationTriesAgain) {
  const std::string label = popup();
  backend->fail(Op::open_url, "xdg-open could not open https://id.example/?code=1");
  EXPECT_FALSE(backend->inject_navigation(label, "https://id.example/?code=1"));
  // The failure path evaluates the text into the page, shows the popup and then focuses it, so
  // waiting for focus waits for the last step.
  wait_until([&] { return backend->window(label)->focused; });
  EXPECT_EQ(ops_on(label), (std::vector<Op>{Op::create_window, Op::eval, Op::show, Op::set_focus}));
  EXPECT_EQ(backend->calls(Op::eval).back().detail,
            "document.body.textContent = \"The default browser could not be opened. Close this "
            "window and try opening the sign-in page again.\";");
  EXPECT_TRUE(backend->window(label)->visible);
  EXPECT_EQ(captured_log().take(), errors({"external_browser_open_failed"}));

  // The failed hand-off left room for another, so a later web navigation hands off again, opens
  // and closes the popup.
  EXPECT_FALSE(backend->inject_navigation(label, "https://id.example/?code=2"));
  wait_until([&] { return !live(label); });
  EXPECT_EQ(opened(),
            (std::vector<std::string>{"https://id.example/?code=1", "https://id.example/?code=2"}));
  EXPECT_EQ(captured_log().take(), errors({}));
}

TEST_F(Popups, AFailureDisplayStepThatFailsSkipsTheRest) {
  const std::pair<Op, std::vector<Op>> cases[] = {
      {Op::eval, {Op::eval}},
      {Op::show, {Op::eval, Op::show}},
      {Op::set_focus, {Op::eval, Op::show, Op::set_focus}}};
  for (const auto& [failing, made] : cases) {
    const std::string label = popup();
    backend->clear_calls();
    backend->fail(Op::open_url, "no browser");
    // Each case fails one of the three display steps; the recorded ops stop at the failing one.
    backend->fail(failing, "not delivered", {.target = label});
    EXPECT_FALSE(backend->inject_navigation(label, "https://id.example/"));
    std::vector<CapturedLog::Entry> logged;
    // The two records may arrive across several takes while the task runs, so they are gathered
    // until both are in.
    wait_until([&] {
      for (auto& entry : captured_log().take()) logged.push_back(std::move(entry));
      return logged.size() >= 2;
    });
    EXPECT_EQ(logged,
              errors({"external_browser_open_failed", "external_browser_error_display_failed"}));
    EXPECT_EQ(ops_on(label), made) << framework::backend_testing::op_name(failing);
  }
}

TEST_F(Popups, OneHandOffWhenNavigationsArriveTogether) {
  const auto handed_off = std::make_shared<std::atomic<bool>>(false);
  constexpr int threads = 8;
  // Eight threads wait at the barrier, then call handle_popup_navigation at once with one shared
  // flag. The jthreads join when the block ends. Every call is refused and only one URL is opened,
  // so the flag lets a single hand-off through.
  std::barrier start_line(threads);
  std::atomic<int> allowed = 0;
  {
    std::vector<std::jthread> navigations;
    for (int i = 0; i < threads; ++i) {
      navigations.emplace_back([&, i] {
        start_line.arrive_and_wait();
        const auto target = url("https://id.example/?n=" + std::to_string(i));
        if (handle_popup_navigation(*app, "external-popup-main-9", "main", handed_off, target)) {
          ++allowed;
        }
      });
    }
  }
  wait_until([&] { return !opened().empty(); });
  EXPECT_EQ(allowed.load(), 0);
  EXPECT_EQ(opened().size(), 1u);
  EXPECT_TRUE(handed_off->load());
}

TEST_F(Popups, ADestroyedWindowTakesItsOwnPopupsOnly) {
  for (const char* label : {"window-1", "window-12"}) open_app_window(label);
  // Setting the counter directly fixes the labels: window-1's popup gets 5, window-12's gets 6,
  // then main's gets 2.
  POPUP_COUNTER = 5;
  ASSERT_EQ(popup("window-1"), "external-popup-window-1-5");
  ASSERT_EQ(popup("window-12"), "external-popup-window-12-6");
  POPUP_COUNTER = 2;
  ASSERT_EQ(popup("main"), "external-popup-main-2");

  // Other window events leave the popups alone.
  backend->inject_window_event("window-1", {framework::WindowEvent::Focused{true}});
  backend->inject_window_event("window-1", {framework::WindowEvent::Resized{{10, 10}}});
  // The label prefix ends with a hyphen, so destroying window-1 does not match window-12's popup,
  // whose label also begins with window-1.
  ASSERT_TRUE(app->get_webview_window("window-1")->destroy());
  wait_until([&] { return !live("external-popup-window-1-5"); });
  // Quiet period: no other popup is destroyed within 300 ms.
  backend->pump_until([] { return false; }, std::chrono::milliseconds(300));
  std::vector<std::string> destroyed;
  for (const Call& call : backend->calls(Op::destroy_window)) destroyed.push_back(call.target);
  EXPECT_EQ(destroyed, (std::vector<std::string>{"window-1", "external-popup-window-1-5"}));
  EXPECT_TRUE(live("external-popup-window-12-6"));
  EXPECT_TRUE(live("external-popup-main-2"));
}

TEST_F(Popups, ATaskForAPopupThatIsGoneDoesNothing) {
  const std::string label = popup();
  ASSERT_TRUE(app->get_webview_window(label)->destroy());
  backend->clear_calls();
  backend->fail(Op::open_url, "no browser");
  const auto handed_off = std::make_shared<std::atomic<bool>>(true);
  browser_hand_off_task(*app, url("https://id.example/"), label, "main", handed_off);
  close_external_popup_task(*app, label);
  // Both tasks find the popup gone, so nothing is done to the window. The hand-off still clears
  // the flag and logs its failed open.
  EXPECT_FALSE(handed_off->load());
  EXPECT_EQ(ops_on(label), std::vector<Op>{});
  EXPECT_EQ(captured_log().take(), errors({"external_browser_open_failed"}));
}

TEST_F(Popups, ADestroyThatCannotBeDeliveredIsLogged) {
  const std::string label = popup();
  backend->fail(Op::destroy_window, "loop gone", {.target = label});
  close_external_popup_task(*app, label);
  // When destroy cannot be delivered the popup stays live and the failure is logged under its own
  // event.
  EXPECT_TRUE(live(label));
  EXPECT_EQ(captured_log().take(), errors({"external_popup_close_failed"}));
}

TEST(PopupTexts, ScriptAndLabelsAreExact) {
  EXPECT_EQ(script_close_target(), CLOSE_MARKER);
  EXPECT_EQ(FAILURE_TEXT.size(), 98u);
  // The script acts only in a top-level page still at about:blank. There it replaces window.close
  // with a navigation to the close marker, which the navigation handler turns into destroying the
  // popup.
  EXPECT_EQ(POPUP_SCRIPT,
            "if (window === window.top && location.href === 'about:blank') { window.close = () => "
            "location.replace('about:blank#quelmor-close-popup'); }");
  EXPECT_EQ(popup_label("window-3", 7), "external-popup-window-3-7");
  EXPECT_EQ(popup_label_prefix("window-1"), "external-popup-window-1-");
}

}  // namespace
}  // namespace quelmor_desktop::external_windows
