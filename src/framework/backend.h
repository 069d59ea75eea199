#pragma once
// The interface between the portable framework and a platform backend (GTK in the application,
// in-memory in tests). The framework calls the public functions; they check once what every
// backend would have to check (mostly: main thread only) and call the protected `_impl` hooks,
// which do the platform's work. The backend reports what happens through the BackendEvents it was
// attached to, always on the main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/backend_window.h"
#include "framework/error.h"
#include "framework/geometry.h"
#include "framework/ids.h"
#include "framework/ipc.h"
#include "framework/main_task.h"
#include "framework/menu_types.h"
#include "framework/native_view.h"
#include "framework/new_window.h"
#include "framework/page_load.h"
#include "framework/plugin_services.h"
#include "framework/uri_scheme.h"
#include "framework/window_event.h"
#include "framework/window_options.h"

namespace framework {

// The framework's side of a backend's events, implemented by the framework. The backend calls
// these on the main thread only.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;

  // The loop runs: the framework calls the setup hook, then delivers Ready.
  virtual void loop_ready() = 0;
  virtual void reopen(bool has_visible_windows) = 0;
  virtual void exit_requested(std::optional<int> code) = 0;
  // The loop has ended; nothing is delivered after this.
  virtual void loop_exited() = 0;

  // A top-frame navigation (sub-frame navigations follow the engine's defaults); true: go on.
  virtual bool navigation_requested(WindowId window, std::string_view url) = 0;
  // The window built for the request (the backend hands its web view to the engine), or none.
  // `features.opener` is `window`.
  virtual std::optional<WindowId> new_window_requested(WindowId window, std::string_view url,
                                                       const NewWindowFeatures& features) = 0;
  virtual void page_load(WindowId window, PageLoadEvent event, std::string_view url) = 0;
  // CloseRequested: the framework delivers it, then destroys the window. Destroyed: the window is
  // gone (report it also after destroy_window, the framework ignores repeats).
  virtual void window_event(WindowId window, const WindowEvent& event) = 0;
  virtual void menu_activated(MenuId item) = 0;
  // One message of the bridge script, as posted, with the document the window's top frame shows.
  virtual void ipc_message(WindowId window, const ShownDocument& shown, std::string_view body,
                           IpcReply reply) = 0;
  // Whether the top page at `page_url` in `window` may show desktop notifications through the
  // web's own Notification API. The authority that decides page commands answers it, for the
  // notification plugin's "notify" command, so one set of capabilities governs both roads.
  virtual bool notifications_allowed(WindowId window, std::string_view page_url) = 0;
  // The origins on whose every page the authority allows notifications, known before any page.
  virtual std::vector<std::string> notification_origins() = 0;
  // `finish` must be called on the main thread; the framework arranges that.
  virtual void uri_scheme_request(WindowId window, std::string_view scheme, UriRequest request,
                                  std::move_only_function<void(UriAnswer)> finish) = 0;
};

struct BackendConfig {
  std::string product_name;
  // The bridge script the backend injects before every other initialization script carries it.
  std::string bridge_key;
  // Registered before the first page loads, as web engines require.
  std::vector<std::string> uri_schemes;
  std::optional<Icon> default_window_icon;
};

// How a launch of the program goes on: as the application's running instance, or handed over to
// the instance that runs already (which sees it as a reopen), after which the launch ends.
enum class Launch : std::uint8_t { primary, handed_over };

// What a backend is asked to build. `main_frame_scripts` run in order at document start in the
// top frame only, after the backend's own bridge script.
struct WindowDefinition {
  WindowId id = 0;
  std::string label;
  WebviewUrl url = WebviewUrl::external(support::Url());
  WindowOptions options;
  std::vector<std::string> main_frame_scripts;
};

class Backend {
 public:
  virtual ~Backend();

