// Web views: their user content manager and the command bridge, custom URL schemes, navigation
// and new-window decisions, popups, page loads, crashed web processes, developer tools and the
// drag-and-drop handler.

#include <fmt/format.h>
#include <libsoup/soup.h>

#include <string_view>
#include <thread>

#include "framework/detail/guard.h"
#include "framework/gtk/backend_gtk.h"
#include "framework/gtk/bridge_script.h"
#include "framework/gtk/glib_error.h"
#include "framework/gtk/quirks.h"
#include "framework/log_targets.h"
#include "support/log.h"

namespace framework::gtk {
namespace {

constexpr std::string_view LOG_TARGET = "framework::gtk";
constexpr const char* OWNER_KEY = "framework-bridge-owner";

GQuark window_id_quark() {
  static const GQuark quark = g_quark_from_static_string("framework-window-id");
  return quark;
}

WebKitUserScript* top_frame_script(const std::string& source) {
  return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

// Replies to one bridge message; owns a reference on the reply and on the script context the
// answer is made in.
class ReplyHandle {
 public:
  ReplyHandle(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(GRef<JSCContext>::retain(context)) {}
  ReplyHandle(ReplyHandle&& other) noexcept
      : reply_(std::exchange(other.reply_, nullptr)), context_(std::move(other.context_)) {}
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  ReplyHandle& operator=(ReplyHandle&&) = delete;
  ~ReplyHandle() {
    if (reply_ != nullptr) webkit_script_message_reply_unref(reply_);
  }

  void answer(const IpcAnswer& outcome) {
    if (reply_ == nullptr) return;
    if (outcome) {
      JSCValue* value = jsc_value_new_from_json(context_.get(), outcome->c_str());
      webkit_script_message_reply_return_value(reply_, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply_, outcome.error().c_str());
    }
    webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
  }

 private:
  WebKitScriptMessageReply* reply_;
  GRef<JSCContext> context_;
};

void reject_now(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

void on_bridge_message(BridgeOwner* owner, JSCValue* value, WebKitScriptMessageReply* reply,
                       bool from_popup) {
  GtkBackend& backend = *owner->backend;
  if (!jsc_value_is_string(value)) {
    reject_now(reply, "malformed bridge message");
    return;
  }
  // The manager tells which window's web view (or popup of it) posted; the handler name tells
  // which of the two.
  AppWindow* sender = nullptr;
  if (!from_popup) {
    sender = backend.find_window(owner->window);
  } else {
    int popups = 0;
    for (AppWindow* window : backend.windows()) {
      if (window->bridge_owner == owner->window && window->id != owner->window) {
        sender = window;
        ++popups;
      }
    }
    if (popups > 1) {
      reject_now(reply, "the command came from one of several popups and cannot be attributed");
      return;
    }
  }
  if (sender == nullptr) {
    reject_now(reply, "the command was not called from a web-view window");
    return;
  }
  gchar* text = jsc_value_to_string(value);
  const std::string body = text != nullptr ? text : "";
  g_free(text);
  const char* uri = webkit_web_view_get_uri(sender->view);
  ReplyHandle handle(reply, jsc_value_get_context(value));
  backend.sink().ipc_message(
      sender->id, uri != nullptr ? uri : "", body,
      IpcReply([handle = std::move(handle)](IpcAnswer answer) mutable { handle.answer(answer); }));
}

gboolean on_bridge(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                   gpointer owner) noexcept {
  detail::guarded(
      [&] { on_bridge_message(static_cast<BridgeOwner*>(owner), value, reply, false); });
  return TRUE;
}

gboolean on_popup_bridge(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer owner) noexcept {
  detail::guarded([&] { on_bridge_message(static_cast<BridgeOwner*>(owner), value, reply, true); });
  return TRUE;
}

void free_owner(gpointer owner) noexcept {
  delete static_cast<BridgeOwner*>(owner);
}

// Custom URL schemes -----------------------------------------------------------------------

struct SchemeData {
  GtkBackend* backend;
  std::string scheme;
};

void free_scheme_data(gpointer data) noexcept {
  delete static_cast<SchemeData*>(data);
}

std::vector<std::uint8_t> read_body(GInputStream* stream) {
  std::vector<std::uint8_t> body;
  if (stream == nullptr) return body;
  std::uint8_t chunk[16384];
  for (;;) {
    const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  return body;
}

void finish_scheme_request(WebKitURISchemeRequest* request, UriAnswer answer) {
  if (!answer) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, answer.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  UriResponse& response = *answer;
  const auto size = static_cast<gint64>(response.body.size());
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* scheme_response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(scheme_response, response.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(scheme_response, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(scheme_response, headers);
  webkit_uri_scheme_request_finish_with_response(request, scheme_response);
  g_object_unref(scheme_response);
}

// A reference on a scheme request, made on the main thread. The framework finishes requests on
// the main thread, but a reply it could no longer post there (the loop has ended) is dropped on
// the thread that gave it; releasing the request runs WebKit code, so that last reference goes to
// the main context instead, which releases it if it still runs.
class SchemeRequestRef {
 public:
  explicit SchemeRequestRef(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
        main_thread_(std::this_thread::get_id()) {}
  SchemeRequestRef(SchemeRequestRef&& other) noexcept
      : request_(std::exchange(other.request_, nullptr)), main_thread_(other.main_thread_) {}
  SchemeRequestRef(const SchemeRequestRef&) = delete;
  SchemeRequestRef& operator=(const SchemeRequestRef&) = delete;
  SchemeRequestRef& operator=(SchemeRequestRef&&) = delete;
  ~SchemeRequestRef() {
    if (request_ == nullptr) return;
    if (std::this_thread::get_id() == main_thread_) {
      g_object_unref(request_);
    } else {
      g_idle_add(release_on_main, request_);
    }
  }

  WebKitURISchemeRequest* get() const { return request_; }

 private:
  static gboolean release_on_main(gpointer request) noexcept {
    g_object_unref(request);
    return G_SOURCE_REMOVE;
  }

  WebKitURISchemeRequest* request_;
  std::thread::id main_thread_;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
  detail::guarded([&] {
    auto* scheme = static_cast<SchemeData*>(data);
    UriRequest incoming;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    incoming.method = method != nullptr ? method : "GET";
    incoming.url = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        headers != nullptr) {
      soup_message_headers_foreach(
          headers,
          [](const char* name, const char* value, gpointer into) {
            static_cast<HttpHeaders*>(into)->emplace_back(name, value);
          },
          &incoming.headers);
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    incoming.body = read_body(body);
    if (body != nullptr) g_object_unref(body);

    WindowId window = 0;
    if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request); view != nullptr) {
      window = static_cast<WindowId>(
          reinterpret_cast<std::uintptr_t>(g_object_get_qdata(G_OBJECT(view), window_id_quark())));
    }
    scheme->backend->sink().uri_scheme_request(
        window, scheme->scheme, std::move(incoming),
        [held = SchemeRequestRef(request)](UriAnswer answer) {
          finish_scheme_request(held.get(), std::move(answer));
        });
  });
}

// Page events -----------------------------------------------------------------------------

// A navigation decision carries no frame: the engine asks the same way for the top frame and for
// every sub-frame (the frame name is set only for new-window requests, and the request has no
// header that tells). Which frame a navigation was for shows only later: a top-frame load starts
// ("load-changed"), and a response says whether it is the top frame's document. So for most URLs
// the navigation hook is asked here, for whichever frame asks, because letting them through first
// would let their request reach a server, a file or a scheme handler before the frame is known.
// A data: URL has no effect outside the engine until its document is shown, so it goes on here
// and is decided at its response, where the hook is asked for the top frame only: data: frames
// of a page load as the engine lets them.
bool decided_at_response(std::string_view uri) {
  return uri.size() >= 5 && g_ascii_strncasecmp(uri.data(), "data:", 5) == 0;
}

gboolean decide_navigation(AppWindow& window, WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* given = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = given != nullptr ? given : "";
  if (decided_at_response(uri) || window.backend->sink().navigation_requested(window.id, uri)) {
    window.decided_url = uri;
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
  if (!decided_at_response(uri)) return FALSE;
  if (window.backend->sink().navigation_requested(window.id, uri)) return FALSE;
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
    GtkBackend& backend = *opener->backend;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri != nullptr && uri[0] != '\0' ? uri : "about:blank";
    // The requested size and position are known only once the engine calls "ready-to-show" on
    // the new view; they are applied then (see on_ready_to_show).
    const WindowId opener_id = opener->id;
    const std::optional<WindowId> created =
        backend.sink().new_window_requested(opener_id, url, NewWindowFeatures{});
    if (!created) return nullptr;
    AppWindow* popup = backend.find_window(*created);
    // Only a view related to this opener's may go back to the engine (an unrelated one brings
    // the web process down); a window built without the request's features is not one.
    if (popup == nullptr || popup->opener != opener_id) {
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
    if (window->opener == 0) return;
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    if (!window->size_given && geometry.width > 0 && geometry.height > 0) {
      gtk_window_resize(window->window, geometry.width, geometry.height);
    }
    if (!window->position_given && (geometry.x != 0 || geometry.y != 0)) {
      gtk_window_move(window->window, geometry.x, geometry.y);
    }
  });
}

void on_close(WebKitWebView*, gpointer data) noexcept {
  // window.close() in the page (allowed by the engine only for windows a script opened).
  detail::guarded([&] { gtk_widget_destroy(GTK_WIDGET(static_cast<AppWindow*>(data)->window)); });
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
        if (!window->decided_url.empty()) url = std::move(window->decided_url);
        window->decided_url.clear();
        window->committed_url.clear();
        window->failed_url.clear();
        break;
      case WEBKIT_LOAD_COMMITTED:
        window->committed_url = url;
        window->shown_url = url;
        return;
      case WEBKIT_LOAD_FINISHED:
        // The load that finishes is the one that committed (the view's URI may already be that
        // of a load the application started since). One that failed before it committed leaves
        // the page shown before in place, and that page is what the window finished on.
        if (!window->committed_url.empty()) {
          url = std::move(window->committed_url);
        } else if (!window->failed_url.empty()) {
          url = window->shown_url.empty() ? std::move(window->failed_url) : window->shown_url;
        }
        window->committed_url.clear();
        window->failed_url.clear();
        break;
      default:
        return;
    }
    window->backend->sink().page_load(
        window->id, event == WEBKIT_LOAD_STARTED ? PageLoadEvent::started : PageLoadEvent::finished,
        url);
  });
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*,
                        gpointer data) noexcept {
  auto* window = static_cast<AppWindow*>(data);
  window->failed_url = failing_uri != nullptr ? failing_uri : "";
  return quirks::KEEP_PAGE_ON_FAILED_LOAD;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) noexcept {
  detail::guarded([&] {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    webkit_web_view_reload(view);
    support::log::debug(WEBVIEW_RUNTIME_TARGET, "{}", WEBVIEW_RELOADED_NOTICE);
  });
}

gboolean on_view_press(GtkWidget*, GdkEventButton* event, gpointer data) noexcept {
  if (event->type == GDK_BUTTON_PRESS) {
    auto* window = static_cast<AppWindow*>(data);
    window->press_button = event->button;
    window->press_time = event->time;
  }
  return FALSE;
}

gboolean on_inspector_opened(WebKitWebInspector*, gpointer data) noexcept {
  static_cast<AppWindow*>(data)->devtools_open = true;
  return FALSE;
}

void on_inspector_closed(WebKitWebInspector*, gpointer data) noexcept {
  static_cast<AppWindow*>(data)->devtools_open = false;
}

// Drag and drop taken over from the page -------------------------------------------------

PhysicalPosition drop_position(AppWindow& window, gint x, gint y) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window.view));
  return {x * scale, y * scale};
}

void emit_drag(AppWindow& window, WindowEvent::DragDrop::Phase phase,
               std::vector<std::string> paths, PhysicalPosition position) {
  window.backend->sink().window_event(
      window.id, WindowEvent{WindowEvent::DragDrop{phase, std::move(paths), position}});
}

gboolean emit_deferred_leave(gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    window->drag_leave_source = 0;
    emit_drag(*window, WindowEvent::DragDrop::Phase::leave, {}, {});
  });
  return G_SOURCE_REMOVE;
}

