#pragma once
// Workarounds for GTK 3 and WebKitGTK behaviour (and for differences between display servers),
// each in one named place with what it works around and when it can go. Checked against GTK 3.24
// and WebKitGTK 2.50; re-check each on a toolkit or engine update.

#include <gtk/gtk.h>

namespace framework::gtk::quirks {

// Wayland never tells a client where its windows are, nor lets it place them: GTK then reports
// 0,0 and ignores moves. Positions are only read and set where they work (X11).
inline bool window_positions_work(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  return g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkWaylandDisplay") != 0;
}

// A saved position is used only while some monitor still shows the window's top-left corner
// (monitors come and go between runs).
inline bool position_on_a_monitor(GtkWindow* window, int x, int y) {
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

// Schedules `run(data)` for when the main loop is next idle, once: while one is pending, `source`
// holds its id and further calls add nothing. `run` must set `source` back to 0.
inline void once_at_idle(guint& source, GSourceFunc run, gpointer data) {
  if (source == 0) source = g_idle_add(run, data);
}
inline void cancel_at_idle(guint& source) {
  if (source != 0) g_source_remove(source);
  source = 0;
}

// GtkWindow takes a configure event's new geometry in its own handler, which also ends the
// emission, so a handler connected before it reads the old size and position. The geometry is
// read once the event has been handled, at idle, one report for a burst of configure events.
// Goes with GTK 3 (GTK 4 has no configure events; surfaces report their size themselves).
inline void read_geometry_after_configure(guint& source, GSourceFunc report, gpointer window) {
  once_at_idle(source, report, window);
}

// GTK 3 sends a destination "drag-leave" right before every "drag-drop" as well as when the
// pointer goes, so a leave is held until idle and counts only when neither a drop nor another
// motion cancels it first (`cancel_drag_leave`). Goes when the backend leaves GTK 3, if the
// toolkit it moves to no longer sends a leave ahead of a drop.
inline void defer_drag_leave(guint& source, GSourceFunc emit_leave, gpointer window) {
  once_at_idle(source, emit_leave, window);
}
inline void cancel_drag_leave(guint& source) {
  cancel_at_idle(source);
}

// Returned from "load-failed": handled, so WebKitGTK does not replace the page with its own error
// page, which would end the page that was showing and whatever it was doing (the start page's
// timers and retries). The system web views leave a page in place when a load fails; TLS failures
// arrive here too. Stays for as long as the engine shows an error page for an unhandled failure.
inline constexpr gboolean KEEP_PAGE_ON_FAILED_LOAD = TRUE;

}  // namespace framework::gtk::quirks
