// Keys for the page first and then the menu, also when the page stops answering. The web view
// hands a key to the page's web process and waits for the page's answer before the menu may act
// on it (quirks.h). A page in an endless script never answers, so without
// help the menu's keys (New Window, Reload, Home) would wait for ever with it. Once the engine
// reports the page unresponsive, the menu's accelerators act at once: those still held that the
// page never got to, and every later one without asking the page.
//
// Which of the held keys the page got to is told by the page itself. A key it consumed never comes
// back, so by the native side alone a key the page took (Ctrl+W in an editor, a paste it handles
// itself) and then stayed busy after looks just like one waiting behind a script that was already
// running. A script in a world of its own reports each key the page begins to dispatch: its
// capture listener on the window is registered at document start, before any script of the page,
// so it runs first for every key, and its message is on its way to this process before the page's
// own handlers run, however long they take. The world keeps the page from seeing the listener or
// posting to its channel, so a page cannot claim a key it never got.
//
// A key held down repeats, and its repeats wait behind the press while the page is busy with it.
// They are the page's when the press was: a page that takes Ctrl+N for itself gets every repeat of
// it once it answers again, and the menu opens no window for any of them.

#include <jsc/jsc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backend_gtk/internal.h"
#include "backend_gtk/quirks.h"
#include "framework/detail/guard.h"

namespace framework::backend_gtk {
namespace {

// Keys handed over longer ago than this were answered or consumed before the page stopped: the
// engine calls a page unresponsive after it has not answered for 3 s.
constexpr gint64 UNANSWERED_WINDOW_US = 4'000'000;
constexpr std::size_t MAX_HELD = 64;

constexpr const char* KEYS_WORLD = "framework-keys";
constexpr const char* KEYS_HANDLER = "framework_keys";

// The web view's popups share their opener's manager; only keys of the opener's own documents
// speak for its window. Untrusted events are the page's own dispatchEvent calls, never a key the
// web view handed over.
constexpr const char* REPORT_KEYS = R"js((() => {
  if (window.top.opener !== null) return;
  const keys = window.webkit.messageHandlers.framework_keys;
  window.addEventListener('keydown', (event) => {
    if (event.isTrusted) keys.postMessage(event.key);
  }, true);
})();)js";

struct KeyWatch {
  Backend* backend = nullptr;
  WindowId window = 0;
};

bool same_key(const GdkEventKey& a, const GdkEventKey& b) {
  return a.type == b.type && a.time == b.time && a.keyval == b.keyval && a.state == b.state &&
         a.hardware_keycode == b.hardware_keycode;
}

// The key as the page's KeyboardEvent.key gives it, where the two agree: the character of a
// printable key, the name of most others ("F5", "Escape"). Where they differ ("Return" for
// "Enter") the report is matched by its order alone.
std::string page_key_text(const GdkEventKey& event) {
  const gunichar character = gdk_keyval_to_unicode(event.keyval);
  if (character >= 0x20 && character != 0x7f) {
    char utf8[6];
    return {utf8, static_cast<std::size_t>(g_unichar_to_utf8(character, utf8))};
  }
  const char* name = gdk_keyval_name(event.keyval);
  return name != nullptr ? name : "";
}

// The page dispatches keys in the order it was handed them, one at a time, so the key it begins is
// the oldest it has not begun: the first such one that matches the report, and every one before
// it whose report never came (a frame the script does not run in).
void page_began_key(AppWindow& window, std::string_view key) {
  std::deque<HeldKeys::Held>& held = window.keys.held;
  auto first = held.begin();
  while (first != held.end() && first->begun) ++first;
  if (first == held.end()) return;
  auto began = first;
  while (began != held.end() && page_key_text(began->event->key) != key) ++began;
  if (began == held.end()) began = first;
  for (auto key = first; key != std::next(began); ++key) {
    key->begun = true;
    window.keys.pages_press = std::max(window.keys.pages_press, key->press);
  }
}

// The number of the press this key is, or repeats.
std::uint64_t number_press(HeldKeys& keys, const GdkEventKey& event) {
  if (keys.down_press == 0 || keys.down_keycode != event.hardware_keycode) {
    keys.down_keycode = event.hardware_keycode;
    keys.down_press = ++keys.presses;
  }
  return keys.down_press;
}

gboolean on_key_report(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*,
                       gpointer data) noexcept {
  detail::guarded([&] {
    const auto* watch = static_cast<KeyWatch*>(data);
    AppWindow* window = watch->backend->find_window(watch->window);
    if (window == nullptr || !jsc_value_is_string(value)) return;
    char* key = jsc_value_to_string(value);
    page_began_key(*window, key);
    g_free(key);
  });
  return FALSE;
}

void free_watch(gpointer watch, GClosure*) noexcept {
  delete static_cast<KeyWatch*>(watch);
}

}  // namespace

void watch_key_dispatch(Backend& backend, WindowId id, WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, KEYS_HANDLER,
                                                                         KEYS_WORLD);
  g_signal_connect_data(
      manager, (std::string("script-message-with-reply-received::") + KEYS_HANDLER).c_str(),
      G_CALLBACK(on_key_report), new KeyWatch{&backend, id}, free_watch, GConnectFlags{});
  WebKitUserScript* script = webkit_user_script_new_for_world(
      REPORT_KEYS, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, KEYS_WORLD, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

gboolean hand_key_to_page(AppWindow& window, GdkEventKey* event) {
  GtkWindow* gtk_window = window.window;
  std::deque<HeldKeys::Held>& held = window.keys.held;
  for (auto key = held.begin(); key != held.end(); ++key) {
    if (!same_key(key->event->key, *event)) continue;
    // The page declined it and the web view sends it round again. Keys taken before it were
    // answered: the page answers in order.
    const bool acted = key->acted;
    // Declined, the press and its repeats are the menu's.
    if (key->press == window.keys.pages_press) window.keys.pages_press = 0;
    for (auto done = held.begin(); done != std::next(key); ++done) gdk_event_free(done->event);
    held.erase(held.begin(), std::next(key));
    // The web view must see this pass too (quirks.h).
    quirks::page_takes_key(gtk_window, event);
    if (!acted) quirks::menu_after_page(gtk_window, event);
    return TRUE;
  }
  const std::uint64_t press = number_press(window.keys, *event);
  if (!webkit_web_view_get_is_web_process_responsive(window.view) &&
      press != window.keys.pages_press && gtk_window_activate_key(gtk_window, event)) {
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
  held.push_back({.event = gdk_event_copy(reinterpret_cast<GdkEvent*>(event)),
                  .handed_at = g_get_monotonic_time(),
                  .press = press});
  return TRUE;
}

void key_released(AppWindow& window, const GdkEventKey& event) {
  if (event.hardware_keycode == window.keys.down_keycode) window.keys.down_press = 0;
}

void keys_left(AppWindow& window) {
  window.keys.down_press = 0;
}

void page_stopped_answering(AppWindow& window) {
  const gint64 now = g_get_monotonic_time();
  std::vector<GdkEvent*> unanswered;
  for (const HeldKeys::Held& key : window.keys.held) {
    if (!key.acted && !key.begun && key.press != window.keys.pages_press &&
        now - key.handed_at <= UNANSWERED_WINDOW_US) {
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
