// The shell's main road on backend_testing: windows, page loads, menu, menu actions and run
// events.

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>
#include <mutex>

#include "backend_testing/app_fixture.h"
#include "backend_testing/captured_log.h"
#include "logging/log_sink.h"
#include "main/app_menu.h"
#include "main/desktop_config.h"
#include "main/menu_actions.h"
#include "main/page_loads.h"
#include "main/page_scripts.h"
#include "main/run_events.h"
#include "main/window_factory.h"
#include "start_page/start_page_responder.h"
#include "support/log.h"
#include "updater/update_state.h"

namespace quelmor_desktop {
namespace {

using framework::backend_testing::Op;

// The start-page URL with the hosted URL percent-encoded in its to parameter, which is what page
// loads on main report while the start page shows.
constexpr const char* START_PAGE =
    "quelmor-start://localhost/?to=https%3A%2F%2Fapp.quelmor.example%2F";

using framework::backend_testing::captured_log;

// Diagnostics records of the shell, caught from the process-wide sink (set once per process).
class CapturedRecords {
 public:
  // Owns the receiving end of the channel that the diagnostic logger below sends into.
  explicit CapturedRecords(support::mpsc::Receiver<logging::LogMessage> receiver)
      : receiver_(std::move(receiver)) {}
  // Drains without blocking: the loop stops as soon as try_recv finds nothing queued.
  std::vector<logging::LogRecord> take() {
    std::vector<logging::LogRecord> records;
    while (auto message = receiver_.try_recv()) {
      // Messages that are not LogRecord alternatives of the variant are read and dropped.
      if (auto* record = std::get_if<logging::LogRecord>(&*message)) {
        records.push_back(std::move(*record));
      }
    }
    return records;
  }

