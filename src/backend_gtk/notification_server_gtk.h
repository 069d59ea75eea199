#pragma once
// The desktop's notification server (org.freedesktop.Notifications on the session bus), spoken to
// with asynchronous calls only: a server that is slow, silent or gone costs the main thread
// nothing, its answers and signals arrive through the main loop. libnotify is not used for this
// because its show and server queries block until the server answers (up to the bus's 25 s).
// A notification belongs to the server that took it: when the server's name changes owner or
// loses it (a restart, a replacement), everything the old owner showed is over, and the new one,
// which numbers its notifications afresh, never hears of the old ids.
// Main thread only.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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

// A notification as its server knows it. Each server numbers its own, and a new one starts from 1
// again, so an id alone does not say which notification it is.
struct ShownNotification {
  std::string server;  // the unique bus name of the server that took it
  std::uint32_t id = 0;

  auto operator<=>(const ShownNotification&) const = default;
};

using NotificationShown = std::move_only_function<void(Result<ShownNotification>)>;

class NotificationServer {
 public:
  // Calls to Notify still unanswered at one time; past this, a notification fails at once instead
  // of queueing behind a server that does not answer.
  static constexpr std::size_t MAX_WAITING = 16;

  // Sends the notification; `shown` runs once, with the notification as the server knows it or the
  // failure (no bus, no server, an error reply, too many waiting, a server that lost its name
  // before it answered). From then on, `events` follow, until `closed`, which also comes when the
  // server goes away.
  void notify(const std::string& application_name, const DesktopNotification& notification,
              NotificationEvents events, NotificationShown shown);
  // Takes a notification off the desktop; its events stop at once.
  void close(const ShownNotification& notification);
  // Whether a server is on the bus: one owns the server's name, or the bus would start one. Asked
  // of the bus itself, which answers at once, never of the server, which may be the one that is
  // stuck; a server that is there but does not answer shows up as failed notifications.
  bool present();

  // The server's ActionInvoked and NotificationClosed, from the bus subscription; `sender` is the
  // unique name of the connection that sent the signal.
  void on_signal(const char* sender, const char* name, GVariant* parameters);
  // The bus's word that the server's name has a new owner, or none (an empty `new_owner`).
  void on_owner_changed(const char* new_owner);

 private:
  friend struct ServerCall;
  bool subscribe();

  GDBusConnection* bus_ = nullptr;  // the process's shared session bus; a reference of ours
  std::size_t waiting_ = 0;
  // The name's owner as the bus last reported it. Unset until the first change is heard: until
  // then, whoever answers a call is the owner the bus sent it to.
  std::optional<std::string> owner_;
  std::map<ShownNotification, NotificationEvents> shown_;
};

// The process's one client.
NotificationServer& notification_server();

}  // namespace framework::backend_gtk
