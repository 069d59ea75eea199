#include "backend_gtk/window_state_gtk.h"

#include <fmt/format.h>

#include <algorithm>

#include "backend_gtk/internal.h"
#include "backend_gtk/quirks.h"
#include "framework/webview_window.h"

namespace framework::backend_gtk {

using plugins::window_state::has_flag;
using plugins::window_state::SavedWindowState;
using plugins::window_state::SavedWindowStates;
using plugins::window_state::StateFlags;

namespace {

// A saved position is used only while some monitor still shows the window's top-left corner
// (monitors come and go between runs).
bool position_on_a_monitor(GtkWindow* window, int x, int y) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const int monitors = gdk_display_get_n_monitors(display);
  for (int i = 0; i < monitors; ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    if (x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height) {
      return true;
    }
  }
  return false;
}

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

Result<AppWindowStateStore::Entry> AppWindowStateStore::entry(const WebviewWindow& window,
                                                              std::string_view file_name) {
  Entry entry;
  entry.window = backend_->find_window(window.id());
  if (entry.window == nullptr) {
    return fail(ErrorKind::window_not_found, fmt::format("no window {}", window.label()));
  }
  entry.file_name = file_name;
  if (const auto found = files_.find(file_name); found != files_.end()) {
    entry.states = &found->second;
    return entry;
  }
  // A file that cannot be read is reported once and then treated as holding nothing, so the
  // next save replaces it instead of failing at every resize.
  auto read = file_->read(file_name);
  entry.states =
      &files_.emplace(std::string(file_name), read ? std::move(*read) : SavedWindowStates{})
           .first->second;
  if (!read) return std::unexpected(read.error());
  return entry;
}

Result<void> AppWindowStateStore::restore(const WebviewWindow& window, StateFlags flags,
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
      position_on_a_monitor(gtk_window, *saved.x, *saved.y)) {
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

Result<void> AppWindowStateStore::save(const WebviewWindow& window, StateFlags flags,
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
  return file_->write(kept.file_name, *kept.states);
}

}  // namespace framework::backend_gtk
