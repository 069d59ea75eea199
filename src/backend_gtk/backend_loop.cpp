// The application loop on GtkApplication, the main-thread queue, the exit paths and the lookup of
// windows. The menus and the standard commands have files of their own.

#include <fmt/format.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "backend_gtk/glib_error.h"
#include "backend_gtk/icon_gtk.h"
#include "backend_gtk/internal.h"
#include "backend_gtk/render_policy.h"
#include "backend_gtk/services_gtk.h"
#include "backend_gtk/window_state_gtk.h"
#include "framework/detail/guard.h"
#include "support/child_environment.h"
#include "support/log.h"
#include "support/panic.h"

namespace framework::backend_gtk {
namespace {

// The window controls of the overlay title-bar style: small round buttons in the colours people
// know from the system the style comes from.
constexpr std::string_view CONTROLS_CSS = R"CSS(
.framework-window-controls button {
  min-width: 12px; min-height: 12px; padding: 0; margin: 0;
  border-radius: 50%; border: none; box-shadow: none; background-image: none;
}
.framework-window-controls button.close { background-color: #ff5f57; }
.framework-window-controls button.minimize { background-color: #febc2e; }
.framework-window-controls button.zoom { background-color: #28c840; }
.framework-window-controls button:hover { opacity: 0.8; }
.framework-window-controls button:active { opacity: 0.6; }
.framework-empty-titlebar, .framework-empty-titlebar:backdrop {
  min-height: 0; padding: 0; margin: 0; border: none; box-shadow: none; background: none;
}
.framework-transparent-titlebar, .framework-transparent-titlebar:backdrop {
  background-color: @theme_bg_color; background-image: none; border: none; box-shadow: none;
}
)CSS";

bool theme_is_dark(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  gchar* lower = theme_name != nullptr ? g_ascii_strdown(theme_name, -1) : nullptr;
  const bool dark_name = lower != nullptr && g_str_has_suffix(lower, "-dark");
  g_free(lower);
  g_free(theme_name);
  return prefer_dark || dark_name;
}

}  // namespace

std::shared_ptr<framework::Backend> make_backend(BackendOptions options) {
  return std::make_shared<Backend>(std::move(options));
}

Backend::Backend(BackendOptions options)
    : options_(std::move(options)),
      main_thread_(std::this_thread::get_id()),
      native_views_(*this) {}

Backend::~Backend() {
  for (auto& [id, window] : windows_) disconnect_window_handlers(*window);
  if (application_ != nullptr) g_object_unref(application_);
}

Result<void> Backend::open_application() {
  if (!options_.application_id.empty() &&
      !g_application_id_is_valid(options_.application_id.c_str())) {
    return fail(ErrorKind::invalid_argument,
                fmt::format("`{}` is not a valid application id", options_.application_id));
  }
  // Chosen before GTK and the engine start: both read what the choice sets in the environment.
  const RenderMachine machine = this_machine(options_.hardware_acceleration_variable);
  accelerated_ = accelerated_compositing(machine);
  if (!accelerated_ && !prepared_drawing_) {
    support::keep_from_children(prepare_drawing_without_gl());
    prepared_drawing_ = true;
  }
  // GtkApplication would initialise GTK only when it registers, and GTK 3 ends the process there
  // when there is no display; a missing display should be an error of the build, not an exit.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(ErrorKind::backend, fmt::format("cannot open the display (DISPLAY={})",
                                                display != nullptr ? display : ""));
  }
  application_ = gtk_application_new(
      options_.application_id.empty() ? nullptr : options_.application_id.c_str(),
      G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
  return {};
}

Launch Backend::claim_instance_impl() {
  if (application_ != nullptr || claim_error_) return Launch::primary;
  auto claimed = [&]() -> Result<Launch> {
    TRY(open_application());
    GError* error = nullptr;
    // Registering takes the application's name on the session bus, or finds the instance that
    // holds it. Without a session bus every launch registers as primary.
    if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
      Error failed = from_gerror(ErrorKind::backend, "cannot register the application", error);
      g_error_free(error);
      return std::unexpected(std::move(failed));
    }
    if (!g_application_get_is_remote(G_APPLICATION(application_))) return Launch::primary;
    // The running instance takes the activation as a reopen. The call is only queued here, so
    // it is flushed before this process goes away.
    g_application_activate(G_APPLICATION(application_));
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_));
        bus != nullptr) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    return Launch::handed_over;
  }();
  if (claimed) return *claimed;
  claim_error_ = claimed.error();
  return Launch::primary;
}

