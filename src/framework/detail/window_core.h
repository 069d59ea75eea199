#pragma once
// What the framework keeps per web-view window. Hooks are set before the window is built and
// used on the main thread only; listeners may be added from any thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/ids.h"
#include "framework/webview_hooks.h"
#include "framework/webview_window.h"
#include "framework/window_options.h"

namespace framework::detail {

class AppCore;

struct WindowConfig {
  std::string label;
  WebviewUrl url = WebviewUrl::external(support::Url());
  WindowOptions options;
  std::vector<std::string> main_frame_scripts;
  NavigationHook on_navigation;
  NewWindowHook on_new_window;
  PageLoadHook on_page_load;
};

struct WindowCore {
  WindowCore(WindowId id, std::string label, std::shared_ptr<AppCore> app)
      : id(id), label(std::move(label)), app(std::move(app)) {}

  const WindowId id;
  const std::string label;
  // Kept so the handle can reach the application; the registry's reference to the window is
  // dropped when the window is destroyed, which ends the cycle.
  const std::shared_ptr<AppCore> app;

  NavigationHook on_navigation;
  NewWindowHook on_new_window;
  PageLoadHook on_page_load;

  std::mutex mutex;
  std::vector<WindowEventListener> listeners;
  std::atomic<bool> destroyed{false};
};

}  // namespace framework::detail
