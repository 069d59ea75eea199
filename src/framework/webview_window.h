#pragma once
// A handle to one of the application's web-view windows (one window with one web view). Handles
// are cheap to copy and may be used from any thread: on the main thread an operation runs at once,
// elsewhere it is handed to the main thread and the caller waits for its result. Once the window
// is destroyed every operation fails with ErrorKind::window_not_found.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/error.h"
#include "framework/ids.h"
#include "framework/native_view.h"
#include "framework/window_event.h"
#include "support/url.h"

namespace framework {

class App;

namespace detail {
struct WindowCore;
struct CoreAccess;
}  // namespace detail

using WindowEventListener = std::function<void(const WindowEvent&)>;

class WebviewWindow {
 public:
  explicit WebviewWindow(std::shared_ptr<detail::WindowCore> core) : core_(std::move(core)) {}

  const std::string& label() const;
  WindowId id() const;
  App app() const;

  Result<void> show() const;
  Result<void> set_focus() const;
  // Closes the window at once, without a close request; listeners see Destroyed.
  Result<void> destroy() const;
  Result<bool> is_focused() const;
  Result<bool> is_fullscreen() const;

  // Hands the script to the web view; its outcome in the page is not awaited.
  Result<void> eval(std::string_view script) const;
  Result<void> navigate(const support::Url& url) const;
  // The top page's current URL as the web view reports it.
  Result<std::string> url() const;
  // Whether the page answers; a page stuck in a script does not, and runs no script handed to it.
  Result<bool> is_responsive() const;
  // Loads the page again without the page's help: a page that does not answer is replaced.
  Result<void> reload() const;

  Result<void> open_devtools() const;
  Result<void> close_devtools() const;
  Result<bool> is_devtools_open() const;

  // Runs `work` with the native web view on the main thread: at once when called there,
  // otherwise posted (this call then returns without waiting for it).
  Result<void> with_webview(
      std::move_only_function<void(const native::WebviewObjects&)> work) const;
  // The native window; main thread only, since native objects belong to it.
  Result<native::Window> native_window() const;

  // Listeners run on the main thread in the order they were added, for as long as the window
  // lives.
  void on_window_event(WindowEventListener listener) const;

  friend bool operator==(const WebviewWindow& a, const WebviewWindow& b) {
    return a.core_ == b.core_;
  }

 private:
  friend struct detail::CoreAccess;

  std::shared_ptr<detail::WindowCore> core_;
};

}  // namespace framework
