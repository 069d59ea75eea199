#pragma once
// backend_gtk's inside, shared by its source files. Nothing outside
// src/backend_gtk includes this header but the backend's own unit tests.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend_gtk/gobject_ref.h"
#include "backend_gtk/make_backend.h"
#include "backend_gtk/menu_gtk.h"
#include "backend_gtk/native_views_gtk.h"
#include "backend_gtk/notifications_gtk.h"
#include "framework/backend.h"

namespace framework::backend_gtk {

class Backend;

// What a user content manager's signal handlers know: the backend and the window whose web view
// the manager was made for. Popups related to that window's web view post here too. Lives as
// long as the manager.
struct BridgeOwner {
  Backend* backend = nullptr;
  WindowId window = 0;
  // Scripts of popups, added to this manager (the one popups really use) once per text.
  struct PopupScript {
    WebKitUserScript* script = nullptr;
    int users = 0;
  };
  std::map<std::string, PopupScript> popup_scripts;

  BridgeOwner(Backend* backend, WindowId window) : backend(backend), window(window) {}
  BridgeOwner(const BridgeOwner&) = delete;
  BridgeOwner& operator=(const BridgeOwner&) = delete;
  ~BridgeOwner() {
    for (auto& [source, entry] : popup_scripts) webkit_user_script_unref(entry.script);
  }
};

// The widgets around the web view: the menu bar slot and, below it, the content overlay. The
// overlay's layers, bottom to top: a base that only carries the minimum size, the web view, views
// the native-view interface adds, and the window controls of the overlay title-bar style.
struct WindowChrome {
  GtkBox* menu_slot = nullptr;
  GtkWidget* menu_bar = nullptr;
  GtkOverlay* content = nullptr;
  GtkWidget* controls = nullptr;         // overlay style only
  GtkWidget* transparent_bar = nullptr;  // transparent style only
  std::array<GtkWidget*, 3> buttons{};   // close, minimise, zoom
};

// The window whose user content manager this web view uses (itself, or the opener chain's first
// window for popups), and a reference on that manager.
struct BridgeLink {
  WindowId owner = 0;
  GRef<WebKitUserContentManager> content_manager;
  std::vector<std::string> popup_scripts;  // texts added to the owner's manager for this popup
};

// What the builder asked for that the backend keeps consulting.
struct BuiltWith {
  bool devtools = false;
  bool drag_drop_handler = true;
  // The window whose web view's new-window request this window answers (0: none). Such a
  // popup's view is related to the opener's, and the engine, not the backend, loads its first page.
  WindowId opener = 0;
  bool size_given = false;  // the builder chose the size (a popup's requested one then waits)
  bool position_given = false;
};

// The window's state as GTK last reported it.
struct WindowStateFlags {
  bool fullscreen = false;
  bool maximized = false;
  bool iconified = false;
  bool devtools_open = false;
};

// The geometry last reported to the framework, and the one outside maximised and full screen.
struct WindowGeometry {
  std::optional<PhysicalSize> reported_size;
  std::optional<PhysicalPosition> reported_position;
  int reported_scale = 1;
  guint report_source = 0;  // a geometry report waiting for the idle loop
  // The size and position outside maximised and full screen, logical, for the window state.
  int normal_width = 0;
  int normal_height = 0;
  int normal_x = 0;
  int normal_y = 0;
  bool position_known = false;
};

struct WindowAppearance {
  GRef<GtkCssProvider> background;
  std::optional<Theme> theme;  // forced theme, none: follow the system
  std::uint64_t theme_sequence = 0;
  Theme reported_theme = Theme::light;
};

// The URL of the latest navigation allowed, until a load starts; of the load that committed and
// of one that failed, until the load finishes; of the document the view shows. Until the first
// load of a window the backend started commits, the view shows the engine's initial empty
// document.
struct PageUrls {
  std::string decided;
  std::string committed;
  std::string failed;
  std::string shown;
  bool first_load_pending = false;
};

// The document the web view committed last, as the command bridge knows it (bridge_gtk.cpp). The
// bridge script's id for it is asked of the page once it commits; messages that arrive before
// the answer wait for it, and are refused when another document commits first.
struct CommittedDocument {
  struct Waiting {
    std::string body;
    IpcReply reply;
  };
  std::uint64_t generation = 0;  // counts commits; an answer about an earlier one is dropped
  std::string id;                // empty: not known
  bool asking = false;
  GRef<GCancellable> question;  // the pending question, cancelled when it no longer matters
  std::deque<Waiting> waiting;
  std::size_t waiting_bytes = 0;