GdkAtom uri_list_target() {
  return gdk_atom_intern_static_string("text/uri-list");
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    quirks::cancel_drag_leave(window->drag_leave_source);
    if (!window->drag_inside) {
      // The paths come with the data; enter is reported once they arrive.
      window->drag_inside = true;
      window->drop_pending = false;
      gtk_drag_get_data(widget, context, uri_list_target(), time);
    } else {
      emit_drag(*window, WindowEvent::DragDrop::Phase::over, {}, drop_position(*window, x, y));
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
  });
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    g_signal_stop_emission_by_name(widget, "drag-leave");
    window->drag_inside = false;
    quirks::defer_drag_leave(window->drag_leave_source, emit_deferred_leave, window);
  });
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                      gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    quirks::cancel_drag_leave(window->drag_leave_source);
    window->drop_pending = true;
    gtk_drag_get_data(widget, context, uri_list_target(), time);
  });
  return TRUE;
}

void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                  GtkSelectionData* selection, guint, guint time, gpointer data) noexcept {
  detail::guarded([&] {
    auto* window = static_cast<AppWindow*>(data);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection); uris != nullptr) {
      for (gchar** uri = uris; *uri != nullptr; ++uri) {
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr); path != nullptr) {
          paths.emplace_back(path);
          g_free(path);
        }
      }
      g_strfreev(uris);
    }
    const PhysicalPosition position = drop_position(*window, x, y);
    if (window->drop_pending) {
      window->drop_pending = false;
      window->drag_inside = false;
      emit_drag(*window, WindowEvent::DragDrop::Phase::drop, std::move(paths), position);
      gtk_drag_finish(context, TRUE, FALSE, time);
    } else {
      emit_drag(*window, WindowEvent::DragDrop::Phase::enter, std::move(paths), position);
    }
  });
}

}  // namespace

