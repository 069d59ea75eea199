#pragma once
// The desktop's notification server (org.freedesktop.Notifications on the session bus), spoken to
// with asynchronous calls only: a server that is slow, silent or gone costs the main thread
// nothing, its answers and signals arrive through the main loop. libnotify is not used for this
// because its show and server queries block until the server answers (up to the bus's 25 s).
// Main thread only.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "framework/error.h"

namespace framework::backend_gtk {

struct DesktopNotification {
  std::string title;
  std::string body;
  GdkPixbuf* icon = nullptr;  // not owned; may be null
  // With a default action, a click on the notification is reported as `clicked`.
  bool clickable = false;
};

// What the server reports about one notification it shows. `closed` is the last call.
struct NotificationEvents {
  std::function<void()> clicked;
  std::function<void()> closed;
};

using NotificationShown = std::move_only_function<void(Result<std::uint32_t>)>;

class NotificationServer {
 public:
  // Calls to Notify still unanswered at one time; past this, a notification fails at once instead
  // of queueing behind a server that does not answer.
  static constexpr std::size_t MAX_WAITING = 16;

  // Sends the notification; `shown` runs once, with the server's id for it or the failure (no
  // bus, no server, an error reply, too many waiting). From its id on, `events` follow.
  void notify(const std::string& application_name, const DesktopNotification& notification,
              NotificationEvents events, NotificationShown shown);
  // Takes a notification off the desktop; its events stop at once.
  void close(std::uint32_t id);
  // Whether a server is on the bus: one owns the server's name, or the bus would start one. Asked
  // of the bus itself, which answers at once, never of the server, which may be the one that is
  // stuck; a server that is there but does not answer shows up as failed notifications.
  bool present();

  // The server's ActionInvoked and NotificationClosed, from the bus subscription.
  void on_signal(const char* name, GVariant* parameters);

 private:
  friend struct ServerCall;
  bool subscribe();

  GDBusConnection* bus_ = nullptr;  // the process's shared session bus; a reference of ours
  std::size_t waiting_ = 0;
  std::map<std::uint32_t, NotificationEvents> shown_;
};

// The process's one client.
NotificationServer& notification_server();

}  // namespace framework::backend_gtk
