// Closes and quits the user asks for (the close button, the window manager, Close Window, Quit):
// a page with unsaved work says first whether it may go. webkit_web_view_try_close runs the
// page's beforeunload handlers and emits "close" when the page may go: at once when it has none,
// after its answer when it has. A page that asks to stay makes the engine ask the user, here with
// a question of the shell's own, whose answer tells a quit whether to go on. A page that does not
// answer keeps nothing open: the engine closes it after a short wait, and the guard below in case
// it does not.
//
// Quit asks the visible windows one after the other and ends only once every page has let its
// window go; "Stay" in any of them cancels it, and every window stays as it was. The closes the
// program makes itself (a termination signal, the restart into an update, the framework's
// destroy) do not ask.

#include <string_view>

#include "backend_gtk/internal.h"
#include "framework/detail/guard.h"
#include "framework/log_targets.h"
#include "support/log.h"

namespace framework::backend_gtk {
namespace {

constexpr std::string_view LOG_TARGET = BACKEND_GTK_TARGET;
constexpr guint GUARD_MS = 3000;

void stop_guard(PendingClose& closing) {
  if (closing.guard_source != 0) g_source_remove(closing.guard_source);
  closing.guard_source = 0;
}

gboolean on_guard(gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    window->closing.guard_source = 0;
    support::log::warn(LOG_TARGET, "window {}: the page did not answer whether it may close",
                       window->label);
    window->backend->page_may_close(*window);
  });
  return G_SOURCE_REMOVE;
}

// The page answered, or the user did for it.
void end_asking(PendingClose& closing) {
  stop_guard(closing);
  closing.asked = false;
}

void start_guard(AppWindow& window) {
  stop_guard(window.closing);
  window.closing.guard_source = g_timeout_add(GUARD_MS, on_guard, &window);
}

// The page's question, until the user answers it or the window goes.
struct Question {
  Backend* backend = nullptr;
  WindowId window = 0;
  WebKitScriptDialog* dialog = nullptr;
  bool answered = false;
};

void answer(Question& question, bool leave) {
  webkit_script_dialog_confirm_set_confirmed(question.dialog, leave);
  webkit_script_dialog_close(question.dialog);
  question.answered = true;
}

void on_question_response(GtkDialog* shown, gint response, gpointer data) noexcept {
  detail::guarded([&] {
    auto& question = *static_cast<Question*>(data);
    const bool leave = response == GTK_RESPONSE_ACCEPT;
    answer(question, leave);
    AppWindow* window = question.backend->find_window(question.window);
    gtk_widget_destroy(GTK_WIDGET(shown));
    if (window == nullptr) return;
    window->closing.question = nullptr;
    if (leave) {
      // The page goes once the engine hears the answer: "close" follows.
      start_guard(*window);
    } else {
      window->backend->page_stays(*window);
    }
  });
}

void free_question(gpointer data, GClosure*) noexcept {
  auto* question = static_cast<Question*>(data);
  // The window went with the question unanswered: its page goes with it.
  if (!question->answered) answer(*question, true);
  webkit_script_dialog_unref(question->dialog);
  delete question;
}

// The page's own text is left out: a page must not word a question the shell asks.
GtkWidget* make_question(GtkWindow* parent) {
  GtkWidget* shown = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "Leave this page?");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(shown), "%s",
                                           "Changes you made may not be saved.");
  gtk_dialog_add_buttons(GTK_DIALOG(shown), "_Stay on Page", GTK_RESPONSE_CANCEL, "_Leave Page",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);
  gtk_window_set_title(GTK_WINDOW(shown), "Leave this page?");
  return shown;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) noexcept {
  auto* window = static_cast<AppWindow*>(data);
  // Leaving by navigation (Home, a link) keeps the engine's own question.
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM ||
      !window->closing.asked || window->closing.question != nullptr) {
    return FALSE;
  }
  return detail::guarded([&]() -> gboolean {
    stop_guard(window->closing);
    GtkWidget* shown = make_question(window->window);
    g_signal_connect_data(
        shown, "response", G_CALLBACK(on_question_response),
        new Question{window->backend, window->id, webkit_script_dialog_ref(dialog)}, free_question,
        GConnectFlags{});
    window->closing.question = shown;
    gtk_window_present(window->window);
    gtk_window_present(GTK_WINDOW(shown));
    return TRUE;
  });
}

}  // namespace

void connect_leave_question(AppWindow& window) {
  g_signal_connect(window.view, "script-dialog", G_CALLBACK(on_script_dialog), &window);
}

void Backend::ask_to_close(AppWindow& window) {
  if (window.closing.asked) {
    if (window.closing.question != nullptr) gtk_window_present(GTK_WINDOW(window.closing.question));
    return;
  }
  window.closing.asked = true;
  start_guard(window);
  // May answer at once, and the window may be gone when it returns.
  webkit_web_view_try_close(window.view);
}

void Backend::page_may_close(AppWindow& window) {
  end_asking(window.closing);
  // The window stays open until every page has let the quit go on.
  if (quit_moves_past(window.id)) return;
  // The framework delivers the request and then destroys the window.
  events_->window_event(window.id, WindowEvent{WindowEvent::CloseRequested{}});
}

void Backend::page_stays(AppWindow& window) {
  end_asking(window.closing);
  if (quitting_ && quitting_->asking == window.id) {
    support::log::info(LOG_TARGET, "quit cancelled: the page of window {} stays", window.label);
    quitting_.reset();
  }
}

void Backend::quit_asking_pages() {
  if (quitting_) {
    if (AppWindow* asked = find_window(quitting_->asking); asked != nullptr) ask_to_close(*asked);
    return;
  }
  quitting_.emplace();
  for (AppWindow* window : windows()) {
    if (gtk_widget_get_visible(GTK_WIDGET(window->window))) {
      quitting_->waiting.push_back(window->id);
    }
  }
  ask_next_for_quit();
}

bool Backend::quit_moves_past(WindowId window) {
  if (!quitting_ || quitting_->asking != window) return false;
  quitting_->asking = 0;
  if (!quitting_->stepping) ask_next_for_quit();
  return true;
}

void Backend::ask_next_for_quit() {
  quitting_->stepping = true;
  while (quitting_ && quitting_->asking == 0) {
    if (exiting_) {
      quitting_.reset();
      return;
    }
    if (quitting_->waiting.empty()) {
      quitting_.reset();
      request_exit(std::nullopt);
      return;
    }
    AppWindow* window = find_window(quitting_->waiting.front());
    quitting_->waiting.pop_front();
    if (window == nullptr) continue;
    quitting_->asking = window->id;
    ask_to_close(*window);
  }
  if (quitting_) quitting_->stepping = false;
}

}  // namespace framework::backend_gtk
