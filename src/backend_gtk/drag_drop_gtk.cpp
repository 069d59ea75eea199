// Drag and drop taken over from the page: files dragged over a web view are reported as window
// events instead of reaching the page.

#include "backend_gtk/internal.h"
#include "backend_gtk/quirks.h"
#include "framework/detail/guard.h"

namespace framework::backend_gtk {
namespace {

// GTK gives drag coordinates in the view's logical pixels; multiplying by its integer scale factor
// gives physical ones, so (100, 40) at scale 2 is reported as (200, 80).
PhysicalPosition drop_position(AppWindow& window, gint x, gint y) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window.view));
  return {x * scale, y * scale};
}

void emit_drag(AppWindow& window, WindowEvent::DragDrop::Phase phase,
               std::vector<std::string> paths, PhysicalPosition position) {
  window.backend->events().window_event(
      window.id, WindowEvent{WindowEvent::DragDrop{phase, std::move(paths), position}});
}

// Runs as the callback deferred by on_drag_leave; clearing the source id first marks that no leave
// is pending any more, and a leave carries no paths and a default position.
gboolean emit_deferred_leave(gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    window->input.drag_leave_source = 0;
    emit_drag(*window, WindowEvent::DragDrop::Phase::leave, {}, {});
  });
  return G_SOURCE_REMOVE;
}

GdkAtom uri_list_target() {
  return gdk_atom_intern_static_string("text/uri-list");
}

// The first motion of a drag sends no event but asks for the URI list, and enter is emitted from
// on_drag_data once the data arrives; later motions report over with the position. Returning TRUE
// with copy status takes the drag for the view.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    quirks::cancel_drag_leave(window->input.drag_leave_source);
    if (!window->input.drag_inside) {
      // The paths come with the data; enter is reported once they arrive.
      window->input.drag_inside = true;
      // With drop_pending false, the data this request brings is reported as enter, not as a drop.
      window->input.drop_pending = false;
      gtk_drag_get_data(widget, context, uri_list_target(), time);
    } else {
      emit_drag(*window, WindowEvent::DragDrop::Phase::over, {}, drop_position(*window, x, y));
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
  });
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    // Stopping the emission keeps the web view's own handler from seeing the leave, so the page
    // never learns of the drag.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    window->input.drag_inside = false;
    // drag_inside is cleared now, so a motion that follows asks for the data again and reports a
    // fresh enter.
    quirks::defer_drag_leave(window->input.drag_leave_source, emit_deferred_leave, window);
  });
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                      gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    quirks::cancel_drag_leave(window->input.drag_leave_source);
    // Marks the coming data as the drop, so on_drag_data emits drop and finishes the drag rather
    // than emitting enter.
    window->input.drop_pending = true;
    gtk_drag_get_data(widget, context, uri_list_target(), time);
  });
  return TRUE;
}

// Both data requests, the one from the first motion and the one from the drop, arrive here;
// drop_pending tells them apart.
void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                  GtkSelectionData* selection, guint, guint time, gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection); uris != nullptr) {
      for (gchar** uri = uris; *uri != nullptr; ++uri) {
        // URIs that do not name a local file give null and are left out, so the path list may be
        // empty.
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr); path != nullptr) {
          paths.emplace_back(path);
          g_free(path);
        }
      }
      g_strfreev(uris);
    }
    const PhysicalPosition position = drop_position(*window, x, y);
    if (window->input.drop_pending) {
      window->input.drop_pending = false;
      window->input.drag_inside = false;
      emit_drag(*window, WindowEvent::DragDrop::Phase::drop, std::move(paths), position);
      // Finishes the drag as successful, without asking the source to delete its data.
      gtk_drag_finish(context, TRUE, FALSE, time);
    } else {
      emit_drag(*window, WindowEvent::DragDrop::Phase::enter, std::move(paths), position);
    }
  });
}

}  // namespace

// Each handler gets the window as data, so these must be disconnected before the window is freed.
void connect_drag_drop(AppWindow& window) {
  WebKitWebView* view = window.view;
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &window);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &window);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &window);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), &window);
}

}  // namespace framework::backend_gtk
