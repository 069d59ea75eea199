#pragma once
// Differences between display servers and engine versions, each in one named place.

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

}  // namespace framework::gtk::quirks