  // The first thing a program does, before it opens any file of its own: a second launch is
  // handed to the running instance here. A failure to find out is not an answer of its own: the
  // launch goes on as primary and attach reports the failure, once the program can record it.
  Launch claim_instance();
  Result<void> attach(BackendEvents& events, BackendConfig config);
  // Runs the event loop on the calling (main) thread. A platform loop returns its exit status
  // when it has ended; a loop driven from outside (tests) returns 0 as soon as it is ready.
  int run();
  // Relaunches the whole application; never returns.
  [[noreturn]] void restart();

  bool is_main_thread() const { return is_main_thread_impl(); }
  // Any thread. Fails once the event loop has ended; a task accepted but never run is destroyed
  // unrun, which is how waiting callers learn that the loop went away.
  Result<void> post(MainTask task) { return post_impl(std::move(task)); }

  // Main thread only, all of them.
  Result<void> create_window(const WindowDefinition& definition);
  Result<void> show(WindowId window);
  Result<void> set_focus(WindowId window);
  Result<void> destroy_window(WindowId window);
  Result<bool> is_focused(WindowId window);
  Result<bool> is_fullscreen(WindowId window);
  Result<std::string> url(WindowId window);
  Result<void> eval(WindowId window, std::string_view script);
  Result<void> navigate(WindowId window, std::string_view url);
  Result<bool> is_responsive(WindowId window);
  Result<void> reload(WindowId window);
  Result<void> open_devtools(WindowId window);
  Result<void> close_devtools(WindowId window);
  Result<bool> is_devtools_open(WindowId window);
  Result<native::WebviewObjects> native_webview(WindowId window);

  Result<void> start_dragging(WindowId window);
  Result<void> toggle_maximize(WindowId window);
  Result<void> set_background_color(WindowId window, std::optional<Color> color);
  Result<void> set_theme(WindowId window, std::optional<Theme> theme);

  Result<void> create_menu_node(const MenuNodeInfo& definition);
  Result<void> append_menu_node(MenuId parent, MenuId child);
  // The application-wide menu bar, shown in every window; none removes it.
  Result<void> set_app_menu(std::optional<MenuId> menu_bar);
  Result<void> set_windows_menu(MenuId submenu);
  Result<void> set_menu_item_text(MenuId item, std::string_view text);
  Result<void> set_menu_item_enabled(MenuId item, bool enabled);
  // A predefined item was chosen: the backend performs its standard command (on the focused
  // window where it acts on one).
  void perform_predefined(PredefinedKind kind, const std::optional<AboutMetadata>& about);

  PluginServices plugin_services() { return plugin_services_impl(); }

 protected:
  virtual Launch claim_instance_impl() = 0;
  virtual Result<void> attach_impl(BackendEvents& events, BackendConfig config) = 0;
  virtual int run_impl() = 0;
  [[noreturn]] virtual void restart_impl() = 0;
  virtual bool is_main_thread_impl() const = 0;
  virtual Result<void> post_impl(MainTask task) = 0;

  // Builds the window; the backend owns what it returns until the window is destroyed.
  virtual Result<BackendWindow*> create_window_impl(const WindowDefinition& definition) = 0;
  // The live window with this id: the one place where a window operation finds its window.
  virtual Result<BackendWindow*> window_impl(WindowId window) = 0;

  virtual Result<void> create_menu_node_impl(const MenuNodeInfo& definition) = 0;
  virtual Result<void> append_menu_node_impl(MenuId parent, MenuId child) = 0;
  virtual Result<void> set_app_menu_impl(std::optional<MenuId> menu_bar) = 0;
  virtual Result<void> set_windows_menu_impl(MenuId submenu) = 0;
  virtual Result<void> set_menu_item_text_impl(MenuId item, std::string_view text) = 0;
  virtual Result<void> set_menu_item_enabled_impl(MenuId item, bool enabled) = 0;
  virtual void perform_predefined_impl(PredefinedKind kind,
                                       const std::optional<AboutMetadata>& about) = 0;

  virtual PluginServices plugin_services_impl() = 0;

 private:
  void require_main_thread(std::string_view operation) const;
  Result<BackendWindow*> live_window(std::string_view operation, WindowId window);
};

}  // namespace framework
