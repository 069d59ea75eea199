#include "backend_gtk/notifications_gtk.h"

#include <libnotify/notify.h>

#include "backend_gtk/internal.h"
#include "backend_gtk/quirks.h"
#include "framework/detail/guard.h"

namespace framework::backend_gtk {
namespace {

// One page notification on the desktop. It lives until either side closes it; the other side is
// told then.
struct Shown {
  Backend* backend = nullptr;
  WindowId window = 0;
  WebKitNotification* page = nullptr;     // a reference of ours
  NotifyNotification* desktop = nullptr;  // a reference of ours
  gulong page_closed = 0;
};

void release(Shown* shown) {
  notify_notification_clear_actions(shown->desktop);
  g_signal_handler_disconnect(shown->page, shown->page_closed);
  g_signal_handlers_disconnect_by_data(shown->desktop, shown);
  g_object_unref(shown->page);
  g_object_unref(shown->desktop);
  delete shown;
}

// Dismissed, expired or closed after a click: the page's close event.
void on_desktop_closed(NotifyNotification*, gpointer data) noexcept {
  detail::guarded([&] {
    auto* shown = static_cast<Shown*>(data);
    WebKitNotification* page = shown->page;
    g_object_ref(page);
    release(shown);
    webkit_notification_close(page);
    g_object_unref(page);
  });
}

// The page closed it (or the engine did, say with its page): take it off the desktop.
void on_page_closed(WebKitNotification*, gpointer data) noexcept {
  detail::guarded([&] {
    auto* shown = static_cast<Shown*>(data);
    NotifyNotification* desktop = shown->desktop;
    g_object_ref(desktop);
    release(shown);
    notify_notification_close(desktop, nullptr);
    g_object_unref(desktop);
  });
}

void on_default_action(NotifyNotification*, char*, gpointer data) noexcept {
  detail::guarded([&] {
    auto* shown = static_cast<Shown*>(data);
    webkit_notification_clicked(shown->page);
    if (AppWindow* window = shown->backend->find_window(shown->window); window != nullptr) {
      gtk_window_present(window->window);
      gtk_widget_grab_focus(GTK_WIDGET(window->view));
    }
  });
}

bool libnotify_ready(const std::string& application_name) {
  return notify_is_initted() || notify_init(application_name.c_str());
}

// A server answers on the session bus. Asked each time: servers come and go with the desktop
// session, and without a bus or a server the call fails at once.
bool server_available(const std::string& application_name) {
  if (!libnotify_ready(application_name)) return false;
  return notify_get_server_info(nullptr, nullptr, nullptr, nullptr) != FALSE;
}

bool show_on_desktop(AppWindow& window, WebKitNotification* page) {
  if (!libnotify_ready(window.backend->config().product_name)) return false;
  NotifyNotification* desktop = notify_notification_new(
      webkit_notification_get_title(page), webkit_notification_get_body(page), nullptr);
  if (GdkPixbuf* icon = quirks::notification_icon(); icon != nullptr) {
    notify_notification_set_image_from_pixbuf(desktop, icon);
  }
  auto* shown =
      new Shown{window.backend, window.id, WEBKIT_NOTIFICATION(g_object_ref(page)), desktop};
  notify_notification_add_action(desktop, "default", "Open", on_default_action, shown, nullptr);
  g_signal_connect(desktop, "closed", G_CALLBACK(on_desktop_closed), shown);
  shown->page_closed = g_signal_connect(page, "closed", G_CALLBACK(on_page_closed), shown);
  if (!notify_notification_show(desktop, nullptr)) {
    release(shown);
    return false;
  }
  return true;
}

bool page_allowed(AppWindow& window) {
  const char* uri = webkit_web_view_get_uri(window.view);
  return window.backend->sink().notifications_allowed(window.id, uri != nullptr ? uri : "");
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                               gpointer data) noexcept {
  return detail::guarded([&]() -> gboolean {
    // Other permissions (location, camera and the like) keep the engine's answer: denied.
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
    auto* window = static_cast<AppWindow*>(data);
    if (page_allowed(*window) && server_available(window->backend->config().product_name)) {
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
    if (!page_allowed(*window) || !show_on_desktop(*window, notification)) {
      webkit_notification_close(notification);
    }
    return TRUE;
  });
}

void on_initialize_permissions(WebKitWebContext* context, gpointer data) noexcept {
  detail::guarded([&] {
    auto* backend = static_cast<Backend*>(data);
    std::set<std::string> allowed = backend->notification_origins().allowed;
    for (std::string& origin : backend->sink().notification_origins()) {
      allowed.insert(std::move(origin));
    }
    if (allowed.empty() || !server_available(backend->config().product_name)) return;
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
  g_signal_connect(window.view, "permission-request", G_CALLBACK(on_permission_request), &window);
  g_signal_connect(window.view, "show-notification", G_CALLBACK(on_show_notification), &window);
}

void connect_notification_permissions(Backend& backend, WebKitWebContext* context) {
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_permissions), &backend);
}

void note_notification_origin(AppWindow& window, std::string_view url) {
  const std::string target(url);
  if (!window.backend->sink().notifications_allowed(window.id, target)) return;
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(target.c_str());
  if (char* text = webkit_security_origin_to_string(origin); text != nullptr) {
    window.backend->notification_origins().allowed.emplace(text);
    g_free(text);
  }
  webkit_security_origin_unref(origin);
}

}  // namespace framework::backend_gtk