  CommittedDocument() = default;
  CommittedDocument(const CommittedDocument&) = delete;
  CommittedDocument& operator=(const CommittedDocument&) = delete;
  ~CommittedDocument() {
    if (question) g_cancellable_cancel(question.get());
  }
};

// A close the user asked for, while the page answers whether it may go (close_gtk.cpp).
struct PendingClose {
  bool asked = false;             // the page runs its beforeunload handlers
  guint guard_source = 0;         // closes the window when no answer and no question comes
  GtkWidget* question = nullptr;  // the "leave this page?" dialog, while the user decides
};

// Keys the web view took for the page and the page has not handed back yet (page_keys_gtk.cpp).
// The page answers keys in order; one it consumed never comes back, so the oldest entries are
// dropped once a later key returns or the list is full.
struct HeldKeys {
  struct Held {
    GdkEvent* event = nullptr;  // a copy, owned
    gint64 handed_at = 0;       // monotonic microseconds
    bool acted = false;         // its accelerator already ran: the page's answer changes nothing
    bool begun = false;         // the page began to dispatch it: the key is the page's
    std::uint64_t press = 0;    // the press it is, or the one it repeats
  };
  std::deque<Held> held;
  // X repeats the key pressed last for as long as it is held, as more presses with no release
  // between. Presses are numbered; a repeat carries the number of the press it repeats, and
  // belongs to whoever got that press.
  std::uint64_t presses = 0;
  guint16 down_keycode = 0;
  std::uint64_t down_press = 0;   // 0: no key held down
  std::uint64_t pages_press = 0;  // the latest press the page began to dispatch

  HeldKeys() = default;
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;
  ~HeldKeys() {
    for (Held& key : held) gdk_event_free(key.event);
  }
};

struct PointerInput {
  // The last primary press on the web view, for window moves started by the page.
  guint press_button = 0;
  guint32 press_time = 0;
  // Drag and drop taken over from the page (BuiltWith::drag_drop_handler).
  bool drag_inside = false;
  bool drop_pending = false;
  guint drag_leave_source = 0;
};

// One app window: a GtkApplicationWindow holding the chrome and the web view.
struct AppWindow final : BackendWindow {
  Backend* backend = nullptr;
  WindowId id = 0;
  std::string label;

  GtkWindow* window = nullptr;  // owned by GTK as a toplevel
  WebKitWebView* view = nullptr;
  WindowChrome chrome;
  BridgeLink bridge;
  BuiltWith built;
  WindowStateFlags state;
  WindowGeometry geometry;
  WindowAppearance appearance;
  PageUrls urls;
  CommittedDocument document;
  HeldKeys keys;
  PointerInput input;
  PendingClose closing;

  // The framework's operations on the window (window_gtk.cpp, webview_gtk.cpp, devtools_gtk.cpp).
  Result<void> show() override;
  Result<void> set_focus() override;
  Result<void> destroy() override;
  Result<bool> is_focused() override;
  Result<bool> is_fullscreen() override;
  Result<std::string> current_url() override;
  Result<void> eval(std::string_view script) override;
  Result<void> navigate(std::string_view url) override;
  Result<bool> is_responsive() override;
  Result<void> reload() override;
  Result<void> open_devtools() override;
  Result<void> close_devtools() override;
  Result<bool> is_devtools_open() override;
  Result<native::WebviewObjects> native_webview() override;
  Result<void> start_dragging() override;
  Result<void> toggle_maximize() override;
  Result<void> set_background_color(std::optional<Color> color) override;
  Result<void> set_theme(std::optional<Theme> theme) override;
};

// A window's size (logical, inside its decorations) and, where the display server tells,
// its position.
struct GeometryReading {
  gint width = 0;
  gint height = 0;
  gint x = 0;
  gint y = 0;
  bool positions = false;
};

class Backend final : public framework::Backend {
 public:
  explicit Backend(BackendOptions options);
  ~Backend() override;

