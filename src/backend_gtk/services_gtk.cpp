#include "backend_gtk/services_gtk.h"

#include <fmt/format.h>
#include <libnotify/notify.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "backend_gtk/glib_error.h"
#include "backend_gtk/internal.h"
#include "backend_gtk/quirks.h"
#include "backend_gtk/render_policy.h"
#include "framework/detail/guard.h"
#include "framework/webview_window.h"

extern char** environ;

namespace framework::backend_gtk {

namespace dialog = plugins::dialog;

Result<void> XdgOpenLauncher::open_url(std::string_view url) {
  const std::string argument(url);
  char program[] = "xdg-open";
  char* const argv[] = {program, const_cast<char*>(argument.c_str()), nullptr};
  pid_t child = 0;
  const std::vector<char*> environment = environment_without(environ, own_variables_);
  if (const int error = posix_spawnp(&child, program, nullptr, nullptr, argv, environment.data());
      error != 0) {
    return fail(ErrorKind::plugin, fmt::format("cannot start xdg-open: {}", std::strerror(error)));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return fail(ErrorKind::plugin,
                  fmt::format("cannot wait for xdg-open: {}", std::strerror(errno)));
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) {
    return fail(ErrorKind::plugin, fmt::format("xdg-open could not open {} (exit status {})", url,
                                               WEXITSTATUS(status)));
  }
  return fail(ErrorKind::plugin,
              fmt::format("xdg-open ended by signal {} while opening {}", WTERMSIG(status), url));
}

Result<void> LibnotifyNotifier::show(const plugins::notification::Notification& notification) {
  if (!initialised_) {
    if (!notify_init(application_name_.c_str())) {
      return fail(ErrorKind::plugin, "the notification library could not start");
    }
    initialised_ = true;
  }
  NotifyNotification* shown =
      notify_notification_new(notification.title.c_str(),
                              notification.body ? notification.body->c_str() : nullptr, nullptr);
  GError* error = nullptr;
  const gboolean ok = notify_notification_show(shown, &error);
  g_object_unref(shown);
  if (!ok) {
    const Error failure = from_gerror(ErrorKind::plugin, "the notification was not shown", error);
    g_clear_error(&error);
    return std::unexpected(failure);
  }
  return {};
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