Result<void> Backend::attach_impl(BackendEvents& events, BackendConfig config) {
  if (events_ != nullptr) return fail(ErrorKind::backend, "the backend is attached already");
  if (claim_error_) return std::unexpected(*claim_error_);
  if (application_ == nullptr) {
    if (auto opened = open_application(); !opened) return opened;
  }
  events_ = &events;
  config_ = std::move(config);
  g_set_application_name(config_.product_name.c_str());

  menus_.attach(application_, events_, config_.product_name, [this](WindowId id) {
    if (AppWindow* window = find_window(id); window != nullptr) {
      gtk_window_present(window->window);
      gtk_widget_grab_focus(GTK_WIDGET(window->view));
    }
  });
  register_uri_schemes();
  connect_notification_permissions(*this, webkit_web_context_get_default());

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, CONTROLS_CSS.data(),
                                  static_cast<gssize>(CONTROLS_CSS.size()), nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  if (config_.default_window_icon) {
    if (GdkPixbuf* icon = pixbuf_of(*config_.default_window_icon); icon != nullptr) {
      gtk_window_set_default_icon(icon);
      g_object_unref(icon);
    }
  }
  GtkSettings* settings = gtk_settings_get_default();
  g_object_get(settings, "gtk-application-prefer-dark-theme", &system_prefer_dark_, nullptr);
  system_dark_ = theme_is_dark(settings);

  services_.notifier = std::make_shared<BusNotifier>(config_.product_name);
  services_.dialog_host = std::make_shared<DialogHost>(config_.product_name);
  if (options_.window_state_file) {
    services_.window_state_store =
        std::make_shared<AppWindowStateStore>(*this, options_.window_state_file);
  }
  return {};
}

int Backend::run_impl() {
  if (application_ == nullptr) support::panic("the GTK backend runs only once attached");
  // No arguments go to GApplication: the program's own options are not files to open.
  const int status = g_application_run(G_APPLICATION(application_), 0, nullptr);
  if (!started_) {
    // Another instance is running: GApplication handed it the activation (it becomes a reopen
    // there) and this process ends through the ordinary exit path, without a loop of its own.
    exiting_ = true;
    events_->exit_requested(std::nullopt);
    loop_ended_ = true;
    events_->loop_exited();
    close_queue();
    return status;
  }
  if (!loop_ended_) end_loop();
  return exit_status_;
}

void Backend::on_startup(GApplication* application, gpointer self) noexcept {
  detail::guarded([&] {
    auto* backend = static_cast<Backend*>(self);
    backend->started_ = true;
    // Held for the whole run: like the system the framework's model comes from, the
    // application goes on without windows until it is asked to quit.
    g_application_hold(application);
    g_unix_signal_add(SIGTERM, on_exit_signal, self);
    g_unix_signal_add(SIGINT, on_exit_signal, self);
  });
}

void Backend::on_activate(GApplication*, gpointer self) noexcept {
  detail::guarded([&] {
    auto* backend = static_cast<Backend*>(self);
    if (backend->exiting_) return;
    if (!backend->ready_) {
      backend->ready_ = true;
      backend->events_->loop_ready();
      return;
    }
    // A later activation is a second launch of the program, handed over by GApplication.
    bool visible = false;
    for (AppWindow* window : backend->windows()) {
      visible = visible ||
                (gtk_widget_get_visible(GTK_WIDGET(window->window)) && !window->state.iconified);
    }
    backend->events_->reopen(visible);
  });
}

gboolean Backend::on_exit_signal(gpointer self) noexcept {
  detail::guarded([&] { static_cast<Backend*>(self)->request_exit(std::nullopt); });
  return G_SOURCE_CONTINUE;
}