  BackendEvents& events() { return *events_; }
  const BackendConfig& config() const { return config_; }
  const BackendOptions& options() const { return options_; }
  GtkApplication* application() const { return application_; }
  bool loop_running() const { return started_ && !exiting_; }

  AppWindow* find_window(WindowId id);
  AppWindow* window_of_view(WebKitWebView* view);
  AppWindow* window_of_widget(GtkWidget* widget);
  // The window the user works in: the active one, else the one most recently active.
  AppWindow* focused_window();
  std::vector<AppWindow*> windows();

  NativeViews& native_views() { return native_views_; }
  NotificationOrigins& notification_origins() { return notification_origins_; }
  MenuModel& menus() { return menus_; }

  // Web views (webview_gtk.cpp).
  Result<WebKitWebView*> make_webview(AppWindow& window, const WindowDefinition& definition);
  void connect_webview(AppWindow& window);
  // The command bridge (bridge_gtk.cpp): a top-level web view's user content manager, carrying
  // the bridge script and then `scripts`.
  GRef<WebKitUserContentManager> make_bridge_manager(WindowId id,
                                                     const std::vector<std::string>& scripts);
  void forget_popup_scripts(AppWindow& window);

  // Window-level helpers shared by the files (window_gtk.cpp).
  void apply_theme();
  // Orders the windows' theme requests: the latest one wins.
  std::uint64_t next_theme_sequence() { return ++theme_counter_; }
  // Reads the geometry and keeps the size and position outside maximised and full screen.
  GeometryReading read_geometry(AppWindow& window);
  // Reads it and reports what changed as window events.
  void report_geometry(AppWindow& window);
  void note_focus(AppWindow& window);
  void window_destroyed(AppWindow& window);
  void toggle_maximize(AppWindow& window);
  void toggle_fullscreen(AppWindow& window);
  void refresh_windows_menu();

  // Work for the main thread, as posted, in order.
  void drain_queue();
  void request_exit(std::optional<int> code);

  // Closes and quits the user asks for: each page may keep its unsaved work (close_gtk.cpp).
  void ask_to_close(AppWindow& window);
  void quit_asking_pages();
  void page_may_close(AppWindow& window);
  void page_stays(AppWindow& window);

 protected:
  Launch claim_instance_impl() override;
  Result<void> attach_impl(BackendEvents& events, BackendConfig config) override;
  int run_impl() override;
  [[noreturn]] void restart_impl() override;
  bool is_main_thread_impl() const override;
  Result<void> post_impl(MainTask task) override;

  Result<BackendWindow*> create_window_impl(const WindowDefinition& definition) override;
  Result<BackendWindow*> window_impl(WindowId window) override;

  Result<void> create_menu_node_impl(const MenuNodeInfo& definition) override;
  Result<void> append_menu_node_impl(MenuId parent, MenuId child) override;
  Result<void> set_app_menu_impl(std::optional<MenuId> menu_bar) override;
  Result<void> set_windows_menu_impl(MenuId submenu) override;
  Result<void> set_menu_item_text_impl(MenuId item, std::string_view text) override;
  Result<void> set_menu_item_enabled_impl(MenuId item, bool enabled) override;
  void perform_predefined_impl(PredefinedKind kind,
                               const std::optional<AboutMetadata>& about) override;

  PluginServices plugin_services_impl() override;