 private:
  support::mpsc::Receiver<logging::LogMessage> receiver_;
};

CapturedRecords& captured_records() {
  // The lambda runs once per process, on the first call. Every test therefore shares one channel,
  // holding up to 1024 queued messages between takes.
  static CapturedRecords* records = [] {
    auto [sender, receiver] = support::mpsc::bounded<logging::LogMessage>(1024);
    const bool set = logging::DIAGNOSTIC_LOGGER.set(std::make_unique<logging::DiagnosticLogger>(
        std::move(sender), std::make_shared<std::atomic<std::uint64_t>>(0)));
    // A false result means another logger was installed first, so records would not reach this
    // receiver.
    EXPECT_TRUE(set) << "the diagnostics sink was set elsewhere";
    // A function-local static, so the returned pointer stays valid for the rest of the process.
    static CapturedRecords instance(std::move(receiver));
    return &instance;
  }();
  return *records;
}

class MainRoad : public framework::backend_testing::AppFixture {
 protected:
  void SetUp() override {
    // Both sinks are process-wide, so each test starts by discarding what earlier tests left
    // behind.
    captured_log().take_texts();
    captured_records().take();
  }
  framework::App& started() {
    auto& app = start();
    return app;
  }
  // Collects the detail strings of the backend's recorded calls for op, in call order.
  std::vector<std::string> details(Op op) const {
    std::vector<std::string> out;
    for (const auto& call : backend->calls(op)) out.push_back(call.detail);
    return out;
  }
};

TEST(KeepWindowState, FiltersOnlySignInPopups) {
  // Only labels starting with exactly "external-popup-" (lower case, dash included) are filtered,
  // even with nothing after the dash. "external-popup" without the dash, a capitalised form and
  // the empty label are all kept.
  const std::pair<const char*, bool> cases[] = {{"external-popup-main-1", false},
                                                {"external-popup-", false},
                                                {"external-popup", true},
                                                {"External-popup-main-1", true},
                                                {"main", true},
                                                {"window-1", true},
                                                {"", true}};
  for (auto [label, kept] : cases) EXPECT_EQ(keep_window_state(label), kept) << label;
}

TEST(AllowMainNavigation, AllowsWebSchemesAndTheStartPageOnly) {
  const std::pair<const char*, bool> cases[] = {{"https://app.quelmor.example/x", true},
                                                {"http://elsewhere.example/", true},
                                                {"blob:https://app.quelmor.example/1234", true},
                                                {"about:blank", true},
                                                {"quelmor-start://localhost/?to=x", true},
                                                {"quelmor-start://localhost/", true},
                                                {"quelmor-start://localhost", false},
                                                {"quelmor-start://otherhost/", false},
                                                {"mailto:someone@example.com", false},
                                                {"file:///etc/passwd", false},
                                                {"data:text/html,hi", false}};
  for (auto [text, allowed] : cases) {
    EXPECT_EQ(allow_main_navigation(support::Url::parse(text).value()), allowed) << text;
  }
}

TEST(PageSurface, ClassifiesByOriginThenStartPage) {
  // Hosted means the same scheme, host and port as the configured URL. An explicit :443 equals the
  // https default and still counts as hosted, while http or port 8443 makes the page external.
  const std::pair<const char*, PageSurface> cases[] = {
      {"https://app.quelmor.example/deep/path?q#f", PageSurface::hosted},
      {"https://app.quelmor.example:443/", PageSurface::hosted},
      {"http://app.quelmor.example/", PageSurface::external},
      {"https://app.quelmor.example:8443/", PageSurface::external},
      {"quelmor-start://localhost/?to=x", PageSurface::start},
      {"about:blank", PageSurface::external}};
  for (auto [text, surface] : cases) {
    EXPECT_EQ(page_surface(support::Url::parse(text).value()), surface) << text;
  }
}

TEST(PageScripts, ConfigurationObjectsAreCompactAndSorted) {
  // Keys come out sorted and compact, and the numbers keep a fractional part (35.0, 56.0).
  EXPECT_EQ(macos_chrome_config_json(),
            R"({"controlsHeight":35.0,"controlsWidth":56.0,"origins":)"
            R"(["https://app.quelmor.example","quelmor-start://localhost"]})");
  EXPECT_EQ(diagnostics_script_config_json(),
            R"({"origins":["https://app.quelmor.example","quelmor-start://localhost"]})");
  // configured_script wraps the function in parentheses, puts a newline before the closing one and
  // calls it with the JSON. For example, "function f(c) {}" with "{}" becomes "(function f(c)
  // {}\n)({});".
  EXPECT_EQ(configured_script("function f(c) {}", "{}"), "(function f(c) {}\n)({});");
}

TEST_F(MainRoad, AppWindowOpensOnTheStartPageWithTheShellsOptions) {
  auto& app = started();
  auto window =
      create_app_window(app, "main", support::Url::parse("https://app.quelmor.example/").value());
  ASSERT_TRUE(window) << window.error().message();
  const auto* made = backend->window("main");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->definition.url.url().href(),
            "quelmor-start://localhost/?to=https%3A%2F%2Fapp.quelmor.example%2F");
  const auto& options = made->definition.options;
  EXPECT_EQ(options.title, "quelmor");
  EXPECT_EQ(options.title_bar_style, framework::TitleBarStyle::overlay);
  ASSERT_TRUE(options.traffic_light_position);
  EXPECT_EQ(options.traffic_light_position->x, 10);
  EXPECT_EQ(options.traffic_light_position->y, 25);
  // A second window labelled main is refused, whatever its URL.
  EXPECT_FALSE(create_app_window(app, "main", support::Url::parse("https://x.example/").value()));
}

TEST_F(MainRoad, AppWindowsRunTheDiagnosticsThenTheFindBarScript) {
  auto& app = started();
  ASSERT_TRUE(
      create_app_window(app, "main", support::Url::parse("https://app.quelmor.example/").value()));
  const auto& scripts = backend->window("main")->definition.main_frame_scripts;
  // The diagnostics script must come first, configured with the two origins. The find-bar script
  // comes second, unconfigured and equal to find_bar_script().
  ASSERT_GE(scripts.size(), 2u);
  EXPECT_TRUE(scripts[0].starts_with("(function installDiagnostics(config) {\n")) << scripts[0];
  EXPECT_TRUE(scripts[0].ends_with(
      "}\n)({\"origins\":[\"https://app.quelmor.example\",\"quelmor-start://localhost\"]});"));
  EXPECT_TRUE(scripts[1].starts_with("(function installFindBar() {"));
  EXPECT_EQ(scripts[1], find_bar_script());
}

TEST_F(MainRoad, NewWindowsAreNumberedAndAFailedBuildConsumesItsNumber) {
  started();
  // WINDOW_COUNTER holds the number the next new window will take.
  const std::uint64_t first = WINDOW_COUNTER.load();
  // Only the creation of window first + 1 fails. Three tasks then leave window-first and
  // window-(first + 2), so the failed build still used up its number and logged new_window_failed
  // with the backend's error.
  backend->fail(Op::create_window, "no display", {.target = "window-" + std::to_string(first + 1)});
  for (int i = 0; i < 3; ++i) new_window_task(*app);
  const auto labels = backend->window_labels();
  EXPECT_EQ(labels, (std::vector<std::string>{"window-" + std::to_string(first),
                                              "window-" + std::to_string(first + 2)}));
  EXPECT_EQ(captured_log().take_texts(),
            (std::vector<std::string>{"new_window_failed: no display"}));
}

TEST_F(MainRoad, PageLoadsAreRecordedWithTheirWindowAndSurface) {
  auto& app = started();
  for (const char* label : {"main", "window-1"}) {
    ASSERT_TRUE(create_app_window(app, label, hosted_url()));
  }
  // Discards the records made while the windows opened, so only the five page loads remain.
  captured_records().take();
  using framework::PageLoadEvent;
  const struct {
    const char* window;
    PageLoadEvent event;
    const char* url;
    const char* msg;
    const char* surface;
  } loads[] = {
      {"main", PageLoadEvent::started, START_PAGE, "page_load_started", "start"},
      {"window-1", PageLoadEvent::started, "https://app.quelmor.example/inbox", "page_load_started",
       "hosted"},
      {"main", PageLoadEvent::finished, "https://app.quelmor.example/projects/7",
       "page_load_finished", "hosted"},
      {"window-1", PageLoadEvent::finished, "about:blank", "page_load_finished", "external"},
      {"window-1", PageLoadEvent::finished, "https://app.quelmor.example:8443/",
       "page_load_finished", "external"}};
  for (const auto& load : loads) backend->inject_page_load(load.window, load.event, load.url);
  const auto records = captured_records().take();
  // One record per injected load, in the same order. Each has level INFO, an empty message and a
  // context of only surface and window. about:blank and port 8443 both count as external.
  ASSERT_EQ(records.size(), std::size(loads));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(logging::record_level_text(records[i].level), "INFO") << i;
    EXPECT_EQ(records[i].msg, loads[i].msg) << i;
    EXPECT_EQ(records[i].message, "") << i;
    EXPECT_EQ(records[i].context,
              (nlohmann::json{{"surface", loads[i].surface}, {"window", loads[i].window}}))
        << i;
  }
  // Page loads produce diagnostic records only, never log text.
  EXPECT_TRUE(captured_log().take_texts().empty());
}

TEST_F(MainRoad, MenuHasSixSubmenusWithTheirEntries) {
  auto& app = started();
  auto menu = build_app_menu(app);
  ASSERT_TRUE(menu) << menu.error().message();
  ASSERT_TRUE(app.set_menu(*menu));
  // The menu is given to the app and pump() runs before the backend's menu bar is read.
  backend->pump();
  auto bar = backend->app_menu();
  ASSERT_TRUE(bar);
  const auto* root = backend->menu_node(*bar);
  ASSERT_NE(root, nullptr);
  std::vector<std::pair<std::string, std::size_t>> submenus;
  for (auto child : root->children) {
    const auto* node = backend->menu_node(child);
    submenus.emplace_back(node->info.text.value_or(""), node->children.size());
  }
  // The pairs give each submenu's title and its number of entries, in menu-bar order.
  EXPECT_EQ(submenus, (std::vector<std::pair<std::string, std::size_t>>{{"quelmor", 10},
                                                                        {"File", 2},
                                                                        {"Edit", 9},
                                                                        {"View", 9},
                                                                        {"Navigation", 3},
                                                                        {"Window", 3}}));
  // Items whose accelerator is std::nullopt (check-updates, devtools) must have none at all, not
  // an empty one.
  const std::pair<const char*, std::optional<std::string>> accelerators[] = {
      {"check-updates", std::nullopt}, {"new", "CmdOrCtrl+N"},        {"find", "CmdOrCtrl+F"},
      {"reload", "CmdOrCtrl+R"},       {"zoom-in", "CmdOrCtrl+Plus"}, {"zoom-out", "CmdOrCtrl+-"},
      {"zoom-reset", "CmdOrCtrl+0"},   {"devtools", std::nullopt},    {"back", "CmdOrCtrl+["},
      {"forward", "CmdOrCtrl+]"},      {"home", "CmdOrCtrl+Shift+H"}};
  for (const auto& [id, accelerator] : accelerators) {
    auto found = backend->find_menu_item(id);
    ASSERT_TRUE(found) << id;
    EXPECT_EQ(backend->menu_node(*found)->info.accelerator, accelerator) << id;
  }
  EXPECT_EQ(backend->menu_node(*backend->find_menu_item("check-updates"))->info.text,
            "Check for Updates…");
  // The update state keeps the check-updates item, so the updater can reach it later.
  EXPECT_EQ(app.state<updater::UpdateMenu>().item.id(), "check-updates");
  // The last submenu, Window, is the one the backend treats as its windows menu.
  EXPECT_EQ(backend->windows_menu(), root->children.back());
  // The about panel carries the product name and the context's version.
  const auto* quelmor = backend->menu_node(root->children.front());
  const auto* about = backend->menu_node(quelmor->children.front());
  ASSERT_TRUE(about->info.about);
  EXPECT_EQ(about->info.about->name, "quelmor");
  EXPECT_EQ(about->info.about->version, support::format_version(app.package_info().version));
}

TEST_F(MainRoad, SecondMenuBuildKeepsTheFirstUpdateMenu) {
  auto& app = started();
  auto first = build_app_menu(app);
  auto second = build_app_menu(app);
  ASSERT_TRUE(first && second);
  // Item [1] of the first submenu is the one the update state holds. Matching the first build's
  // menu id shows that a later build leaves the stored item in place.
  EXPECT_EQ(app.state<updater::UpdateMenu>().item.menu_id(),
            first->items().front().as_submenu()->items()[1].as_item()->menu_id());
}

class MenuActions : public MainRoad {
 protected:
  // Both windows report the inbox URL and only window-1 is focused. clear_calls() then leaves only
  // the calls that the chosen action makes.
  void SetUp() override {
    MainRoad::SetUp();
    started();
    for (const char* label : {"main", "window-1"}) {
      ASSERT_TRUE(create_app_window(*app, label,
                                    support::Url::parse("https://app.quelmor.example/").value()));
      backend->window(label)->url = "https://app.quelmor.example/inbox";
    }
    backend->window("window-1")->focused = true;
    backend->clear_calls();
  }
  // Passes the menu item's id straight to the shell's action handler.
  void choose(const std::string& id) { handle_native_menu_action(*app, id); }
};

TEST_F(MenuActions, ScriptsGoToTheFocusedWindow) {
  const std::pair<const char*, const char*> cases[] = {
      {"back", "history.back()"},
      {"forward", "history.forward()"},
      {"find", "window.__quelmorFind.open()"},
      {"zoom-in",
       "document.documentElement.style.zoom = Math.min(3, "
       "(parseFloat(document.documentElement.style.zoom) || 1) + 0.1)"},
      {"zoom-out",
       "document.documentElement.style.zoom = Math.max(0.5, "
       "(parseFloat(document.documentElement.style.zoom) || 1) - 0.1)"},
      {"zoom-reset", "document.documentElement.style.zoom = 1"},
      {"reload", "location.reload()"}};
  // Each id must give exactly one eval, aimed at the focused window-1 and never at main.
  for (auto [id, script] : cases) {
    backend->clear_calls();
    choose(id);
    const auto evals = backend->calls(Op::eval);
    ASSERT_EQ(evals.size(), 1u) << id;
    EXPECT_EQ(evals[0].target, "window-1") << id;
    EXPECT_EQ(evals[0].detail, script) << id;
  }
}

// A page for the zoom scripts in JavaScriptCore, WebKit's script engine: a root element whose
// inline style keeps every value as text, as a CSS declaration does.
class ZoomPage {
 public:
  // The context is released with g_object_unref when the page goes out of scope.
  explicit ZoomPage(std::string_view zoom) : context_(jsc_context_new(), g_object_unref) {
    // The style.zoom getter returns stored text and the setter stores String(value). Numbers
    // written by a script therefore read back as strings, as a real inline style returns them.
    run("var document = {documentElement: {style: {text: '', get zoom() { return this.text; }, "
        "set zoom(value) { this.text = String(value); }}}};");
    // The starting zoom is inserted as a single-quoted string literal, so the zoom argument must
    // not contain a quote.
    run("document.documentElement.style.zoom = '" + std::string(zoom) + "'");
  }
  void run(const std::string& script) {
    // Evaluates the script and drops its result. Any pending exception becomes a test failure and
    // is then cleared, so later runs start clean.
    JSCValue* result = jsc_context_evaluate(context_.get(), script.c_str(), -1);
    if (result) g_object_unref(result);
    if (JSCException* thrown = jsc_context_get_exception(context_.get())) {
      ADD_FAILURE() << jsc_exception_get_message(thrown) << " in " << script;
      jsc_context_clear_exception(context_.get());
    }
  }
  double zoom() {
    // parseFloat here mirrors how the scripts read the value back.
    JSCValue* value =
        jsc_context_evaluate(context_.get(), "parseFloat(document.documentElement.style.zoom)", -1);
    const double zoom = jsc_value_to_double(value);
    g_object_unref(value);
    return zoom;
  }