void Backend::request_exit(std::optional<int> code) {
  if (exiting_ || !started_) return;
  exiting_ = true;
  exit_status_ = code.value_or(0);
  events_->exit_requested(code);
  end_loop();
}

void Backend::end_loop() {
  exiting_ = true;
  loop_ended_ = true;
  // Exit goes out while the windows still exist, so what runs on it (saving window state) can
  // still read them.
  events_->loop_exited();
  close_queue();
  std::vector<GtkWindow*> toplevels;
  for (AppWindow* window : windows()) toplevels.push_back(window->window);
  for (GtkWindow* toplevel : toplevels) gtk_widget_destroy(GTK_WIDGET(toplevel));
  if (started_) {
    g_application_release(G_APPLICATION(application_));
    g_application_quit(G_APPLICATION(application_));
  }
}

void Backend::close_queue() {
  // Work accepted but never run is dropped here, outside the lock: whoever waits for it learns
  // that the loop went away.
  std::deque<MainTask> dropped;
  std::lock_guard lock(queue_mutex_);
  queue_closed_ = true;
  dropped.swap(queue_);
}

void Backend::restart_impl() {
  // GTK belongs to the main thread, which also ends the process once its loop has ended: a
  // restart asked for on another thread is made there, and the asking thread waits for the new
  // image to replace the process.
  if (!is_main_thread_impl()) {
    if (post_impl([this] { restart_impl(); })) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    support::panic("restart failed: the event loop has ended");
  }
  if (!loop_ended_) {
    if (!exiting_) {
      exiting_ = true;
      events_->exit_requested(std::nullopt);
    }
    end_loop();
  }
  support::log::flush();
  // The running instance's bus name goes with its connection; closing it first lets the new
  // image become the primary instance instead of finding (and activating) the old one.
  if (application_ != nullptr) {
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_));
        bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
    }
  }
  const std::string why =
      options_.relaunch ? options_.relaunch() : "nothing relaunches the program";
  support::panic(fmt::format("restart failed: {}", why));
}

bool Backend::is_main_thread_impl() const {
  return std::this_thread::get_id() == main_thread_;
}

Result<void> Backend::post_impl(MainTask task) {
  bool schedule = false;
  {
    std::lock_guard lock(queue_mutex_);
    if (queue_closed_) return event_loop_closed();
    queue_.push_back(std::move(task));
    schedule = !std::exchange(drain_scheduled_, true);
  }
  // One wake-up for a burst of posts. Default priority, above GTK's redraws and idle work, so
  // posted work is not starved by a busy window.
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, on_drain, this, nullptr);
  return {};
}

gboolean Backend::on_drain(gpointer self) noexcept {
  static_cast<Backend*>(self)->drain_queue();
  return G_SOURCE_REMOVE;
}

void Backend::drain_queue() {
  for (;;) {
    MainTask task;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) {
        drain_scheduled_ = false;
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    detail::guarded([&] { task(); });
  }
}

AppWindow* Backend::find_window(WindowId id) {
  const auto found = windows_.find(id);
  return found == windows_.end() ? nullptr : found->second.get();
}

AppWindow* Backend::window_of_widget(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  for (auto& [id, window] : windows_) {
    if (GTK_WIDGET(window->window) == toplevel) return window.get();
  }
  return nullptr;
}

AppWindow* Backend::focused_window() {
  for (auto& [id, window] : windows_) {
    if (gtk_window_is_active(window->window)) return window.get();
  }
  return find_window(last_focused_);
}

std::vector<AppWindow*> Backend::windows() {
  std::vector<AppWindow*> all;
  for (auto& [id, window] : windows_) all.push_back(window.get());
  return all;
}

Result<BackendWindow*> Backend::window_impl(WindowId id) {
  AppWindow* window = find_window(id);
  if (window == nullptr) return fail(ErrorKind::backend, fmt::format("no GTK window {}", id));
  return window;
}

PluginServices Backend::plugin_services_impl() {
  return services_;
}

}  // namespace framework::backend_gtk
