#pragma once
// Workarounds for GTK 3 and WebKitGTK behaviour (and for differences between display servers),
// each in one named place with what it works around and when it can go. Checked against GTK 3.24
// and WebKitGTK 2.50; re-check each on a toolkit or engine update.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>
#include <thread>
#include <vector>

#include "backend_gtk/idle.h"

namespace framework::backend_gtk::quirks {

// Wayland never tells a client where its windows are, nor lets it place them: GTK then reports
// 0,0 and ignores moves. Positions are only read and set where they work (X11).
inline bool window_positions_work(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  return g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkWaylandDisplay") != 0;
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

// A navigation decision carries no frame: the engine asks the same way for the top frame and for
// every sub-frame (the frame name is set only for new-window requests, and the request has no
// header that tells). Which frame a navigation was for shows only later: a top-frame load starts
// ("load-changed"), and a response says whether it is the top frame's document. So for most URLs
// the navigation hook is asked at the decision, for whichever frame asks, because letting them
// through first would let their request reach a server, a file or a scheme handler before the
// frame is known. A data: URL has no effect outside the engine until its document is shown, so
// it goes on at the decision and is decided at its response, where the hook is asked for the top
// frame only: data: frames of a page load as the engine lets them. Goes when navigation
// decisions tell the frame they are for.
inline bool decided_at_response(std::string_view uri) {
  return uri.size() >= 5 && g_ascii_strncasecmp(uri.data(), "data:", 5) == 0;
}

// WebKit requires a popup's view to be related to its opener's (the page's window.open gets no
// window otherwise), and then gives it the opener's user content manager, whatever the new view
// is made with: the popup's scripts and messages are those of the opener chain's first window.
// Stays for as long as related views share the manager.
inline WebKitWebView* related_popup_view(WebKitWebView* opener) {
  return WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));
}

// Keys go to the page before the menu, as in the system web view that the framework's model comes
// from: a page editor gets Ctrl+Z and the rest for its own handlers, and the menu acts only on
// keys the page did not consume (did not call preventDefault for). GTK's own order is the
// reverse: a window activates accelerators before its focus widget sees the key. WebKitGTK takes
// every key it is handed and, once the page has declined one, sends the same event through GTK
// again, and then declines it itself; that second pass is where the menu gets its turn.
//
// The web view must see a key at most once per emission: handed the second pass twice (by this
// handler and again by GtkWindow's own), it would send it to the page again, for ever. So the
// caller's key-press handler returns TRUE, having handed the key over here only. The second pass
// must reach the web view too: it expects it, declines it, and only then takes the next key for
// the page again. Re-check on an engine or toolkit update: goes when the web view lets the window
// see keys only after the page.
//
// Whether the web view took the key for the page (true: the page's answer comes later, as a
// second pass of the same event); false: it declined it, and the menu may act now.
inline bool page_takes_key(GtkWindow* window, GdkEventKey* event) {
  return gtk_window_propagate_key_event(window, event) != FALSE;
}

// The page declined it: the menu's accelerators and the mnemonics, then the window's bindings.
inline void menu_after_page(GtkWindow* window, GdkEventKey* event) {
  if (!gtk_window_activate_key(window, event)) {
    gtk_bindings_activate_event(G_OBJECT(window), event);
  }
}

// While a page shows a script dialog (alert, confirm, prompt) its web process waits for the answer
// and runs nothing else, yet the engine counts it as answering, and has no call that says a dialog
// is up. The dialog is a child widget of the web view (WebKitScriptDialogImpl, GTK 3) for as long
// as it is shown; a web process replaced meanwhile leaves it in place, over whatever the view
// shows next, with the focus. Once the process is gone its answer reaches no page, so it is
// closed the way the user would, by its own button, which also lets the widget take itself down.
// Re-check on an engine update: goes when the engine tells that a dialog is shown (or counts the
// page as not answering) and closes it with the page's process.
inline GtkWidget* script_dialog(WebKitWebView* view) {
  GtkWidget* dialog = nullptr;
  gtk_container_forall(
      GTK_CONTAINER(view),
      [](GtkWidget* child, gpointer found) {
        if (g_strcmp0(G_OBJECT_TYPE_NAME(child), "WebKitScriptDialogImpl") == 0) {
          *static_cast<GtkWidget**>(found) = child;
        }
      },
      &dialog);
  return dialog;
}

inline bool shows_script_dialog(WebKitWebView* view) {
  return script_dialog(view) != nullptr;
}

inline void close_orphaned_script_dialog(WebKitWebView* view) {
  GtkWidget* dialog = script_dialog(view);
  if (dialog == nullptr || !GTK_IS_CONTAINER(dialog)) return;
  GtkWidget* button = nullptr;
  std::vector<GtkWidget*> pending{dialog};
  while (!pending.empty() && button == nullptr) {
    GtkWidget* widget = pending.back();
    pending.pop_back();
    if (GTK_IS_BUTTON(widget)) {
      button = widget;
    } else if (GTK_IS_CONTAINER(widget)) {
      gtk_container_forall(
          GTK_CONTAINER(widget),
          [](GtkWidget* child, gpointer list) {
            static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
          },
          &pending);
    }
  }
  if (button != nullptr) gtk_button_clicked(GTK_BUTTON(button));
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

// Releasing a scheme request runs WebKit code, which must run on the main thread, yet the last
// reference can be dropped elsewhere (a reply that could no longer be posted to the main thread
// goes away on the thread that gave it). Such a reference goes to the main context, which
// releases it if it still runs. Stays for as long as WebKit objects are main-thread only.
inline void release_on_main(gpointer object, std::thread::id main_thread) {
  if (std::this_thread::get_id() == main_thread) {
    g_object_unref(object);
    return;
  }
  g_idle_add(
      [](gpointer held) noexcept -> gboolean {
        g_object_unref(held);
        return G_SOURCE_REMOVE;
      },
      object);
}

// WebKitGTK does not hand a page notification's icon on, so the desktop notification carries the
// application's own: its default window icon, or none. Not a
// new reference. Goes when the engine gives the page's icon.
inline GdkPixbuf* notification_icon() {
  GList* icons = gtk_window_get_default_icon_list();
  if (icons == nullptr) return nullptr;
  auto* first = GDK_PIXBUF(icons->data);
  g_list_free(icons);
  return first;
}

// The first script result or bridge message that reaches this process makes the engine start
// the script context it turns such values into: 20 to 45 ms of the main thread, the first time
// JavaScriptCore runs in this process. Left to itself that happens on the start page, between
// its probe and its navigation, and holds up the navigation's policy decision. Called right
// after a window's first load is requested, it happens while the web process starts, when this
// process has nothing else to do. The getter is deprecated (results carry their context now),
// but it is the only call that starts the engine's shared context; it goes when one that does
// replaces it, or when the engine starts that context with itself.
inline void start_script_value_context(WebKitWebView* view) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS(void) webkit_web_view_get_javascript_global_context(view);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace framework::backend_gtk::quirks