 private:
  // Initialises GTK and makes the GtkApplication, not yet registered.
  Result<void> open_application();
  void install_menu_bar(AppWindow& window);
  void register_uri_schemes();
  void end_loop();
  void close_queue();
  void ask_next_for_quit();
  // The window a quit is asking let it go on, or went: the next one is asked. False when the quit
  // was not asking that window.
  bool quit_moves_past(WindowId window);
  void show_about(const std::optional<AboutMetadata>& about);

  static void on_startup(GApplication* application, gpointer self) noexcept;
  static void on_activate(GApplication* application, gpointer self) noexcept;
  static gboolean on_exit_signal(gpointer self) noexcept;
  static gboolean on_drain(gpointer self) noexcept;

  const BackendOptions options_;
  const std::thread::id main_thread_;
  BackendEvents* events_ = nullptr;
  BackendConfig config_;
  GtkApplication* application_ = nullptr;
  std::optional<Error> claim_error_;  // registering failed before attach; attach reports it
  bool started_ = false;  // registered as the primary instance; its loop runs or is about to
  bool ready_ = false;    // the first activation was delivered as loop_ready
  bool exiting_ = false;
  bool loop_ended_ = false;
  int exit_status_ = 0;
  bool system_dark_ = false;
  // Whether web views keep the engine's accelerated compositing (render_policy.h); read once.
  bool accelerated_ = true;
  // Whether the environment has been set for drawing without GL (render_policy.h), once.
  bool prepared_drawing_ = false;
  gboolean system_prefer_dark_ = FALSE;

  std::mutex queue_mutex_;
  std::deque<MainTask> queue_;
  bool queue_closed_ = false;
  bool drain_scheduled_ = false;

  // A quit the user asked for, asking the visible windows' pages one after the other.
  struct QuitAsking {
    std::deque<WindowId> waiting;
    WindowId asking = 0;
    bool stepping = false;  // inside ask_next_for_quit: an answer given at once needs no call
  };
  std::optional<QuitAsking> quitting_;

  std::map<WindowId, std::unique_ptr<AppWindow>> windows_;
  WindowId last_focused_ = 0;
  std::uint64_t theme_counter_ = 0;
  std::optional<Theme> applied_theme_;

  MenuModel menus_;
  NativeViews native_views_;
  NotificationOrigins notification_origins_;
  PluginServices services_;
};

// The natural height of the window's menu bar; 0 without one.
int menu_bar_height(AppWindow& window);

// The quark under which a web view carries the id of its window.
GQuark window_id_quark();

// The web view committed a document, or lost the one it showed with its web process
// (bridge_gtk.cpp): from now on only that document's messages speak for the window.
void document_committed(AppWindow& window);
void document_lost(AppWindow& window);

// A key for the focused web view, page first and then the menu (page_keys_gtk.cpp); what the
// window's key-press handler returns. And the engine's report that the page stopped answering:
// the menu's keys it holds act at once.
gboolean hand_key_to_page(AppWindow& window, GdkEventKey* event);
// A key was let go, or the window lost the keyboard: what comes next is a press, not a repeat.
void key_released(AppWindow& window, const GdkEventKey& event);
void keys_left(AppWindow& window);
void page_stopped_answering(AppWindow& window);
// Has the pages of a top-level web view's manager (and of the popups that share it) report each
// key they begin to dispatch, for the window `id`.
void watch_key_dispatch(Backend& backend, WindowId id, WebKitUserContentManager* manager);

// Adds a popup's page scripts to the manager it shares with its opener, guarded to documents
// opened by another window (bridge_gtk.cpp).
void add_popup_scripts(AppWindow& window, const std::vector<std::string>& scripts);

// Connect a window's web view to its file's handlers (drag_drop_gtk.cpp, devtools_gtk.cpp,
// close_gtk.cpp).
void connect_drag_drop(AppWindow& window);
void connect_devtools(AppWindow& window);
void connect_leave_question(AppWindow& window);

// Signal handlers connected with an AppWindow as data are disconnected through this when the
// window goes away, so no callback can reach a freed window.
void disconnect_window_handlers(AppWindow& window);

}  // namespace framework::backend_gtk
