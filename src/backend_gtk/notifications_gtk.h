#pragma once
// The web's own Notification API in app windows. Pages use `Notification.requestPermission()` and
// `new Notification(...)`, not the framework's bridge, so the engine's permission request and its
// show-notification signal are where the backend takes part:
// - the permission is the authority's answer for the page's notification commands (the framework's
//   `notifications_allowed`), and needs a notification server on the session bus: without one the
//   page is denied, so `new Notification` fires the page's error event instead of seeming to work;
// - the backend shows the notification on the notification server itself, without waiting for it
//   (notification_server_gtk.h; the engine's built-in road reports no clicks back here), and hands
//   clicks and closes back to the page: a click fires the page's click event and brings its
//   window to the front, as browsers do; one the server does not take closes on the page;
// - every new web process starts with the origins allowed so far, so a page that only reads
//   `Notification.permission` before asking sees "granted" there.

#include <webkit2/webkit2.h>

#include <set>
#include <string>
#include <string_view>

namespace framework::backend_gtk {

class Backend;
struct AppWindow;

struct NotificationOrigins {
  std::set<std::string> allowed;
};

void connect_notifications(AppWindow& window);
// Once, on the web context the app windows share.
void connect_notification_permissions(Backend& backend, WebKitWebContext* context);
// After the top frame of `window` was allowed to navigate to `url`: remembers its origin when the
// page there may show notifications.
void note_notification_origin(AppWindow& window, std::string_view url);

}  // namespace framework::backend_gtk
