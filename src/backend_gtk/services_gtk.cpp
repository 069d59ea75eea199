#include "backend_gtk/services_gtk.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "backend_gtk/glib_error.h"
#include "backend_gtk/internal.h"
#include "backend_gtk/notification_server_gtk.h"
#include "backend_gtk/quirks.h"
#include "framework/detail/guard.h"
#include "framework/webview_window.h"

namespace framework::backend_gtk {

namespace dialog = plugins::dialog;

void BusNotifier::show(const plugins::notification::Notification& notification,
                       plugins::notification::ShowAnswer answer) {
  DesktopNotification shown{notification.title, notification.body.value_or("")};
  notification_server().notify(
      application_name_, shown, {},
      [answer = std::move(answer)](Result<ShownNotification> taken) mutable {
        if (taken) {
          answer({});
        } else {
          answer(std::unexpected(std::move(taken.error())));
        }
      });
}

namespace {

struct PendingAnswer {
  dialog::DialogAnswer answer;
};

void on_dialog_response(GtkDialog* shown, gint response, gpointer data) noexcept {
  detail::guarded([&] {
    auto* pending = static_cast<PendingAnswer*>(data);
    if (pending->answer) {
      auto answer = std::move(pending->answer);
      pending->answer = nullptr;
      answer(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_ACCEPT);
    }
    gtk_widget_destroy(GTK_WIDGET(shown));
  });
}

void free_pending_answer(gpointer data, GClosure*) noexcept {
  delete static_cast<PendingAnswer*>(data);
}

GtkMessageType message_type(dialog::MessageDialogKind kind) {
  switch (kind) {
    case dialog::MessageDialogKind::warning:
      return GTK_MESSAGE_WARNING;
    case dialog::MessageDialogKind::error:
      return GTK_MESSAGE_ERROR;
    case dialog::MessageDialogKind::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

}  // namespace

Result<void> DialogHost::show_message(const dialog::MessageDialogOptions& options,
                                      dialog::DialogAnswer answer) {
  const auto& labels = options.buttons.labels();
  GtkWidget* shown = gtk_message_dialog_new(
      nullptr, static_cast<GtkDialogFlags>(0), message_type(options.kind),
      labels ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s", options.message.c_str());
  if (labels) {
    gtk_dialog_add_button(GTK_DIALOG(shown), labels->cancel.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(shown), labels->accept.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(shown), GTK_RESPONSE_ACCEPT);
  } else {
    gtk_dialog_set_default_response(GTK_DIALOG(shown), GTK_RESPONSE_OK);
  }
  gtk_window_set_title(GTK_WINDOW(shown),
                       options.title.empty() ? product_name_.c_str() : options.title.c_str());
  gtk_window_set_position(GTK_WINDOW(shown), GTK_WIN_POS_CENTER);
  g_signal_connect_data(shown, "response", G_CALLBACK(on_dialog_response),
                        new PendingAnswer{std::move(answer)}, free_pending_answer,
                        static_cast<GConnectFlags>(0));
  gtk_window_present(GTK_WINDOW(shown));
  return {};
}

}  // namespace framework::backend_gtk
