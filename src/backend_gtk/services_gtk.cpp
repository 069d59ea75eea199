#include "backend_gtk/services_gtk.h"

#include <fmt/format.h>
#include <libnotify/notify.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "backend_gtk/glib_error.h"
#include "backend_gtk/internal.h"
#include "backend_gtk/quirks.h"
#include "backend_gtk/render_policy.h"
#include "framework/detail/guard.h"
#include "framework/webview_window.h"

extern char** environ;

namespace framework::gtk {

namespace dialog = plugins::dialog;
using plugins::window_state::has_flag;
using plugins::window_state::StateFlags;

Result<void> XdgOpenLauncher::open_url(std::string_view url) {
  const std::string argument(url);
  char program[] = "xdg-open";
  char* const argv[] = {program, const_cast<char*>(argument.c_str()), nullptr};
  pid_t child = 0;
  const std::vector<char*> environment = environment_without(environ, own_variables_);
  if (const int error = posix_spawnp(&child, program, nullptr, nullptr, argv, environment.data());
      error != 0) {
    return fail(ErrorKind::plugin, fmt::format("cannot start xdg-open: {}", std::strerror(error)));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return fail(ErrorKind::plugin,
                  fmt::format("cannot wait for xdg-open: {}", std::strerror(errno)));
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) {
    return fail(ErrorKind::plugin, fmt::format("xdg-open could not open {} (exit status {})", url,
                                               WEXITSTATUS(status)));
  }
  return fail(ErrorKind::plugin,
              fmt::format("xdg-open ended by signal {} while opening {}", WTERMSIG(status), url));
}

Result<void> LibnotifyNotifier::show(const plugins::notification::Notification& notification) {
  if (!initialised_) {
    if (!notify_init(application_name_.c_str())) {
      return fail(ErrorKind::plugin, "the notification library could not start");
    }
    initialised_ = true;
  }
  NotifyNotification* shown =
      notify_notification_new(notification.title.c_str(),
                              notification.body ? notification.body->c_str() : nullptr, nullptr);
  GError* error = nullptr;
  const gboolean ok = notify_notification_show(shown, &error);
  g_object_unref(shown);
  if (!ok) {
    const Error failure = from_gerror(ErrorKind::plugin, "the notification was not shown", error);
    g_clear_error(&error);
    return std::unexpected(failure);
  }
  return {};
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
