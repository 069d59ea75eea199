// Web views: their settings and the user content manager they share with popups, navigation and
// new-window decisions, popups, page loads, crashed web processes, and what the framework asks
// of a page (its URL, a script, a navigation). The bridge, URL schemes, drag and drop and
// developer tools have files of their own.

#include <fmt/format.h>

#include <string_view>

#include "backend_gtk/internal.h"
#include "backend_gtk/quirks.h"
#include "framework/detail/guard.h"
#include "framework/log_targets.h"
#include "support/log.h"

namespace framework::backend_gtk {
namespace {

constexpr std::string_view LOG_TARGET = BACKEND_GTK_TARGET;

// Page events -----------------------------------------------------------------------------

gboolean decide_navigation(AppWindow& window, WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* given = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = given != nullptr ? given : "";
  if (quirks::decided_at_response(uri) ||
      window.backend->events().navigation_requested(window.id, uri)) {
    window.urls.decided = uri;
    note_notification_origin(window, uri);
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean decide_response(AppWindow& window, WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  const char* given =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  const std::string uri = given != nullptr ? given : "";
  if (!quirks::decided_at_response(uri)) return FALSE;
  if (window.backend->events().navigation_requested(window.id, uri)) return FALSE;
  // The page the window shows stays; the load ends as failed, without an error page.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) noexcept {
  return detail::guarded([&]() -> gboolean {
    auto* window = static_cast<AppWindow*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // Links with a target go on to the "create" signal, where the new-window hook decides
        // for them as for window.open.
        webkit_policy_decision_use(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        return decide_navigation(*window, decision);
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        return decide_response(*window, decision);
      default:
        return FALSE;
    }
  });
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) noexcept {
  return detail::guarded([&]() -> GtkWidget* {
    auto* opener = static_cast<AppWindow*>(data);
    Backend& backend = *opener->backend;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri != nullptr && uri[0] != '\0' ? uri : "about:blank";
    // The requested size and position are known only once the engine calls "ready-to-show" on
    // the new view; they are applied then (see on_ready_to_show).
    const WindowId opener_id = opener->id;
    const std::optional<WindowId> created =
        backend.events().new_window_requested(opener_id, url, NewWindowFeatures{});
    if (!created) return nullptr;
    AppWindow* popup = backend.find_window(*created);
    // Only a view related to this opener's may go back to the engine (an unrelated one brings
    // the web process down); a window built without the request's features is not one.
    if (popup == nullptr || popup->built.opener != opener_id) {
      support::log::error(LOG_TARGET, "window {} was not built with the features of the request",
                          *created);
      return nullptr;
    }
    return GTK_WIDGET(popup->view);
  });
}

void on_ready_to_show(WebKitWebView* view, gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    if (window->built.opener == 0) return;
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    if (!window->built.size_given && geometry.width > 0 && geometry.height > 0) {
      gtk_window_resize(window->window, geometry.width, geometry.height);
    }
    if (!window->built.position_given && (geometry.x != 0 || geometry.y != 0)) {
      gtk_window_move(window->window, geometry.x, geometry.y);
    }
  });
}

void on_close(WebKitWebView*, gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    // The page let a close the user asked for go on (close_gtk.cpp), or called window.close()
    // (allowed by the engine only for windows a script opened).
    if (window->closing.asked) {
      window->backend->page_may_close(*window);
    } else {
      gtk_widget_destroy(GTK_WIDGET(window->window));
    }
  });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    std::string url = uri != nullptr ? uri : "";
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        // For a navigation the page starts, the view's URI changes only when the load commits;
        // the URL being loaded is the one just let through (every top-frame load asks for a
        // decision right before it starts).
        if (!window->urls.decided.empty()) url = std::move(window->urls.decided);
        window->urls.decided.clear();
        window->urls.committed.clear();
        window->urls.failed.clear();
        break;
      case WEBKIT_LOAD_COMMITTED:
        window->urls.first_load_pending = false;
        window->urls.committed = url;
        window->urls.shown = url;
        document_committed(*window);
        return;
      case WEBKIT_LOAD_FINISHED:
        window->urls.first_load_pending = false;  // one that failed leaves the empty document
        // The load that finishes is the one that committed (the view's URI may already be that
        // of a load the application started since). One that failed before it committed leaves
        // the page shown before in place, and that page is what the window finished on.
        if (!window->urls.committed.empty()) {
          url = std::move(window->urls.committed);
        } else if (!window->urls.failed.empty()) {
          url = window->urls.shown.empty() ? std::move(window->urls.failed) : window->urls.shown;
        }
        window->urls.committed.clear();
        window->urls.failed.clear();
        break;
      default:
        return;
    }
    window->backend->events().page_load(
        window->id, event == WEBKIT_LOAD_STARTED ? PageLoadEvent::started : PageLoadEvent::finished,
        url);
  });
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*,
                        gpointer data) noexcept {
  auto* window = static_cast<AppWindow*>(data);
  window->urls.failed = failing_uri != nullptr ? failing_uri : "";
  return quirks::KEEP_PAGE_ON_FAILED_LOAD;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) noexcept {
  detail::guarded([&] {
    document_lost(*static_cast<AppWindow*>(data));
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    webkit_web_view_reload(view);
    support::log::debug(WEBVIEW_RUNTIME_TARGET, "{}", WEBVIEW_RELOADED_NOTICE);
  });
}