void GtkBackend::register_uri_schemes() {
  WebKitWebContext* context = webkit_web_context_get_default();
  for (const std::string& scheme : config_.uri_schemes) {
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request,
                                           new SchemeData{this, scheme}, free_scheme_data);
  }
}

Result<WebKitWebView*> GtkBackend::make_webview(AppWindow& window,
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
    // WebKit requires a popup's view to be related to its opener's, and then gives it the
    // opener's user content manager: its scripts and its messages are the owner's.
    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener->view));
    webkit_web_view_set_settings(view, settings);
    window.bridge_owner = opener->bridge_owner;
    window.content_manager =
        GRef<WebKitUserContentManager>::retain(webkit_web_view_get_user_content_manager(view));
    auto* owner = static_cast<BridgeOwner*>(
        g_object_get_data(G_OBJECT(window.content_manager.get()), OWNER_KEY));
    for (const std::string& source : definition.main_frame_scripts) {
      // The owner's documents run these too; the guard keeps them to documents opened by
      // another window. One copy per text serves every popup that has it.
      auto& entry = owner->popup_scripts[source];
      if (entry.users++ == 0) {
        entry.script = top_frame_script("if (window.opener !== null) {\n" + source + "\n}");
        webkit_user_content_manager_add_script(window.content_manager.get(), entry.script);
      }
      window.popup_scripts.push_back(source);
    }
  } else {
    auto manager = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto* owner = new BridgeOwner(this, definition.id);
    g_object_set_data_full(G_OBJECT(manager.get()), OWNER_KEY, owner, free_owner);
    const std::string handler(BRIDGE_HANDLER);
    const std::string popup_handler(BRIDGE_POPUP_HANDLER);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager.get(), handler.c_str(), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        manager.get(), popup_handler.c_str(), nullptr);
    g_signal_connect(manager.get(), ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(on_bridge), owner);
    g_signal_connect(manager.get(),
                     ("script-message-with-reply-received::" + popup_handler).c_str(),
                     G_CALLBACK(on_popup_bridge), owner);
    WebKitUserScript* bridge = top_frame_script(bridge_script(config_.bridge_key));
    webkit_user_content_manager_add_script(manager.get(), bridge);
    webkit_user_script_unref(bridge);
    for (const std::string& source : definition.main_frame_scripts) {
      WebKitUserScript* script = top_frame_script(source);
      webkit_user_content_manager_add_script(manager.get(), script);
      webkit_user_script_unref(script);
    }
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager.get(),
                                        "settings", settings, nullptr));
    window.bridge_owner = definition.id;
    window.content_manager = std::move(manager);
  }
  g_object_unref(settings);
  g_object_set_qdata(G_OBJECT(view), window_id_quark(),
                     reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(definition.id)));
  return view;
}

