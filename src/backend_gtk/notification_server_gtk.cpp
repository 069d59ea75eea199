#include "backend_gtk/notification_server_gtk.h"

#include <fmt/format.h>

#include <memory>
#include <utility>
#include <vector>

#include "backend_gtk/glib_error.h"
#include "framework/detail/guard.h"

namespace framework::backend_gtk {
namespace {

constexpr const char* SERVER_NAME = "org.freedesktop.Notifications";
constexpr const char* SERVER_PATH = "/org/freedesktop/Notifications";
constexpr const char* SERVER_INTERFACE = "org.freedesktop.Notifications";
// The bus's own default: a server that has not answered by then will not.
constexpr int CALL_TIMEOUT_MS = -1;
// The bus daemon answers its own questions at once; one that does not is not waited for long.
constexpr int BUS_TIMEOUT_MS = 500;

GVariant* image_data(GdkPixbuf* icon) {
  const gsize length = gdk_pixbuf_get_byte_length(icon);
  GVariant* pixels = g_variant_new_from_data(G_VARIANT_TYPE("ay"), gdk_pixbuf_read_pixels(icon),
                                             length, TRUE, g_object_unref, g_object_ref(icon));
  return g_variant_new("(iiibii@ay)", gdk_pixbuf_get_width(icon), gdk_pixbuf_get_height(icon),
                       gdk_pixbuf_get_rowstride(icon), gdk_pixbuf_get_has_alpha(icon),
                       gdk_pixbuf_get_bits_per_sample(icon), gdk_pixbuf_get_n_channels(icon),
                       pixels);
}

GVariant* notify_parameters(const std::string& application_name,
                            const DesktopNotification& notification) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (notification.clickable) {
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (notification.icon != nullptr) {
    g_variant_builder_add(&hints, "{sv}", "image-data", image_data(notification.icon));
  }
  return g_variant_new("(susssasa{sv}i)", application_name.c_str(), 0U, "",
                       notification.title.c_str(), notification.body.c_str(), &actions, &hints, -1);
}

// Addressed to the server that showed the notification, by its unique name. One that has gone
// leaves the bus to answer in its place; one that lost the name but runs on takes down a
// notification whose click nobody would hear any more.
void close_on(GDBusConnection* bus, const ShownNotification& notification) {
  // Nobody waits for the answer: a server that does not close it has nothing more to report.
  g_dbus_connection_call(bus, notification.server.c_str(), SERVER_PATH, SERVER_INTERFACE,
                         "CloseNotification", g_variant_new("(u)", notification.id), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, CALL_TIMEOUT_MS, nullptr, nullptr,
                         nullptr);
}

// The notification a Notify reply names: its id and the unique name of the server that sent it.
Result<ShownNotification> shown_by(GDBusMessage* reply) {
  GError* error = nullptr;
  if (g_dbus_message_to_gerror(reply, &error)) {
    const Error failure = from_gerror(ErrorKind::plugin, "the notification was not shown", error);
    g_clear_error(&error);
    return std::unexpected(failure);
  }
  GVariant* body = g_dbus_message_get_body(reply);
  const char* sender = g_dbus_message_get_sender(reply);
  if (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")) || sender == nullptr) {
    return fail(ErrorKind::plugin,
                "the notification was not shown: the notification server's answer is not an id");
  }
  ShownNotification shown{sender};
  g_variant_get(body, "(u)", &shown.id);
  return shown;
}

}  // namespace

// One Notify call on its way.
struct ServerCall {
  NotificationServer* server;
  NotificationEvents events;
  NotificationShown shown;

  static void on_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    detail::guarded([&] {
      std::unique_ptr<ServerCall> call(static_cast<ServerCall*>(data));
      NotificationServer& server = *call->server;
      --server.waiting_;
      GError* error = nullptr;
      GDBusMessage* reply = g_dbus_connection_send_message_with_reply_finish(
          G_DBUS_CONNECTION(source), result, &error);
      if (reply == nullptr) {
        const Error failure =
            from_gerror(ErrorKind::plugin, "the notification was not shown", error);
        g_clear_error(&error);
        call->shown(std::unexpected(failure));
        return;
      }
      Result<ShownNotification> shown = shown_by(reply);
      g_object_unref(reply);
      if (!shown) {
        call->shown(std::move(shown));
        return;
      }
      // The server took it, but the name has moved on meanwhile: the notification went with the
      // server that took it, as the ones it showed before did.
      if (server.owner_ && *server.owner_ != shown->server) {
        close_on(server.bus_, *shown);
        call->shown(fail(ErrorKind::plugin,
                         "the notification was not shown: the notification server gave up its "
                         "name before it answered"));
        return;
      }
      server.shown_.insert_or_assign(*shown, std::move(call->events));
      call->shown(std::move(shown));
    });
  }
};

namespace {

void on_server_signal(GDBusConnection*, const char* sender, const char*, const char*,
                      const char* name, GVariant* parameters, gpointer data) noexcept;
void on_owner_signal(GDBusConnection*, const char*, const char*, const char*, const char*,
                     GVariant* parameters, gpointer data) noexcept;

}  // namespace

