#include "backend_gtk/notifications_gtk.h"

#include <optional>
#include <utility>

#include "backend_gtk/internal.h"
#include "backend_gtk/notification_server_gtk.h"
#include "backend_gtk/quirks.h"
#include "framework/detail/guard.h"

namespace framework::backend_gtk {
namespace {

// One page notification on its way to the desktop or shown there. It lives until either side
// closes it; the other side is told then. A page that closes it before the server has answered
// leaves it waiting for the id, which is then closed at once.
struct Shown {
  Backend* backend = nullptr;
  WindowId window = 0;
  WebKitNotification* page = nullptr;          // a reference of ours
  gulong page_closed = 0;                      // 0 once the page's side is gone
  std::optional<ShownNotification> desktop{};  // once the server has answered
};

void release(Shown* shown) {
  if (shown->page_closed != 0) g_signal_handler_disconnect(shown->page, shown->page_closed);
  if (shown->desktop) notification_server().close(*shown->desktop);
  g_object_unref(shown->page);
  delete shown;
}

// Dismissed, expired or closed after a click: the page's close event.
void on_desktop_closed(Shown* shown) {
  WebKitNotification* page = WEBKIT_NOTIFICATION(g_object_ref(shown->page));
  const bool tell_page = shown->page_closed != 0;
  shown->desktop.reset();  // the server has forgotten it already
  release(shown);
  if (tell_page) webkit_notification_close(page);
  g_object_unref(page);
}

// The page closed it (or the engine did, say with its page): take it off the desktop, or, while
// the server has not answered yet, once it has.
void on_page_closed(WebKitNotification*, gpointer data) noexcept {
  detail::guarded([&] {
    auto* shown = static_cast<Shown*>(data);
    g_signal_handler_disconnect(shown->page, shown->page_closed);
    shown->page_closed = 0;
    if (shown->desktop) release(shown);
  });
}

void on_clicked(Shown* shown) {
  if (shown->page_closed == 0) return;
  webkit_notification_clicked(shown->page);
  if (AppWindow* window = shown->backend->find_window(shown->window); window != nullptr) {
    gtk_window_present(window->window);
    gtk_widget_grab_focus(GTK_WIDGET(window->view));
  }
}

void on_server_answered(Shown* shown, Result<ShownNotification> desktop) {
  if (!desktop) {
    // Not shown (no server, an error, too many waiting, a server that gave up its name before it
    // answered): the page hears its notification close.
    WebKitNotification* page = WEBKIT_NOTIFICATION(g_object_ref(shown->page));
    const bool tell_page = shown->page_closed != 0;
    release(shown);
    if (tell_page) webkit_notification_close(page);
    g_object_unref(page);
    return;
  }
  shown->desktop = std::move(*desktop);
  if (shown->page_closed == 0) release(shown);
}

void show_on_desktop(AppWindow& window, WebKitNotification* page) {
  const char* body = webkit_notification_get_body(page);
  DesktopNotification desktop{webkit_notification_get_title(page), body != nullptr ? body : "",
                              quirks::notification_icon(), true};
  auto* shown = new Shown{window.backend, window.id, WEBKIT_NOTIFICATION(g_object_ref(page))};
  shown->page_closed = g_signal_connect(page, "closed", G_CALLBACK(on_page_closed), shown);
  notification_server().notify(
      window.backend->config().product_name, desktop,
      {[shown] { on_clicked(shown); }, [shown] { on_desktop_closed(shown); }},
      [shown](Result<ShownNotification> taken) { on_server_answered(shown, std::move(taken)); });
}

// The engine answers Notification.requestPermission() "denied" by itself whenever no user gesture
// is under way, before it looks at the origin's permission: the request never reaches the
// permission-request signal below, even where the page was granted when its web process started
// (Notification.permission reads "granted"). Pages ask at load, so this script answers a decided
// permission itself, as the standard does (whatever the gesture; the callback, then the promise,
// in a task of their own), and leaves only the undecided one to the engine and this shell.
constexpr const char* ANSWER_DECIDED_PERMISSION = R"js((() => {
  if (typeof Notification !== 'function' || typeof Notification.requestPermission !== 'function') {
    return;
  }
  const ask = Notification.requestPermission;
  Notification.requestPermission = function requestPermission(callback) {
    const state = Notification.permission;
    if (state === 'default') return ask.apply(this, arguments);
    return new Promise((resolve) => setTimeout(() => {
      try {
        if (typeof callback === 'function') callback(state);
      } finally {
        resolve(state);
      }
    }, 0));
  };
})();)js";

bool page_allowed(AppWindow& window) {
  const char* uri = webkit_web_view_get_uri(window.view);
  return window.backend->events().notifications_allowed(window.id, uri != nullptr ? uri : "");
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                               gpointer data) noexcept {
  return detail::guarded([&]() -> gboolean {
    // Other permissions (location, camera and the like) keep the engine's answer: denied.
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
    auto* window = static_cast<AppWindow*>(data);
    if (!page_allowed(*window)) {
      webkit_permission_request_deny(request);
      return TRUE;
    }
    // Asked each time: servers come and go with the desktop session.
    if (notification_server().present()) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  });
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification,
                              gpointer data) noexcept {
  return detail::guarded([&]() -> gboolean {
    auto* window = static_cast<AppWindow*>(data);
    // The permission is the origin's, so a page that was allowed can have navigated on.
    if (page_allowed(*window)) {
      show_on_desktop(*window, notification);
    } else {
      webkit_notification_close(notification);
    }
    return TRUE;
  });
}

void on_initialize_permissions(WebKitWebContext* context, gpointer data) noexcept {
  detail::guarded([&] {
    auto* backend = static_cast<Backend*>(data);
    std::set<std::string> allowed = backend->notification_origins().allowed;
    for (std::string& origin : backend->events().notification_origins()) {
      allowed.insert(std::move(origin));
    }
    if (allowed.empty() || !notification_server().present()) return;
    GList* origins = nullptr;
    for (const std::string& origin : allowed) {
      origins = g_list_prepend(origins, webkit_security_origin_new_for_uri(origin.c_str()));
    }
    webkit_web_context_initialize_notification_permissions(context, origins, nullptr);
    g_list_free_full(origins, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  });
}

}  // namespace

void connect_notifications(AppWindow& window) {
  WebKitUserScript* answer_decided =
      webkit_user_script_new(ANSWER_DECIDED_PERMISSION, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(window.view),
                                         answer_decided);
  webkit_user_script_unref(answer_decided);
  g_signal_connect(window.view, "permission-request", G_CALLBACK(on_permission_request), &window);
  g_signal_connect(window.view, "show-notification", G_CALLBACK(on_show_notification), &window);
}

void connect_notification_permissions(Backend& backend, WebKitWebContext* context) {
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_permissions), &backend);
}

void note_notification_origin(AppWindow& window, std::string_view url) {
  const std::string target(url);
  if (!window.backend->events().notifications_allowed(window.id, target)) return;
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(target.c_str());
  if (char* text = webkit_security_origin_to_string(origin); text != nullptr) {
    window.backend->notification_origins().allowed.emplace(text);
    g_free(text);
  }
  webkit_security_origin_unref(origin);
}

}  // namespace framework::backend_gtk
