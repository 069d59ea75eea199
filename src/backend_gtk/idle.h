#pragma once
// Work for when GLib's main loop is next idle, scheduled at most once at a time.

#include <glib.h>

namespace framework::backend_gtk {

// Schedules `run(data)` for when the main loop is next idle, once: while one is pending, `source`
// holds its id and further calls add nothing. `run` must set `source` back to 0.
inline void once_at_idle(guint& source, GSourceFunc run, gpointer data) {
  if (source == 0) source = g_idle_add(run, data);
}
inline void cancel_at_idle(guint& source) {
  if (source != 0) g_source_remove(source);
  source = 0;
}

}  // namespace framework::backend_gtk