 private:
  std::unique_ptr<JSCContext, decltype(&g_object_unref)> context_;
};

TEST_F(MenuActions, ZoomStepsByATenthBetweenHalfAndThreeTimes) {
  // The script each choice hands to the page.
  const auto script_of = [&](const char* id) {
    // Each choice starts from an empty call list. The last eval is taken, or an empty script if
    // the choice made none.
    backend->clear_calls();
    choose(id);
    const auto evals = details(Op::eval);
    return evals.empty() ? std::string() : evals.back();
  };
  const std::string in = script_of("zoom-in");
  const std::string out = script_of("zoom-out");
  const std::string reset = script_of("zoom-reset");
  const struct {
    const char* zoom;  // the root element's inline zoom before
    const std::string& script;
    int times;
    double expected;
  } cases[] = {{"", in, 1, 1.1},      {"", out, 1, 0.9},      {"", in, 25, 3.0},
               {"", out, 10, 0.5},    {"150%", in, 1, 3.0},   {"2.95", in, 1, 3.0},
               {"0.55", out, 1, 0.5}, {"zoomed", in, 1, 1.1}, {"0", out, 1, 0.9},
               {"2.5", reset, 1, 1.0}};
  for (const auto& c : cases) {
    ZoomPage page(c.zoom);
    for (int i = 0; i < c.times; ++i) page.run(c.script);
    // A tolerance is used because repeated tenths are not exact in binary floating point.
    EXPECT_NEAR(page.zoom(), c.expected, 1e-9)
        << "from \"" << c.zoom << "\" after " << c.times << " of " << c.script;
  }
}

TEST_F(MenuActions, ReloadFromABlankPageAndHomeGoToTheStartPage) {
  // From about:blank, reload navigates to the start page instead of running a script. Home does
  // the same, so there are two identical navigations and no eval.
  backend->window("window-1")->url = "about:blank";
  choose("reload");
  choose("home");
  EXPECT_TRUE(backend->calls(Op::eval).empty());
  EXPECT_EQ(details(Op::navigate),
            (std::vector<std::string>(
                2, "quelmor-start://localhost/?to=https%3A%2F%2Fapp.quelmor.example%2F")));
}

TEST_F(MenuActions, ReloadFallsBackToLocationReloadWhenTheUrlCannotBeRead) {
  // When reading the window URL fails, reload still runs the page's own location.reload().
  backend->fail(Op::url, "gone");
  choose("reload");
  EXPECT_EQ(details(Op::eval), (std::vector<std::string>{"location.reload()"}));
}

TEST_F(MenuActions, ReloadOfAPageThatDoesNotAnswerReloadsWithoutThePage) {
  // A window that does not answer gets the backend's native reload, not a script.
  backend->window("window-1")->responsive = false;
  choose("reload");
  EXPECT_TRUE(backend->calls(Op::eval).empty());
  ASSERT_EQ(backend->calls(Op::reload).size(), 1u);
  EXPECT_EQ(backend->calls(Op::reload)[0].target, "window-1");
  // A failed query counts as answering: the page's own reload, as ever.
  backend->window("window-1")->responsive = true;
  backend->fail(Op::is_responsive, "gone");
  choose("reload");
  EXPECT_EQ(details(Op::eval), (std::vector<std::string>{"location.reload()"}));
  // The count stays at one, so a failed responsiveness query led to no second native reload.
  EXPECT_EQ(backend->calls(Op::reload).size(), 1u);
}

TEST_F(MenuActions, NoFocusedWindowMeansOnlyTheRecord) {
  // With no focused window, the action still writes its native_menu_action record: the id as
  // message and a null context. It makes no eval, no navigation and no log text.
  backend->window("window-1")->focused = false;
  choose("reload");
  EXPECT_TRUE(backend->calls(Op::eval).empty());
  EXPECT_TRUE(backend->calls(Op::navigate).empty());
  EXPECT_TRUE(captured_log().take_texts().empty());
  const auto records = captured_records().take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(logging::record_level_text(records[0].level), "INFO");
  EXPECT_EQ(records[0].msg, "native_menu_action");
  EXPECT_EQ(records[0].message, "reload");
  EXPECT_EQ(records[0].context, nullptr);
}

TEST_F(MenuActions, FocusQueryErrorCountsAsUnfocused) {
  // main reports focus but its query fails, so main counts as unfocused and the script goes to
  // window-1, which is still focused.
  backend->window("main")->focused = true;
  backend->fail(Op::is_focused, "busy", {.target = "main"});
  choose("back");
  ASSERT_EQ(backend->calls(Op::eval).size(), 1u);
  EXPECT_EQ(backend->calls(Op::eval)[0].target, "window-1");
}

TEST_F(MenuActions, DevtoolsToggleAndFailedHandOverIsLogged) {
  choose("devtools");
  EXPECT_TRUE(backend->window("window-1")->devtools_open);
  choose("devtools");
  EXPECT_FALSE(backend->window("window-1")->devtools_open);
  backend->fail(Op::is_devtools_open, "unknown");
  choose("devtools");
  EXPECT_TRUE(backend->window("window-1")->devtools_open);  // an unknown state opens them

  // A failed eval is logged as native_menu_action_failed followed by the backend's error.
  backend->fail(Op::eval, "web view gone");
  choose("zoom-in");
  EXPECT_EQ(captured_log().take_texts(),
            (std::vector<std::string>{"native_menu_action_failed: web view gone"}));
}

TEST_F(MenuActions, NewOpensTheNextNumberedWindowWithoutAFocusedWindow) {
  backend->window("window-1")->focused = false;
  const std::uint64_t next = WINDOW_COUNTER.load();
  choose("new");
  const std::string label = "window-" + std::to_string(next);
  // The window may appear only after the action returns, so the test waits for the expected label.
  wait_until([&] { return backend->window(label) != nullptr; });
}

class Reopen : public MainRoad {
 protected:
  void reopen(bool visible) {
    // Judging by the cases below, true means a window is already visible, and then reopen opens
    // nothing.
    handle_run_event(*app, framework::RunEvent{framework::RunEvent::Reopen{visible}});
  }
};

TEST_F(Reopen, ShowsAndFocusesAnExistingMain) {
  started();
  ASSERT_TRUE(create_app_window(*app, "main", hosted_url()));
  backend->clear_calls();
  reopen(false);
  // An existing main is shown once and focused once, and no new window is created.
  EXPECT_EQ(backend->calls(Op::show).size(), 1u);
  EXPECT_EQ(backend->calls(Op::set_focus).size(), 1u);
  EXPECT_EQ(backend->calls(Op::create_window).size(), 0u);
}

TEST_F(Reopen, RecreatesMainWhileOtherWindowsStayAndTwiceShowsIt) {
  started();
  ASSERT_TRUE(create_app_window(*app, "window-9", hosted_url()));
  reopen(false);
  ASSERT_NE(backend->window("main"), nullptr);
  reopen(false);
  // The first reopen creates main because window-9 does not count. The second finds main and only
  // shows it.
  EXPECT_EQ(backend->calls(Op::create_window).size(), 2u);  // window-9 and one main
  EXPECT_EQ(backend->calls(Op::show).size(), 1u);
}

TEST_F(Reopen, NothingWhenAWindowIsVisibleAndShowFailureSkipsFocus) {
  started();
  reopen(true);
  EXPECT_EQ(backend->window("main"), nullptr);
  ASSERT_TRUE(create_app_window(*app, "main", hosted_url()));
  // A failed show skips focusing and is logged as reopen_failed followed by the error.
  backend->fail(Op::show, "hidden for good");
  reopen(false);
  EXPECT_TRUE(backend->calls(Op::set_focus).empty());
  EXPECT_EQ(captured_log().take_texts(),
            (std::vector<std::string>{"reopen_failed: hidden for good"}));
}

TEST_F(MainRoad, StartPageAnswersEveryRequestTheSameOnce) {
  // The start-page handler is registered on the builder before start(), so the app serves the
  // scheme with it.
  builder.register_asynchronous_uri_scheme_protocol("quelmor-start",
                                                    start_page_handler(hosted_url()));
  started();
  ASSERT_TRUE(create_app_window(*app, "main", hosted_url()));
  std::vector<framework::UriResponse> responses;
  for (const char* url : {"quelmor-start://localhost/?to=x", "quelmor-start://localhost/a/b"}) {
    framework::UriRequest request;
    request.method = "POST";
    request.url = url;
    auto probe = backend->inject_uri_request("main", request);
    wait_until([&] { return probe.answers() > 0; });
    // Exactly one answer per request, whatever the method or path.
    EXPECT_EQ(probe.answers(), 1);
    ASSERT_TRUE(probe.answer() && probe.answer()->has_value());
    responses.push_back(**probe.answer());
  }
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0].status, 200);
  // A POST to another path gets the same body as the start-page query.
  EXPECT_EQ(responses[0].body, responses[1].body);
  using Header = std::pair<std::string, std::string>;
  // The three headers arrive in a fixed order: content type, no-store caching, then a content
  // security policy whose value is not checked.
  ASSERT_EQ(responses[0].headers.size(), 3u);
  EXPECT_EQ(responses[0].headers[0], (Header{"Content-Type", "text/html; charset=utf-8"}));
  EXPECT_EQ(responses[0].headers[1], (Header{"Cache-Control", "no-store"}));
  EXPECT_EQ(responses[0].headers[2].first, "Content-Security-Policy");
}

}  // namespace
}  // namespace quelmor_desktop
