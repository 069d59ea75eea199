/*
 * Runs the desktop framework as a test program that writes what happens to a journal and is
 * steered by control lines on standard input. main reads the hosted URL, the log path and the
 * updater settings from its arguments, then builds the app with a test authority, a start-page
 * scheme, plugins and a menu. Each application window first loads the start page, which checks its
 * own response and moves on to the target URL passed in its query. Commands, menu, run and window
 * events, navigations and popups are all recorded. setup builds the menu and the main window, then
 * starts the control thread.
 */
#include "driver.h"

#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "backend_gtk/make_backend.h"
#include "framework/app_builder.h"
#include "framework/native_view.h"
#include "framework/plugins/dialog.h"
#include "framework/plugins/notification.h"
#include "framework/plugins/opener.h"
#include "framework/plugins/updater.h"
#include "framework/plugins/window_state.h"
#include "framework/runtime.h"
#include "framework/webview_window_builder.h"
#include "journal.h"
#include "platform_linux/linux_services.h"
#include "support/panic.h"
#include "support/url.h"

namespace e2e {
namespace {

using framework::App;
using framework::WebviewWindow;
using framework::WindowEvent;
using nlohmann::json;

// Filled from --hosted by main before the app is built, and read through settings().
Settings the_settings;
// Counters for the labels of menu-made windows and popups. They start at 1, so the first "New
// Window" is "window-1". They are atomic because windows are built from worker tasks.
std::atomic<std::uint64_t> window_counter{1};
// Shared by all parent windows: a first popup from "main" is "popup-main-1", and a later one from
// "window-1" is "popup-window-1-2".
std::atomic<std::uint64_t> popup_counter{1};

std::string origin_of(const support::Url& url) {
  return url.protocol() + "//" + url.host();
}

// Pages of the hosted origin and of the start page, in the windows "main" and "window-*", may
// call every command but "e2e_forbidden"; everything else is refused.
class TestAuthority final : public framework::Authority {
 protected:
  // The checks run in order. "e2e_forbidden" is refused in every window. Otherwise the window
  // label must be "main" or start with "window-", and the page must have the hosted URL's origin
  // or the start scheme's localhost. A page URL or hosted URL that fails to parse refuses the
  // call, and popup windows are always refused.
  std::expected<void, std::string> check_impl(
      const framework::CommandAccess& access) const override {
    if (access.command == "e2e_forbidden") {
      return std::unexpected(std::string("e2e_forbidden is never allowed"));
    }
    const bool app_window = access.window_label == "main" ||
                            std::string_view(access.window_label).starts_with("window-");
    const auto page = support::Url::parse(access.page_url);
    const auto hosted = support::Url::parse(settings().hosted);
    const bool known_origin = page && hosted &&
                              (origin_of(*page) == origin_of(*hosted) ||
                               origin_of(*page) == fmt::format("{}://localhost", START_SCHEME));
    if (app_window && known_origin) return {};
    return std::unexpected(fmt::format("{} not allowed for window {} on {}", access.command,
                                       access.window_label, access.page_url));
  }
};

std::string start_page_url(const std::string& target) {
  std::string encoded;
  for (const unsigned char c : target) {
    if (std::isalnum(c) || std::strchr("-._~", c) != nullptr) {
      encoded += static_cast<char>(c);
    } else {
      encoded += fmt::format("%{:02X}", c);
    }
  }
  return fmt::format("{}://localhost/?to={}", START_SCHEME, encoded);
}

// The start page: a title strip to drag by, a check of its own response headers, a request the
// handler answers from a worker thread, and the move on to its target.
constexpr std::string_view START_PAGE = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>start</title>
<style>
  html, body { margin: 0; height: 100%; background: #fafafa; font: 14px sans-serif; }
  .titlebar { position: fixed; top: 0; left: 0; right: 0; height: 38px; background: #dde3ea; }
  main { padding: 60px 24px; }
</style></head>
<body>
<div class="titlebar" data-drag-region></div>
<main><h1>Starting</h1><img id="blocked" alt="" src="http://127.0.0.1:9/pixel.png"></main>
<script>
(async function () {
  const invoke = window.__FRAMEWORK_INTERNALS__.invoke;
  const violations = [];
  document.addEventListener('securitypolicyviolation', (event) => violations.push(event.violatedDirective));
  const missing = await fetch('/missing');
  await new Promise((resolve) => setTimeout(resolve, 50));
  await invoke('e2e_report', { event: 'start_page', data: {
    origin: location.origin, secure: isSecureContext, status: missing.status,
    header: missing.headers.get('X-E2E'), violations,
  } });
  const target = new URLSearchParams(location.search).get('to');
  if (target && !location.hash.includes('stay')) location.replace(target);
})();
</script>
</body></html>
)HTML";

// Records every request. "/missing" is answered later from a spawned task. Any other path,
// including an unparsable URL, gets the start page with a policy that allows only inline script
// and style and same-origin fetches. This blocks the page's image, which shows up in the
// violations it reports.
void serve_start_page(const framework::UriSchemeContext& context,
                      const framework::UriRequest& request, framework::UriResponder responder) {
  record("scheme_request", {{"url", request.url},
                            {"method", request.method},
                            {"window", std::string(context.webview_label)}});
  const auto url = support::Url::parse(request.url);
  if (url && url->pathname() == "/missing") {
    // Answered from a worker thread: the framework carries the answer to the main thread.
    auto job = framework::runtime::spawn([responder = std::move(responder)]() mutable {
      // The 404 carries the X-E2E header, which the page reads back, and the two-byte body "no".
      responder.respond(
          {404, {{"Content-Type", "text/plain"}, {"X-E2E", "from-worker"}}, {'n', 'o'}});
    });
    static_cast<void>(job);
    return;
  }
  responder.respond({200,
                     {{"Content-Type", "text/html; charset=utf-8"},
                      {"Content-Security-Policy",
                       "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                       "connect-src 'self'"}},
                     std::vector<std::uint8_t>(START_PAGE.begin(), START_PAGE.end())});
}

// Checks the kinds in order and names everything else "drag_drop".
const char* event_name(const WindowEvent& event) {
  if (event.is<WindowEvent::Resized>()) return "resized";
  if (event.is<WindowEvent::Moved>()) return "moved";
  if (event.is<WindowEvent::CloseRequested>()) return "close_requested";
  if (event.is<WindowEvent::Destroyed>()) return "destroyed";
  if (event.is<WindowEvent::Focused>()) return "focused";
  if (event.is<WindowEvent::ScaleFactorChanged>()) return "scale_factor_changed";
  if (event.is<WindowEvent::ThemeChanged>()) return "theme_changed";
  if (event.is<WindowEvent::FullscreenChanged>()) return "fullscreen_changed";
  return "drag_drop";
}

// Adds fields only for the kinds listed here, so a move, a resize and so on carry their data,
// while close, destroy and scale changes give an empty object. The drop phase is written as its
// integer value.
json event_fields(const WindowEvent& event) {
  json fields = json::object();
  if (const auto* resized = event.get_if<WindowEvent::Resized>()) {
    fields = {{"width", resized->size.width}, {"height", resized->size.height}};
  } else if (const auto* moved = event.get_if<WindowEvent::Moved>()) {
    fields = {{"x", moved->position.x}, {"y", moved->position.y}};
  } else if (const auto* focused = event.get_if<WindowEvent::Focused>()) {
    fields = {{"focused", focused->focused}};
  } else if (const auto* fullscreen = event.get_if<WindowEvent::FullscreenChanged>()) {
    fields = {{"fullscreen", fullscreen->fullscreen}};
  } else if (const auto* theme = event.get_if<WindowEvent::ThemeChanged>()) {
    fields = {{"theme", theme->theme == framework::Theme::dark ? "dark" : "light"}};
  } else if (const auto* drop = event.get_if<WindowEvent::DragDrop>()) {
    fields = {{"phase", static_cast<int>(drop->phase)}, {"paths", drop->paths}};
  }
  return fields;
}

// Only "about:blank" gets a new window. An http or https URL is handed to the system opener and
// denied, and any other scheme is simply denied. A popup opens unfocused and is always allowed to
// navigate. Its own new-window requests are denied, and its "popup-" label keeps it out of the
// window-state filter and out of the authority's allowed windows.
framework::NewWindowResponse open_popup(const App& app, const std::string& parent,
                                        const support::Url& url,
                                        const framework::NewWindowFeatures& features) {
  record("new_window_requested", {{"window", parent}, {"url", url.href()}});
  if (url.href() != "about:blank") {
    if (url.scheme() == "http" || url.scheme() == "https") {
      auto started = framework::plugins::opener::opener(app).open_url(
          app, url.href(), [href = url.href()](framework::Result<void> opened) {
            record("external_open", {{"url", href}, {"ok", opened.has_value()}});
          });
      // A failure to start the opener is recorded here with ok false.
      if (!started) record("external_open", {{"url", url.href()}, {"ok", false}});
    }
    return framework::NewWindowResponse::deny();
  }
  const std::string label = fmt::format("popup-{}-{}", parent, popup_counter.fetch_add(1));
  auto popup = framework::WebviewWindowBuilder(app, label, framework::WebviewUrl::external(url))
                   .window_features(features)
                   .title("Popup")
                   .visible(true)
                   .focused(false)
                   .initialization_script_for_main_frame("window.__e2ePopupScript = true;")
                   .on_navigation([label](const support::Url& to) {
                     record("popup_navigation", {{"window", label}, {"url", to.href()}});
                     return true;
                   })
                   .on_new_window([](const support::Url&, const framework::NewWindowFeatures&) {
                     return framework::NewWindowResponse::deny();
                   })
                   .build();
  if (!popup) {
    record("popup_failed", {{"error", popup.error().message()}});
    return framework::NewWindowResponse::deny();
  }
  record("popup_built", {{"window", label}});
  return framework::NewWindowResponse::create(*popup);
}

// "e2e_report" needs an "event" argument and records its "data" under that event name, or under
// "report" when the name is not a string. It adds the window label ("" when there is none) and the
// page URL, and replies null. "e2e_echo" returns its arguments, and anything else is left to other
// handlers.
framework::CommandOutcome handle_command(const framework::Invoke& invoke) {
  if (invoke.command() == "e2e_report") {
    auto event = invoke.arg("event");
    if (!event) return std::unexpected(event.error().message());
    json context = invoke.args().value("data", json::object());
    context["window"] = invoke.webview_window() ? invoke.webview_window()->label() : "";
    context["page"] = invoke.page_url();
    record((*event)->is_string() ? (*event)->get<std::string>() : "report", std::move(context));
    return json(nullptr);
  }
  if (invoke.command() == "e2e_echo") return invoke.args();
  if (invoke.command() == "e2e_forbidden") {
    // The authority refuses this command: a record here says a refused call ran anyway.
    record("reached", {{"command", invoke.command()}});
    return json("reached");
  }
  return framework::not_handled;
}

// Every menu event is recorded. Only "new" acts, building a window on a worker with the next
// "window-N" label.
void handle_menu(const App& app, const framework::MenuEvent& event) {
  record("menu_event", {{"id", event.id}});
  if (event.id == "new") {
    // Windows made from a menu command come from a worker, as the shell's do.
    auto job = framework::runtime::spawn([app] {
      const std::string label = fmt::format("window-{}", window_counter.fetch_add(1));
      auto window = build_app_window(app, label, settings().hosted, json::object());
      record("window_built", {{"window", label}, {"ok", window.has_value()}});
    });
    static_cast<void>(job);
  }
}

// Item creation goes through MUST, so a failure there stops the program. Only the menu's own
// creation, appending and the Window-menu call return errors.
framework::Result<framework::Menu> build_menu(const App& app) {
  using framework::PredefinedKind;
  using framework::PredefinedMenuItem;
  using framework::Submenu;
  auto predefined = [&](PredefinedKind kind) { return MUST(PredefinedMenuItem::make(app, kind)); };
  auto item = [&](const char* id, const char* text, std::optional<std::string> accelerator) {
    return MUST(framework::MenuItem::make(app, id, text, true, std::move(accelerator)));
  };
  framework::AboutMetadata about;
  about.name = "quelmor-e2e";
  about.version = E2E_VERSION;  // the project's, from the build
  const auto check = item("check", "Check Something", std::nullopt);
  // Managed before the menu is built, so the control ops "menu_text" and "menu_enabled" can reach
  // the same item.
  app.manage(MenuItems{check});
  auto menu = framework::Menu::make(app);
  if (!menu) return menu;
  const Submenu submenus[] = {
      MUST(Submenu::with_items(
          app, "quelmor-e2e", true,
          {MUST(PredefinedMenuItem::about(app, std::nullopt, about)), check,
           predefined(PredefinedKind::separator), predefined(PredefinedKind::services),
           predefined(PredefinedKind::separator), predefined(PredefinedKind::hide),
           predefined(PredefinedKind::show_all), predefined(PredefinedKind::separator),
           predefined(PredefinedKind::quit)})),
      MUST(Submenu::with_items(
          app, "File", true,
          {item("new", "New Window", "CmdOrCtrl+N"), predefined(PredefinedKind::close_window)})),
      MUST(Submenu::with_items(
          app, "Edit", true,
          {predefined(PredefinedKind::undo), predefined(PredefinedKind::redo),
           predefined(PredefinedKind::separator), predefined(PredefinedKind::cut),
           predefined(PredefinedKind::copy), predefined(PredefinedKind::paste),
           predefined(PredefinedKind::select_all)})),
      MUST(Submenu::with_items(
          app, "View", true,
          {item("zoom-in", "Zoom In", "CmdOrCtrl+Plus"),
           item("zoom-reset", "Actual Size", "CmdOrCtrl+0"), predefined(PredefinedKind::separator),
           predefined(PredefinedKind::fullscreen)})),
      MUST(Submenu::with_items(
          app, "Window", true,
          {predefined(PredefinedKind::minimize), predefined(PredefinedKind::maximize),
           predefined(PredefinedKind::separator), predefined(PredefinedKind::close_window)})),
  };
  for (const Submenu& submenu : submenus) {
    TRY(menu->append(submenu));
  }
  // Index 4 is the "Window" submenu, so reordering the array above means changing this index.
  TRY(submenus[4].set_as_windows_menu());
  return menu;
}

// Menu first, then the main window. The detached control thread starts only when both succeeded,
// and it runs until standard input ends.
framework::Result<void> setup(App& app) {
  auto menu = TRY(build_menu(app));
  TRY(app.set_menu(menu));
  TRY(build_app_window(app, "main", settings().hosted, json::object()));
  std::thread([app] { serve_control_lines(app); }).detach();
  return {};
}

// Records the run events shown here and ignores any other kind. An exit request without a code
// records null.
void handle_run_event(const App&, const framework::RunEvent& event) {
  using framework::RunEvent;
  if (event.is<RunEvent::Ready>()) {
    record("run_event", {{"event", "ready"}});
  } else if (const auto* reopen = event.get_if<RunEvent::Reopen>()) {
    record("run_event",
           {{"event", "reopen"}, {"has_visible_windows", reopen->has_visible_windows}});
  } else if (const auto* requested = event.get_if<RunEvent::ExitRequested>()) {
    record("run_event", {{"event", "exit_requested"},
                         {"code", requested->code ? json(*requested->code) : json(nullptr)}});
  } else if (event.is<RunEvent::Exit>()) {
    record("run_event", {{"event", "exit"}});
  } else if (const auto* window = event.get_if<RunEvent::WindowEvent>()) {
    json context = event_fields(window->event);
    context["window"] = window->label;
    context["event"] = event_name(window->event);
    record("window_event", std::move(context));
  }
}

// The frame view class, behaving as the shell's frame does: a press moves the window, a double
// click whose press and release are at the same point zooms it.
struct FrameState {
  bool pending = false;
  double x = 0;
  double y = 0;
};

// The class is registered once per view registry under a fixed name, and later calls reuse it. A
// registration failure stops the program.
framework::native::ViewClass frame_class(framework::native::NativeViews& views) {
  using namespace framework::native;
  constexpr std::string_view NAME = "e2e::frame::WindowFrame0.1.4";
  if (auto found = views.find_view_class(NAME)) return *found;
  ViewClassHandlers handlers;
  handlers.accepts_first_mouse = [](const View&, const MouseEvent&) { return true; };
  // Every press first clears a pending double click. A press with a click count of 2 stores its
  // point instead of dragging, and any other count starts a window drag. Without a window nothing
  // happens beyond the record.
  handlers.mouse_down = [](const View& view, const MouseEvent& event) {
    auto* state = reinterpret_cast<FrameState*>(view.state_block().data());
    record("frame_mouse_down", {{"clicks", event.click_count},
                                {"x", event.location_in_window.x},
                                {"y", event.location_in_window.y}});
    state->pending = false;
    const auto window = view.window();
    if (!window) return;
    if (event.click_count == 2) {
      *state = {true, event.location_in_window.x, event.location_in_window.y};
    } else {
      window->perform_window_drag(event);
    }
  };
  // Only a release with a click count of 2 matters. std::exchange consumes the pending press, so
  // it zooms at most once. A press at (40, 12) and a release at (40, 12) zoom, while a release at
  // (41, 12) does not.
  handlers.mouse_up = [](const View& view, const MouseEvent& event) {
    if (event.click_count != 2) return;
    auto* state = reinterpret_cast<FrameState*>(view.state_block().data());
    const FrameState pending = std::exchange(*state, FrameState{});
    if (pending.pending && pending.x == event.location_in_window.x &&
        pending.y == event.location_in_window.y) {
      if (const auto window = view.window()) {
        record("frame_zoom", json::object());
        window->zoom();
      }
    }
  };
  auto registered = views.register_view_class(
      {std::string(NAME), std::move(handlers), sizeof(FrameState), alignof(FrameState)});
  if (!registered) support::fatal_stop("frame class", registered.error().message());
  return *registered;
}

}  // namespace

const Settings& settings() {
  return the_settings;
}

// Leaves the webview inset inside its superview: 6 points from the bottom edge and the top and
// right edges, or none when fullscreen. A 900 by 640 superview gives a frame at (0, 6) sized 894
// by 628. Sizes are clamped at zero.
void layout_in_frame(const framework::native::View& webview, bool fullscreen) {
  const auto superview = webview.superview();
  if (!superview) return;
  const auto bounds = superview->bounds();
  const double inset = fullscreen ? 0 : 6;
  webview.set_frame(
      {{0, inset},
       {std::max(bounds.size.width - inset, 0.0), std::max(bounds.size.height - 2 * inset, 0.0)}});
}

// Adds a frame view covering the superview, placed below the webview so that the webview stays on
// top, then insets the webview so the frame shows around it. A missing superview or view failure
// is recorded and leaves the webview as it was.
void install_frame(const framework::native::WebviewObjects& objects, bool fullscreen) {
  auto& views = objects.webview.views();
  const auto superview = objects.webview.superview();
  if (!superview) {
    record("frame_failed", json::object());
    return;
  }
  const auto frame = views.create_view(frame_class(views), superview->bounds());
  if (!frame) {
    record("frame_failed", {{"error", frame.error().message()}});
    return;
  }
  superview->add_subview(*frame, framework::native::Ordering::below, objects.webview);
  layout_in_frame(objects.webview, fullscreen);
}

// Every window opens on the start page, with the target URL encoded in its query. Options come
// from JSON with defaults. The two init scripts run in the order added, so a page sees "first"
// then "second". Navigation is refused for any path containing "refused". A frame is installed
// unless "frame" is false.
framework::Result<WebviewWindow> build_app_window(const App& app, const std::string& label,
                                                  const std::string& url, const json& options) {
  const auto start = support::Url::parse(start_page_url(url));
  if (!start) return framework::fail(framework::ErrorKind::invalid_argument, "bad start URL");
  framework::WebviewWindowBuilder builder(app, label, framework::WebviewUrl::custom(*start));
  // Any value other than "visible" or "transparent" falls back to "overlay". The title is hidden
  // by default only for "overlay".
  const std::string bar = options.value("title_bar", "overlay");
  builder.title(options.value("title", std::string("quelmor-e2e ") + label))
      .inner_size(options.value("width", 900.0), options.value("height", 640.0))
      .min_inner_size(options.value("min_width", 600.0), options.value("min_height", 400.0))
      .devtools(options.value("devtools", true))
      .title_bar_style(bar == "visible"       ? framework::TitleBarStyle::visible
                       : bar == "transparent" ? framework::TitleBarStyle::transparent
                                              : framework::TitleBarStyle::overlay)
      .hidden_title(options.value("hidden_title", bar == "overlay"))
      .visible(options.value("visible", true))
      .focused(options.value("focused", true));
  // The drag-and-drop handler stays on only when "drag_drop" is true.
  if (!options.value("drag_drop", false)) builder.disable_drag_drop_handler();
  if (options.contains("x"))
    builder.position(options["x"].get<double>(), options["y"].get<double>());
  const auto lights = options.value("traffic_light", json::array({10, 25}));
  builder.traffic_light_position({lights[0].get<double>(), lights[1].get<double>()});
  builder.initialization_script_for_main_frame(
      "window.__e2eScripts = (window.__e2eScripts || []).concat('first');");
  builder.initialization_script_for_main_frame(
      "window.__e2eScripts = (window.__e2eScripts || []).concat('second');");
  builder.on_navigation([label](const support::Url& to) {
    const bool allowed = to.pathname().find("refused") == std::string::npos;
    record("navigation", {{"window", label}, {"url", to.href()}, {"allowed", allowed}});
    return allowed;
  });
  builder.on_new_window(
      [app, label](const support::Url& to, const framework::NewWindowFeatures& features) {
        return open_popup(app, label, to, features);
      });
  builder.on_page_load([](const WebviewWindow& window, const framework::PageLoadPayload& load) {
    record(load.event == framework::PageLoadEvent::started ? "page_load_started"
                                                           : "page_load_finished",
           {{"window", window.label()}, {"url", load.url.href()}});
  });
  auto window = builder.build();
  // A build failure is returned before any frame is installed.
  if (!window) return window;
  if (options.value("frame", true)) {
    TRY(window->with_webview(
        [](const framework::native::WebviewObjects& objects) { install_frame(objects, false); }));
  }
  return window;
}

}  // namespace e2e

// Options are read in pairs, and unknown names are ignored. The hosted URL and the log are
// required (exit 2), and the journal must open before anything is recorded. A build failure exits
// with 1; otherwise the run's status is recorded and returned.
int main(int argc, char** argv) {
  support::route_terminate_through_panic_hook();
  std::string log_path;
  nlohmann::json updater_settings = {{"requireSignedVersion", true}};
  // The loop reads a pair only while a value follows its name. With argc 4, the pair (1, 2) is
  // read, and the lone argv[3] is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--hosted") e2e::the_settings.hosted = argv[i + 1];
    if (option == "--log") log_path = argv[i + 1];
    if (option == "--update-endpoint") updater_settings["endpoints"] = {argv[i + 1]};
    if (option == "--update-pubkey") updater_settings["pubkey"] = argv[i + 1];
  }
  if (e2e::the_settings.hosted.empty() || log_path.empty()) {
    std::fprintf(stderr, "usage: %s --hosted URL --log FILE\n", argv[0]);
    return 2;
  }
  if (!e2e::open_journal(log_path)) {
    std::fprintf(stderr, "cannot open the log %s\n", log_path.c_str());
    return 2;
  }
  // Which program runs: after an update's restart, the installed bundle's new one.
  std::error_code no_link;
  // The error-code overload does not throw: if the link cannot be read, an empty path is recorded.
  e2e::record("app_started",
              {{"exe", std::filesystem::read_symlink("/proc/self/exe", no_link).string()}});

  framework::Context context;
  context.product_name = "quelmor-e2e";
  context.identifier = "example.quelmor.desktop";
  context.package.name = "quelmor-e2e";
  context.package.version = MUST(support::parse_version(E2E_VERSION));
  context.authority = std::make_shared<e2e::TestAuthority>();
  // The updater plugin gets "requireSignedVersion" together with any endpoint and public key given
  // on the command line.
  context.plugin_settings["updater"] = std::move(updater_settings);

  framework::AppBuilder builder;
  builder.invoke_handler(e2e::handle_command)
      .register_asynchronous_uri_scheme_protocol(std::string(e2e::START_SCHEME),
                                                 e2e::serve_start_page)
      .plugin(framework::plugins::opener::init())
      .plugin(framework::plugins::notification::init())
      .plugin(framework::plugins::dialog::init())
      .plugin(framework::plugins::updater::init())
      .plugin(framework::plugins::window_state::Builder()
                  .with_filter([](std::string_view label) { return !label.starts_with("popup-"); })
                  .build())
      .setup(e2e::setup)
      .on_menu_event(e2e::handle_menu);
  // The Linux services give the GTK backend its window-state file and relaunch hook, and their
  // plugins are passed to the build.
  auto linux_services = framework::platform_linux::linux_services(context.identifier);
  auto backend = framework::backend_gtk::make_backend(
      {.application_id = context.identifier,
       .window_state_file = std::move(linux_services.window_state_file),
       .relaunch = std::move(linux_services.relaunch)});
  auto app = std::move(builder).build(std::move(context), backend, linux_services.plugins);
  if (!app) {
    e2e::record("build_failed", nullptr, "ERROR", app.error().message());
    std::fprintf(stderr, "could not initialize: %s\n", app.error().message().c_str());
    return 1;
  }
  const int status = app->run(e2e::handle_run_event);
  e2e::record("run_returned", {{"status", status}});
  return status;
}