void GtkBackend::forget_popup_scripts(AppWindow& window) {
  if (!window.content_manager || window.popup_scripts.empty()) return;
  auto* owner = static_cast<BridgeOwner*>(
      g_object_get_data(G_OBJECT(window.content_manager.get()), OWNER_KEY));
  for (const std::string& source : window.popup_scripts) {
    const auto entry = owner->popup_scripts.find(source);
    if (entry == owner->popup_scripts.end() || --entry->second.users > 0) continue;
    webkit_user_content_manager_remove_script(window.content_manager.get(), entry->second.script);
    webkit_user_script_unref(entry->second.script);
    owner->popup_scripts.erase(entry);
  }
  window.popup_scripts.clear();
}

void GtkBackend::connect_webview(AppWindow& window) {
  WebKitWebView* view = window.view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &window);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), &window);
  g_signal_connect(view, "close", G_CALLBACK(on_close), &window);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &window);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_view_press), &window);
  connect_notifications(window);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  g_signal_connect(inspector, "attach", G_CALLBACK(on_inspector_opened), &window);
  g_signal_connect(inspector, "open-window", G_CALLBACK(on_inspector_opened), &window);
  g_signal_connect(inspector, "closed", G_CALLBACK(on_inspector_closed), &window);
  if (window.drag_drop_handler) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &window);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &window);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &window);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), &window);
  }
}

