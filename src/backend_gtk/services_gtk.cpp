#include "backend_gtk/services_gtk.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "backend_gtk/glib_error.h"
#include "backend_gtk/internal.h"
#include "backend_gtk/notification_server_gtk.h"
#include "backend_gtk/quirks.h"
#include "backend_gtk/render_policy.h"
#include "framework/detail/guard.h"
#include "framework/webview_window.h"

extern char** environ;

namespace framework::gtk {

namespace dialog = plugins::dialog;
using plugins::window_state::has_flag;
using plugins::window_state::StateFlags;

namespace {

// One running xdg-open until it exits; the answer goes out at its exit or when the grace period
// ends, whichever comes first.
struct PendingOpen {
  plugins::opener::OpenAnswer answer;
  std::string url;
  guint started_timer = 0;

  void finish(Result<void> result) {
    if (answer) std::exchange(answer, nullptr)(std::move(result));
  }
};

Result<void> exit_result(GSubprocess* child, const std::string& url) {
  if (g_subprocess_get_if_exited(child)) {
    const int status = g_subprocess_get_exit_status(child);
    if (status == 0) return {};
    return fail(ErrorKind::plugin,
                fmt::format("xdg-open could not open {} (exit status {})", url, status));
  }
  return fail(ErrorKind::plugin, fmt::format("xdg-open ended by signal {} while opening {}",
                                             g_subprocess_get_term_sig(child), url));
}

gboolean on_launcher_still_running(gpointer data) noexcept {
  detail::guarded([&] {
    auto* pending = static_cast<PendingOpen*>(data);
    pending->started_timer = 0;
    pending->finish({});
  });
  return G_SOURCE_REMOVE;
}

void on_launcher_exited(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  detail::guarded([&] {
    std::unique_ptr<PendingOpen> pending(static_cast<PendingOpen*>(data));
    GSubprocess* child = G_SUBPROCESS(source);
    if (pending->started_timer != 0) g_source_remove(pending->started_timer);
    GError* error = nullptr;
    if (!g_subprocess_wait_finish(child, result, &error)) {
      pending->finish(
          std::unexpected(from_gerror(ErrorKind::plugin, "cannot wait for xdg-open", error)));
      g_clear_error(&error);
    } else {
      // After the grace period the answer is out already, and a browser that ends unhappily
      // later did open the URL.
      pending->finish(exit_result(child, pending->url));
    }
    g_object_unref(child);
  });
}

}  // namespace

void XdgOpenLauncher::open_url(std::string_view url, plugins::opener::OpenAnswer answer) {
  auto pending = std::make_unique<PendingOpen>(std::move(answer), std::string(url));
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  std::vector<char*> environment = environment_without(environ, own_variables_);
  g_subprocess_launcher_set_environ(launcher, environment.data());
  GError* error = nullptr;
  GSubprocess* child =
      g_subprocess_launcher_spawn(launcher, &error, "xdg-open", pending->url.c_str(), nullptr);
  g_object_unref(launcher);
  if (child == nullptr) {
    pending->finish(
        std::unexpected(from_gerror(ErrorKind::plugin, "cannot start xdg-open", error)));
    g_clear_error(&error);
    return;
  }
  pending->started_timer =
      g_timeout_add(STARTED_AFTER_MS, on_launcher_still_running, pending.get());
  // The child's reference and the pending open go to the exit callback, which always comes.
  g_subprocess_wait_async(child, nullptr, on_launcher_exited, pending.release());
}

void BusNotifier::show(const plugins::notification::Notification& notification,
                       plugins::notification::ShowAnswer answer) {
  DesktopNotification shown{notification.title, notification.body.value_or("")};
  notification_server().notify(application_name_, shown, {},
                               [answer = std::move(answer)](Result<std::uint32_t> id) mutable {
                                 if (id) {
                                   answer({});
                                 } else {
                                   answer(std::unexpected(std::move(id.error())));
                                 }
                               });
}

namespace {

struct PendingAnswer {
  dialog::DialogAnswer answer;
};

void on_dialog_response(GtkDialog* shown, gint response, gpointer data) noexcept {
  detail::guarded([&] {
    auto* pending = static_cast<PendingAnswer*>(data);
    if (pending->answer) {
      auto answer = std::move(pending->answer);
      pending->answer = nullptr;
      answer(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_ACCEPT);
    }
    gtk_widget_destroy(GTK_WIDGET(shown));
  });
}

void free_pending_answer(gpointer data, GClosure*) noexcept {
  delete static_cast<PendingAnswer*>(data);
}

GtkMessageType message_type(dialog::MessageDialogKind kind) {
  switch (kind) {
    case dialog::MessageDialogKind::warning:
      return GTK_MESSAGE_WARNING;
    case dialog::MessageDialogKind::error:
      return GTK_MESSAGE_ERROR;
    case dialog::MessageDialogKind::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

}  // namespace

Result<void> DialogHost::show_message(const dialog::MessageDialogOptions& options,
                                      dialog::DialogAnswer answer) {
  const auto& labels = options.buttons.labels();
  GtkWidget* shown = gtk_message_dialog_new(
      nullptr, static_cast<GtkDialogFlags>(0), message_type(options.kind),
      labels ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s", options.message.c_str());
  if (labels) {
    gtk_dialog_add_button(GTK_DIALOG(shown), labels->cancel.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(shown), labels->accept.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(shown), GTK_RESPONSE_ACCEPT);
  } else {
    gtk_dialog_set_default_response(GTK_DIALOG(shown), GTK_RESPONSE_OK);
  }
  gtk_window_set_title(GTK_WINDOW(shown),
                       options.title.empty() ? product_name_.c_str() : options.title.c_str());
  gtk_window_set_position(GTK_WINDOW(shown), GTK_WIN_POS_CENTER);
  g_signal_connect_data(shown, "response", G_CALLBACK(on_dialog_response),
                        new PendingAnswer{std::move(answer)}, free_pending_answer,
                        static_cast<GConnectFlags>(0));
  gtk_window_present(GTK_WINDOW(shown));
  return {};
}

namespace {

// The size of the largest monitor, or X11's largest window size when no monitor is known.
GdkRectangle largest_monitor(GtkWindow* window) {
  constexpr int NO_MONITOR = 0;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkRectangle largest{0, 0, NO_MONITOR, NO_MONITOR};
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    largest.width = std::max(largest.width, area.width);
    largest.height = std::max(largest.height, area.height);
  }
  if (largest.width == NO_MONITOR || largest.height == NO_MONITOR) largest = {0, 0, 32767, 32767};
  return largest;
}

}  // namespace

Result<FileWindowStateStore::Entry> FileWindowStateStore::entry(const WebviewWindow& window,
                                                                std::string_view file_name) {
  Entry entry;
  entry.window = backend_->find_window(window.id());
  if (entry.window == nullptr) {
    return fail(ErrorKind::window_not_found, fmt::format("no window {}", window.label()));
  }
  auto directory = TRY(window_state_directory(backend_->options().application_id));
  entry.path = directory / std::string(file_name);
  if (const auto found = files_.find(entry.path); found != files_.end()) {
    entry.states = &found->second;
    return entry;
  }
  // A file that cannot be read is reported once and then treated as holding nothing, so the
  // next save replaces it instead of failing at every resize.
  auto read = read_window_states(entry.path);
  entry.states =
      &files_.emplace(entry.path, read ? std::move(*read) : SavedWindowStates{}).first->second;
  if (!read) return std::unexpected(read.error());
  return entry;
}

Result<void> FileWindowStateStore::restore(const WebviewWindow& window, StateFlags flags,
                                           std::string_view file_name) {
  auto kept = TRY(entry(window, file_name));
  AppWindow* app_window = kept.window;
  const auto found = kept.states->find(window.label());
  if (found == kept.states->end()) return {};
  const SavedWindowState& saved = found->second;
  GtkWindow* gtk_window = app_window->window;

  if (has_flag(flags, StateFlags::decorations) && saved.decorated &&
      *saved.decorated != static_cast<bool>(gtk_window_get_decorated(gtk_window))) {
    gtk_window_set_decorated(gtk_window, *saved.decorated);
  }
  if (has_flag(flags, StateFlags::size) && saved.width && saved.height && *saved.width >= 1 &&
      *saved.height >= 1) {
    // A size from another screen, or from a damaged file, is cut to the largest monitor.
    const GdkRectangle largest = largest_monitor(gtk_window);
    const int width = static_cast<int>(std::min(*saved.width, static_cast<double>(largest.width)));
    const int height =
        static_cast<int>(std::min(*saved.height, static_cast<double>(largest.height)));
    gtk_window_resize(gtk_window, width, height);
    app_window->geometry.normal_width = width;
    app_window->geometry.normal_height = height;
  }
  if (has_flag(flags, StateFlags::position) && saved.x && saved.y &&
      quirks::window_positions_work(gtk_window) &&
      quirks::position_on_a_monitor(gtk_window, *saved.x, *saved.y)) {
    gtk_window_move(gtk_window, *saved.x, *saved.y);
    app_window->geometry.normal_x = *saved.x;
    app_window->geometry.normal_y = *saved.y;
  }
  if (has_flag(flags, StateFlags::maximized) && saved.maximized.value_or(false)) {
    gtk_window_maximize(gtk_window);
  }
  if (has_flag(flags, StateFlags::fullscreen) && saved.fullscreen.value_or(false)) {
    gtk_window_fullscreen(gtk_window);
  }
  if (has_flag(flags, StateFlags::visible) && saved.visible && !*saved.visible) {
    gtk_widget_hide(GTK_WIDGET(gtk_window));
  }
  return {};
}

Result<void> FileWindowStateStore::save(const WebviewWindow& window, StateFlags flags,
                                        std::string_view file_name) {
  auto kept = TRY(entry(window, file_name));
  AppWindow* app_window = kept.window;
  backend_->read_geometry(*app_window);
  SavedWindowState& saved = (*kept.states)[window.label()];
  GtkWindow* gtk_window = app_window->window;
  // Sizes and positions are the ones outside maximised and full screen, so a window restored
  // into either state comes back out of it at its old place.
  if (has_flag(flags, StateFlags::size) && app_window->geometry.normal_width > 0) {
    saved.width = app_window->geometry.normal_width;
    saved.height = app_window->geometry.normal_height;
  }
  if (has_flag(flags, StateFlags::position) && app_window->geometry.position_known) {
    saved.x = app_window->geometry.normal_x;
    saved.y = app_window->geometry.normal_y;
  }
  if (has_flag(flags, StateFlags::maximized)) saved.maximized = app_window->state.maximized;
  if (has_flag(flags, StateFlags::fullscreen)) saved.fullscreen = app_window->state.fullscreen;
  if (has_flag(flags, StateFlags::visible)) {
    saved.visible = static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(gtk_window)));
  }
  if (has_flag(flags, StateFlags::decorations)) {
    saved.decorated = static_cast<bool>(gtk_window_get_decorated(gtk_window));
  }
  return write_window_states(kept.path, *kept.states);
}

}  // namespace framework::gtk