void on_responsive_changed(GObject*, GParamSpec*, gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    if (!webkit_web_view_get_is_web_process_responsive(window->view))
      page_stopped_answering(*window);
  });
}

// A page stuck in a script, or waiting on its own script dialog (one loop can show them for
// ever), runs nothing handed to it.
bool page_answers(AppWindow& window) {
  return webkit_web_view_get_is_web_process_responsive(window.view) &&
         !quirks::shows_script_dialog(window.view);
}

// Such a page runs no navigation either; the user's way out is a fresh web process for the view
// (terminated by request, which the crash handler leaves be).
void replace_stuck_process(AppWindow& window) {
  if (page_answers(window)) return;
  support::log::warn(LOG_TARGET, "window {}: the page does not answer; its web process is replaced",
                     window.label);
  webkit_web_view_terminate_web_process(window.view);
  quirks::close_orphaned_script_dialog(window.view);
}

gboolean on_view_press(GtkWidget*, GdkEventButton* event, gpointer data) noexcept {
  if (event->type == GDK_BUTTON_PRESS) {
    auto* window = static_cast<AppWindow*>(data);
    window->input.press_button = event->button;
    window->input.press_time = event->time;
  }
  return FALSE;
}

}  // namespace

GQuark window_id_quark() {
  static const GQuark quark = g_quark_from_static_string("framework-window-id");
  return quark;
}

Result<WebKitWebView*> Backend::make_webview(AppWindow& window,
                                             const WindowDefinition& definition) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, definition.options.devtools);
  // Chosen once from the machine (render_policy.cpp says why): the engine's default on a GPU.
  if (!accelerated_) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  WebKitWebView* view = nullptr;
  if (definition.options.opener) {
    AppWindow* opener = find_window(*definition.options.opener);
    if (opener == nullptr) {
      g_object_unref(settings);
      return fail(ErrorKind::backend, fmt::format("the opener {} of window {} is gone",
                                                  *definition.options.opener, definition.label));
    }
    // The popup's scripts and messages are the owner's (quirks::related_popup_view).
    view = quirks::related_popup_view(opener->view);
    webkit_web_view_set_settings(view, settings);
    window.bridge.owner = opener->bridge.owner;
    window.bridge.content_manager =
        GRef<WebKitUserContentManager>::retain(webkit_web_view_get_user_content_manager(view));
    add_popup_scripts(window, definition.main_frame_scripts);
  } else {
    auto manager = make_bridge_manager(definition.id, definition.main_frame_scripts);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager.get(),
                                        "settings", settings, nullptr));
    window.bridge.owner = definition.id;
    window.bridge.content_manager = std::move(manager);
  }
  g_object_unref(settings);
  g_object_set_qdata(G_OBJECT(view), window_id_quark(),
                     reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(definition.id)));
  return view;
}

void Backend::connect_webview(AppWindow& window) {
  WebKitWebView* view = window.view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &window);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), &window);
  g_signal_connect(view, "close", G_CALLBACK(on_close), &window);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &window);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_view_press), &window);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed),
                   &window);
  connect_notifications(window);
  connect_devtools(window);
  connect_leave_question(window);
  if (window.built.drag_drop_handler) connect_drag_drop(window);
}

Result<std::string> AppWindow::current_url() {
  const char* uri = webkit_web_view_get_uri(this->view);
  if (uri == nullptr) {
    return fail(ErrorKind::backend, fmt::format("window {} has loaded nothing yet", id));
  }
  return std::string(uri);
}

Result<void> AppWindow::eval(std::string_view script) {
  // A script for the initial empty document acts on nothing: the first page replaces it. Run
  // there, it would make the web process build that document's script context and run every page
  // script in it before it starts the first load, and its result would make the engine start a
  // script context in this process: together about 100 ms on the way to the first page.
  if (this->urls.first_load_pending) return {};
  webkit_web_view_evaluate_javascript(this->view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

Result<void> AppWindow::navigate(std::string_view url) {
  replace_stuck_process(*this);
  webkit_web_view_load_uri(this->view, std::string(url).c_str());
  return {};
}

Result<bool> AppWindow::is_responsive() {
  return page_answers(*this);
}

Result<void> AppWindow::reload() {
  replace_stuck_process(*this);
  webkit_web_view_reload(this->view);
  return {};
}

}  // namespace framework::backend_gtk
