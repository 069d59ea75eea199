// Control lines: one JSON object per line on standard input, {"id": n, "op": "...", ...}. Each
// is carried out from this (non-main) thread through the framework's handles, which hand the work
// to the main thread, and answered with a "control_result" record.

#include <fmt/format.h>

#include <future>
#include <iostream>
#include <string>

#include "driver.h"
#include "framework/plugins/dialog.h"
#include "framework/plugins/opener.h"
#include "framework/plugins/updater.h"
#include "framework/runtime.h"
#include "journal.h"
#include "support/url.h"

namespace e2e {
namespace {

using framework::App;
using framework::Result;
using framework::WebviewWindow;
using nlohmann::json;

namespace updater = framework::plugins::updater;

// Check, download and install as the shell's update flow does, then restart into the installed
// program; "update_result" says how it went.
framework::Task<void> run_update(App app) {
  using namespace std::chrono_literals;
  // The check gets a 15-second timeout. If the updater cannot be built, that error is the only
  // "update_result" of this run.
  auto built = updater::builder(app).timeout(15s).build();
  if (!built) {
    record("update_result", {{"error", built.error().message()}});
    co_return;
  }
  // The check resolves to an error or to an optional update. An empty optional means nothing newer
  // was found, so both cases end the run with an "update_result" that carries an error: the
  // literal "up to date", or the failure's message.
  auto checking = built->check();
  auto found = co_await std::move(checking);
  if (!found || !*found) {
    record("update_result", {{"error", found ? "up to date" : found.error().message()}});
    co_return;
  }
  // The update is copied out of the result so the install closure below can capture it by value.
  // Downloading may take up to 300 seconds.
  updater::Update update = **found;
  update.download_timeout(300s);
  // The progress and finish callbacks are left empty: only the final bytes matter here.
  auto downloading = update.download([](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  auto bytes = co_await std::move(downloading);
  if (!bytes) {
    record("update_result", {{"error", bytes.error().message()}});
    co_return;
  }
  // The install runs on the blocking pool with its own copy of the update, and the downloaded
  // archive is moved in rather than copied.
  auto installing = framework::runtime::spawn_blocking(
      [update, archive = std::move(*bytes)] { return update.install(archive); });
  auto installed = co_await installing;
  // The result is nested: the outer level says whether the pool job ran, the inner one whether the
  // install succeeded. The message comes from whichever level failed.
  if (!installed || !*installed) {
    record("update_result",
           {{"error", installed ? installed->error().message() : installed.error().message()}});
    co_return;
  }
  // The version is recorded before the restart is posted to the main thread. Whether that post
  // succeeded is discarded.
  record("update_result", {{"installed", update.version()}});
  static_cast<void>(app.run_on_main_thread([app] { app.restart(); }));
}

// Spawns the flow and drops the handle, so the "update" control line is answered at once. The
// outcome arrives later as an "update_result" record.
void start_update(const App& app) {
  auto handle = framework::runtime::spawn([app] { return run_update(app); });
  static_cast<void>(handle);  // detached
}

// Turns a framework result into a reply: an error gives ok false with its message, a void success
// gives ok true alone, and any other success adds the value.
template <typename T>
json answer(const Result<T>& result) {
  if (!result) return {{"ok", false}, {"error", result.error().message()}};
  if constexpr (std::is_void_v<T>) {
    return {{"ok", true}};
  } else {
    return {{"ok", true}, {"value", *result}};
  }
}

json failure(std::string text) {
  return {{"ok", false}, {"error", std::move(text)}};
}

// The message and title fall back to fixed texts. With "blocking" unset, the reply only says
// whether the dialog could be shown, and the answer comes later in a "dialog_answer" record. With
// it set, the reply is always ok and the answer is recorded by a pool thread.
json dialog_line(const App& app, const json& line) {
  namespace dialog = framework::plugins::dialog;
  auto builder = dialog::message(app, line.value("message", std::string("message")))
                     .title(line.value("title", std::string("E2E dialog")))
                     .kind(dialog::MessageDialogKind::warning);
  if (line.value("custom", false)) {
    builder.buttons(dialog::MessageDialogButtons::ok_cancel_custom("Update", "Later"));
  }
  if (!line.value("blocking", false)) {
    return answer(builder.show([](bool accepted) {
      record("dialog_answer", {{"accepted", accepted}, {"blocking", false}});
    }));
  }
  // Blocks a thread of the runtime's blocking pool until the dialog is answered on the main
  // thread.
  auto job = framework::runtime::spawn_blocking([builder] {
    const bool accepted = builder.blocking_show();
    record("dialog_answer", {{"accepted", accepted}, {"blocking", true}});
  });
  static_cast<void>(job);
  return {{"ok", true}};
}

// Posts the work to the main thread and blocks this control thread on a future until the closure
// has filled it. This is why it must run off the main thread. "hide_zoom" reports whether the
// window had a zoom button, "native_layout" reports the webview and superview sizes (zero when
// there is no superview), and the two layout ops reply with an empty object.
json native_line(const WebviewWindow& window, const std::string& op) {
  auto done = std::make_shared<std::promise<json>>();
  auto result = done->get_future();
  auto posted = window.with_webview([op, done](const framework::native::WebviewObjects& objects) {
    json value = json::object();
    if (op == "hide_zoom") {
      const auto zoom = objects.window.standard_button(framework::native::WindowButton::zoom);
      if (zoom) zoom->set_hidden(true);
      value["had_zoom"] = zoom.has_value();
    } else if (op == "native_layout") {
      const auto bounds = objects.webview.bounds();
      const auto superview = objects.webview.superview();
      const auto outer = superview ? superview->bounds() : framework::native::Rect{};
      value = {{"webview", {bounds.size.width, bounds.size.height}},
               {"superview", {outer.size.width, outer.size.height}},
               {"has_window", objects.webview.window().has_value()}};
    } else if (op == "layout_fullscreen" || op == "layout_normal") {
      layout_in_frame(objects.webview, op == "layout_fullscreen");
    }
    done->set_value(value);
  });
  // If posting fails, the closure never runs and the promise is never set, so the error is
  // returned without waiting on the future.
  if (!posted) return answer(posted);
  return {{"ok", true}, {"value", result.get()}};
}

// App-wide ops are tried first. Every other op needs a window, named by "window" and defaulting to
// "main". An op that matches nothing is answered "unknown op".
json carry_out(const App& app, const json& line) {
  const std::string op = line.value("op", "");
  if (op == "windows") {
    json labels = json::array();
    for (const auto& [label, window] : app.webview_windows()) labels.push_back(label);
    return {{"ok", true}, {"value", labels}};
  }
  if (op == "build_window") {
    // Defaults: the label "window-x", the hosted URL from the settings, and no options.
    const auto built =
        build_app_window(app, line.value("label", "window-x"), line.value("url", settings().hosted),
                         line.value("options", json::object()));
    if (!built) return failure(built.error().message());
    return {{"ok", true}};
  }
  if (op == "dialog") return dialog_line(app, line);
  if (op == "open_url") {
    return answer(
        framework::plugins::opener::opener(app).blocking_open_url(app, line.value("url", "")));
  }
  if (op == "menu_text" || op == "menu_enabled") {
    // Changes the test menu's "Check Something" item, which build_menu registered as managed
    // state.
    const auto& item = app.state<MenuItems>().check;
    if (op == "menu_text") return answer(item.set_text(line.value("text", "")));
    return answer(item.set_enabled(line.value("enabled", true)));
  }
  if (op == "update") {
    start_update(app);
    return {{"ok", true}};
  }
  if (op == "restart") {
    // MUST stops the program if the restart cannot be posted to the main thread.
    MUST(app.run_on_main_thread([app] { app.restart(); }));
    return {{"ok", true}};
  }

  // The window is looked up before the op is matched, so an unknown op sent to a missing window is
  // answered "no such window".
  const auto window = app.get_webview_window(line.value("window", "main"));
  if (!window) return failure("no such window");
  if (op == "eval") return answer(window->eval(line.value("script", "")));
  if (op == "navigate") {
    const auto url = support::Url::parse(line.value("url", ""));
    // An unparsable URL is refused here and never reaches the window.
    if (!url) return failure("bad URL");
    return answer(window->navigate(*url));
  }
  if (op == "url") return answer(window->url());
  if (op == "show") return answer(window->show());
  if (op == "set_focus") return answer(window->set_focus());
  if (op == "destroy") return answer(window->destroy());
  if (op == "is_focused") return answer(window->is_focused());
  if (op == "is_fullscreen") return answer(window->is_fullscreen());
  if (op == "open_devtools") return answer(window->open_devtools());
  if (op == "close_devtools") return answer(window->close_devtools());
  if (op == "is_devtools_open") return answer(window->is_devtools_open());
  if (op == "hide_zoom" || op == "native_layout" || op == "layout_fullscreen" ||
      op == "layout_normal") {
    return native_line(*window, op);
  }
  return failure(fmt::format("unknown op {}", op));
}

}  // namespace

// Runs until standard input ends. Parsing with exceptions disabled turns bad JSON into a discarded
// value, which, like any other non-object line, is skipped without a reply. The reply echoes the
// line's "id" (0 when absent) and "op".
void serve_control_lines(App app) {
  std::string text;
  while (std::getline(std::cin, text)) {
    const json line = json::parse(text, nullptr, false);
    if (!line.is_object()) continue;
    json result = carry_out(app, line);
    result["id"] = line.value("id", 0);
    result["op"] = line.value("op", "");
    record("control_result", std::move(result));
  }
}

}  // namespace e2e
