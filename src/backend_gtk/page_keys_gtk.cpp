// Keys for the page first and then the menu, also when the page stops answering. The web view
// hands a key to the page's web process and waits for the page's answer before the menu may act
// on it (quirks.h). A page in an endless script never answers, so without
// help the menu's keys (New Window, Reload, Home) would wait for ever with it. Once the engine
// reports the page unresponsive, the menu's accelerators act at once: those still held by the
// page, and every later one without asking the page.

#include <vector>

#include "backend_gtk/internal.h"
#include "backend_gtk/quirks.h"

namespace framework::backend_gtk {
namespace {

// Keys handed over longer ago than this were answered or consumed before the page stopped: the
// engine calls a page unresponsive after it has not answered for 3 s.
constexpr gint64 UNANSWERED_WINDOW_US = 4'000'000;
constexpr std::size_t MAX_HELD = 64;

bool same_key(const GdkEventKey& a, const GdkEventKey& b) {
  return a.type == b.type && a.time == b.time && a.keyval == b.keyval && a.state == b.state &&
         a.hardware_keycode == b.hardware_keycode;
}

}  // namespace

gboolean hand_key_to_page(AppWindow& window, GdkEventKey* event) {
  GtkWindow* gtk_window = window.window;
  std::deque<HeldKeys::Held>& held = window.keys.held;
  for (auto key = held.begin(); key != held.end(); ++key) {
    if (!same_key(key->event->key, *event)) continue;
    // The page declined it and the web view sends it round again. Keys taken before it were
    // answered: the page answers in order.
    const bool acted = key->acted;
    for (auto done = held.begin(); done != std::next(key); ++done) gdk_event_free(done->event);
    held.erase(held.begin(), std::next(key));
    // The web view must see this pass too (quirks.h).
    quirks::page_takes_key(gtk_window, event);
    if (!acted) quirks::menu_after_page(gtk_window, event);
    return TRUE;
  }
  if (!webkit_web_view_get_is_web_process_responsive(window.view) &&
      gtk_window_activate_key(gtk_window, event)) {
    return TRUE;
  }
  if (!quirks::page_takes_key(gtk_window, event)) {
    quirks::menu_after_page(gtk_window, event);
    return TRUE;
  }
  if (held.size() == MAX_HELD) {
    gdk_event_free(held.front().event);
    held.pop_front();
  }
  held.push_back({gdk_event_copy(reinterpret_cast<GdkEvent*>(event)), g_get_monotonic_time()});
  return TRUE;
}

void page_stopped_answering(AppWindow& window) {
  const gint64 now = g_get_monotonic_time();
  std::vector<GdkEvent*> unanswered;
  for (const HeldKeys::Held& key : window.keys.held) {
    if (!key.acted && now - key.handed_at <= UNANSWERED_WINDOW_US) {
      unanswered.push_back(gdk_event_copy(key.event));
    }
  }
  Backend& backend = *window.backend;
  const WindowId id = window.id;
  for (GdkEvent* event : unanswered) {
    // An accelerator may close the window (and the list with it).
    AppWindow* still = backend.find_window(id);
    if (still != nullptr && gtk_window_activate_key(still->window, &event->key)) {
      still = backend.find_window(id);
      for (std::size_t i = 0; still != nullptr && i < still->keys.held.size(); ++i) {
        if (same_key(still->keys.held[i].event->key, event->key)) still->keys.held[i].acted = true;
      }
    }
    gdk_event_free(event);
  }
}

}  // namespace framework::backend_gtk
