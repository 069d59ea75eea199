/*
 * Implements the window handle by sending each operation to the backend on the main thread through
 * the shared app core. Most operations go through on_main. It checks the core's destroyed flag
 * inside the main-thread call and then passes the backend the window id. destroy goes to the app
 * core instead. with_webview posts its work when called off the main thread and only logs later
 * failures. native_window refuses other threads outright. on_window_event appends to the core's
 * listener list under the core's mutex.
 */
#include "framework/webview_window.h"

#include <fmt/format.h>

#include "framework/app.h"
#include "framework/detail/app_core.h"
#include "framework/detail/core_access.h"
#include "framework/detail/guard.h"
#include "framework/detail/window_core.h"
#include "framework/log_targets.h"
#include "support/log.h"

namespace framework {

namespace detail {
// Gives framework internals the shared core behind a handle; the reference stays valid only while
// the handle lives.
const std::shared_ptr<WindowCore>& CoreAccess::core(const WebviewWindow& window) {
  return window.core_;
}
}  // namespace detail

namespace {

std::unexpected<Error> destroyed(const detail::WindowCore& window) {
  return fail(ErrorKind::window_not_found, fmt::format("window {} was destroyed", window.label));
}

// Runs `operation` on the backend for a window that still exists, on the main thread.
template <typename F>
auto on_main(const std::shared_ptr<detail::WindowCore>& window, F operation) {
  using R = std::invoke_result_t<F&, Backend&, WindowId>;
  // Captures by reference, which holds only because the caller waits for the result. The destroyed
  // check runs here, on the main thread, so it sees the window's current state and not a stale
  // one.
  return window->app->call_on_main([&]() -> R {
    if (window->destroyed) return destroyed(*window);
    return operation(window->app->backend(), window->id);
  });
}

}  // namespace

const std::string& WebviewWindow::label() const {
  return core_->label;
}
WindowId WebviewWindow::id() const {
  return core_->id;
}
App WebviewWindow::app() const {
  return App(core_->app);
}

Result<void> WebviewWindow::show() const {
  return on_main(core_, [](Backend& backend, WindowId id) { return backend.show(id); });
}

Result<void> WebviewWindow::set_focus() const {
  return on_main(core_, [](Backend& backend, WindowId id) { return backend.set_focus(id); });
}

Result<void> WebviewWindow::destroy() const {
  // Bypasses on_main, so no destroyed check happens here; destroy_window receives the shared core
  // itself.
  return core_->app->call_on_main([&] { return core_->app->destroy_window(core_); });
}

Result<bool> WebviewWindow::is_focused() const {
  return on_main(core_, [](Backend& backend, WindowId id) { return backend.is_focused(id); });
}

Result<bool> WebviewWindow::is_fullscreen() const {
  return on_main(core_, [](Backend& backend, WindowId id) { return backend.is_fullscreen(id); });
}

Result<void> WebviewWindow::eval(std::string_view script) const {
  // The view is captured as is, which works because the call waits until eval has run.
  return on_main(core_,
                 [script](Backend& backend, WindowId id) { return backend.eval(id, script); });
}

Result<void> WebviewWindow::navigate(const support::Url& url) const {
  // The URL becomes text on the calling thread, before the hand-over.
  return on_main(core_, [text = url.href()](Backend& backend, WindowId id) {
    return backend.navigate(id, text);
  });
}

Result<std::string> WebviewWindow::url() const {
  return on_main(core_, [](Backend& backend, WindowId id) { return backend.url(id); });
}

Result<bool> WebviewWindow::is_responsive() const {
  return on_main(core_, [](Backend& backend, WindowId id) { return backend.is_responsive(id); });
}

Result<void> WebviewWindow::reload() const {
  return on_main(core_, [](Backend& backend, WindowId id) { return backend.reload(id); });
}

Result<void> WebviewWindow::open_devtools() const {
  return on_main(core_, [](Backend& backend, WindowId id) { return backend.open_devtools(id); });
}

Result<void> WebviewWindow::close_devtools() const {
  return on_main(core_, [](Backend& backend, WindowId id) { return backend.close_devtools(id); });
}

Result<bool> WebviewWindow::is_devtools_open() const {
  return on_main(core_, [](Backend& backend, WindowId id) { return backend.is_devtools_open(id); });
}

Result<void> WebviewWindow::with_webview(
    std::move_only_function<void(const native::WebviewObjects&)> work) const {
  // Owns a copy of the core and the work, since a posted run outlives this call and the handle.
  auto run = [window = core_, work = std::move(work)]() mutable -> Result<void> {
    if (window->destroyed) return destroyed(*window);
    auto objects = TRY(window->app->backend().native_webview(window->id));
    detail::guarded([&] { work(objects); });
    return {};
  };
  // On the main thread the real result comes back. Elsewhere only the post's result returns, and a
  // later failure reaches nobody but the log.
  if (core_->app->backend().is_main_thread()) return run();
  return core_->app->backend().post([run = std::move(run), label = core_->label]() mutable {
    // No caller waits for a posted run, so its failure is logged under the label captured at
    // posting time.
    if (auto done = detail::guarded([&] { return run(); }); !done) {
      support::log::error(FRAMEWORK_TARGET, "native web view of window {} unavailable: {}", label,
                          done.error());
    }
  });
}

Result<native::Window> WebviewWindow::native_window() const {
  if (!core_->app->backend().is_main_thread()) {
    return fail(ErrorKind::wrong_thread, "native windows are available on the main thread only");
  }
  if (core_->destroyed) return destroyed(*core_);
  auto objects = TRY(core_->app->backend().native_webview(core_->id));
  return objects.window;
}

void WebviewWindow::on_window_event(WindowEventListener listener) const {
  // The lock guards the listener list against other threads. Once the window is destroyed, a new
  // listener is dropped without an error.
  std::lock_guard lock(core_->mutex);
  if (core_->destroyed) return;
  core_->listeners.push_back(std::move(listener));
}

}  // namespace framework