Result<std::string> GtkBackend::url_impl(WindowId id) {
  auto window = live(id);
  if (!window) return std::unexpected(window.error());
  const char* uri = webkit_web_view_get_uri((*window)->view);
  if (uri == nullptr) {
    return fail(ErrorKind::backend, fmt::format("window {} has loaded nothing yet", id));
  }
  return std::string(uri);
}

Result<void> GtkBackend::eval_impl(WindowId id, std::string_view script) {
  auto window = live(id);
  if (!window) return std::unexpected(window.error());
  webkit_web_view_evaluate_javascript((*window)->view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return {};
}

Result<void> GtkBackend::navigate_impl(WindowId id, std::string_view url) {
  auto window = live(id);
  if (!window) return std::unexpected(window.error());
  webkit_web_view_load_uri((*window)->view, std::string(url).c_str());
  return {};
}

Result<void> GtkBackend::open_devtools_impl(WindowId id) {
  auto window = live(id);
  if (!window) return std::unexpected(window.error());
  if (!(*window)->devtools_enabled) {
    return fail(ErrorKind::backend,
                fmt::format("developer tools are off for window {}", (*window)->label));
  }
  webkit_web_inspector_show(webkit_web_view_get_inspector((*window)->view));
  (*window)->devtools_open = true;
  return {};
}

Result<void> GtkBackend::close_devtools_impl(WindowId id) {
  auto window = live(id);
  if (!window) return std::unexpected(window.error());
  webkit_web_inspector_close(webkit_web_view_get_inspector((*window)->view));
  (*window)->devtools_open = false;
  return {};
}

Result<bool> GtkBackend::is_devtools_open_impl(WindowId id) {
  auto window = live(id);
  if (!window) return std::unexpected(window.error());
  return (*window)->devtools_open;
}

}  // namespace framework::gtk