bool NotificationServer::subscribe() {
  if (bus_ != nullptr) return true;
  // The session bus connection is the one GApplication opened at registration, so this finds it
  // made; without a bus it fails at once.
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_ == nullptr) return false;
  // Both subscriptions reach the bus before any call of ours does, so no change of owner that
  // happens after a call went out goes unheard.
  g_dbus_connection_signal_subscribe(bus_, nullptr, SERVER_INTERFACE, nullptr, SERVER_PATH, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_server_signal, this, nullptr);
  g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                     "NameOwnerChanged", "/org/freedesktop/DBus", SERVER_NAME,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_owner_signal, this, nullptr);
  return true;
}

void NotificationServer::notify(const std::string& application_name,
                                const DesktopNotification& notification, NotificationEvents events,
                                NotificationShown shown) {
  if (!subscribe()) {
    shown(fail(ErrorKind::plugin, "the notification was not shown: no session bus"));
    return;
  }
  if (waiting_ >= MAX_WAITING) {
    shown(fail(ErrorKind::plugin,
               fmt::format("the notification was not shown: {} notifications are still waiting "
                           "for the notification server",
                           waiting_)));
    return;
  }
  ++waiting_;
  // A message of our own rather than a plain call: its reply names the server that answered.
  GDBusMessage* message =
      g_dbus_message_new_method_call(SERVER_NAME, SERVER_PATH, SERVER_INTERFACE, "Notify");
  g_dbus_message_set_body(message, notify_parameters(application_name, notification));
  g_dbus_connection_send_message_with_reply(
      bus_, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, nullptr,
      ServerCall::on_reply, new ServerCall{this, std::move(events), std::move(shown)});
  g_object_unref(message);
}

void NotificationServer::close(const ShownNotification& notification) {
  // Sent to the server that showed it, never to the name: a new owner has notifications of its
  // own under the same numbers.
  if (shown_.erase(notification) == 0 || bus_ == nullptr) return;
  close_on(bus_, notification);
}

bool NotificationServer::present() {
  if (!subscribe()) return false;
  const auto ask_bus = [&](const char* method, GVariant* parameters, const char* type) {
    return g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        parameters, G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NONE, BUS_TIMEOUT_MS, nullptr, nullptr);
  };
  if (GVariant* owned = ask_bus("NameHasOwner", g_variant_new("(s)", SERVER_NAME), "(b)");
      owned != nullptr) {
    gboolean has_owner = FALSE;
    g_variant_get(owned, "(b)", &has_owner);
    g_variant_unref(owned);
    if (has_owner) return true;
  }
  GVariant* startable = ask_bus("ListActivatableNames", nullptr, "(as)");
  if (startable == nullptr) return false;
  GVariantIter* names = nullptr;
  g_variant_get(startable, "(as)", &names);
  bool found = false;
  const char* name = nullptr;
  while (!found && g_variant_iter_next(names, "&s", &name)) {
    found = std::string_view(name) == SERVER_NAME;
  }
  g_variant_iter_free(names);
  g_variant_unref(startable);
  return found;
}

void NotificationServer::on_signal(const char* sender, const char* name, GVariant* parameters) {
  if (sender == nullptr) return;
  const std::string_view signal(name);
  if (signal == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto found = shown_.find({sender, id});
    if (found != shown_.end() && std::string_view(action) == "default" && found->second.clicked) {
      // A copy: the handler may close the notification, and with it this entry.
      auto clicked = found->second.clicked;
      clicked();
    }
  } else if (signal == "NotificationClosed" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    const auto found = shown_.find({sender, id});
    if (found == shown_.end()) return;
    NotificationEvents events = std::move(found->second);
    shown_.erase(found);
    if (events.closed) events.closed();
  }
}

void NotificationServer::on_owner_changed(const char* new_owner) {
  owner_ = new_owner;
  // Everything out of the table before any page hears of it: a handler that closes another
  // notification then finds the table as it stays.
  std::vector<NotificationEvents> over;
  for (auto shown = shown_.begin(); shown != shown_.end();) {
    if (shown->first.server == *owner_) {
      ++shown;
      continue;
    }
    close_on(bus_, shown->first);
    over.push_back(std::move(shown->second));
    shown = shown_.erase(shown);
  }
  for (NotificationEvents& events : over) {
    if (events.closed) events.closed();
  }
}

namespace {

void on_server_signal(GDBusConnection*, const char* sender, const char*, const char*,
                      const char* name, GVariant* parameters, gpointer data) noexcept {
  detail::guarded(
      [&] { static_cast<NotificationServer*>(data)->on_signal(sender, name, parameters); });
}

void on_owner_signal(GDBusConnection*, const char*, const char*, const char*, const char*,
                     GVariant* parameters, gpointer data) noexcept {
  detail::guarded([&] {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const char* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
    static_cast<NotificationServer*>(data)->on_owner_changed(new_owner);
  });
}

}  // namespace

NotificationServer& notification_server() {
  // Lives as long as the process: answers may still arrive while the loop winds down.
  static auto* server = new NotificationServer();
  return *server;
}

}  // namespace framework::backend_gtk
