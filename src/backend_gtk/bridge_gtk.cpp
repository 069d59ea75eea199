// The command bridge: each top-level web view's user content manager, the bridge script and page
// scripts it injects, the script messages it receives, which document of the view they speak
// for, and the scripts of popups that share the manager.

#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "backend_gtk/bridge_script.h"
#include "backend_gtk/internal.h"
#include "backend_gtk/page_api.h"
#include "framework/detail/guard.h"

namespace framework::backend_gtk {
namespace {

constexpr const char* OWNER_KEY = "framework-bridge-owner";

// What a document may send before the backend knows its id (the answer takes one round trip to
// the web process, and waits for the page's running script to end); past that its messages are
// refused rather than held in memory.
constexpr std::size_t MAX_WAITING = 1024;
constexpr std::size_t MAX_WAITING_BYTES = std::size_t{64} << 20;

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

void deliver(AppWindow& window, std::string_view body, IpcReply reply) {
  window.backend->events().ipc_message(window.id, ShownDocument{window.document.id}, body,
                                       std::move(reply));
}

// The document's id is known, or cannot be learnt: every waiting message is judged now.
void settle(AppWindow& window, std::string id) {
  CommittedDocument& document = window.document;
  document.id = std::move(id);
  document.asking = false;
  document.question.reset();
  std::deque<CommittedDocument::Waiting> waiting = std::exchange(document.waiting, {});
  document.waiting_bytes = 0;
  const WindowId window_id = window.id;
  Backend& backend = *window.backend;
  for (auto& message : waiting) {
    // A command may close the window; those after it are then refused as the reply goes away.
    AppWindow* still = backend.find_window(window_id);
    if (still == nullptr) break;
    deliver(*still, message.body, std::move(message.reply));
  }
}

void refuse_waiting(CommittedDocument& document, std::string_view why) {
  std::deque<CommittedDocument::Waiting> waiting = std::exchange(document.waiting, {});
  document.waiting_bytes = 0;
  for (auto& message : waiting) message.reply.reject(std::string(why));
}

struct DocumentQuestion {
  Backend* backend;
  WindowId window;
  std::uint64_t generation;
  GRef<GCancellable> cancellable;
};

void on_document_id(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<DocumentQuestion> question(static_cast<DocumentQuestion*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::string id;
  if (value != nullptr) {
    if (jsc_value_is_string(value)) {
      gchar* text = jsc_value_to_string(value);
      id = text != nullptr ? text : "";
      g_free(text);
    }
    g_object_unref(value);
  }
  if (error != nullptr) g_error_free(error);
  // Cancelled: the window went away (and maybe the backend with it), or another document
  // committed; the answer is about nothing that still matters.
  if (g_cancellable_is_cancelled(question->cancellable.get())) return;
  detail::guarded([&] {
    AppWindow* window = question->backend->find_window(question->window);
    if (window == nullptr || window->document.generation != question->generation) return;
    settle(*window, std::move(id));
  });
}

void on_bridge_message(BridgeOwner* owner, JSCValue* value, WebKitScriptMessageReply* reply,
                       bool from_popup) {
  Backend& backend = *owner->backend;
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
      if (window->bridge.owner == owner->window && window->id != owner->window) {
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
  std::string body = text != nullptr ? text : "";
  g_free(text);
  ReplyHandle handle(reply, jsc_value_get_context(value));
  IpcReply answer(
      [handle = std::move(handle)](IpcAnswer outcome) mutable { handle.answer(outcome); });
  CommittedDocument& document = sender->document;
  if (!document.asking) {
    deliver(*sender, body, std::move(answer));
  } else if (document.waiting.size() < MAX_WAITING &&
             document.waiting_bytes + body.size() <= MAX_WAITING_BYTES) {
    document.waiting_bytes += body.size();
    document.waiting.push_back({std::move(body), std::move(answer)});
  } else {
    answer.reject("the page sent too many commands before its document was known");
  }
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
}  // namespace

GRef<WebKitUserContentManager> Backend::make_bridge_manager(
    WindowId id, const std::vector<std::string>& scripts) {
  auto manager = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto* owner = new BridgeOwner(this, id);
  g_object_set_data_full(G_OBJECT(manager.get()), OWNER_KEY, owner, free_owner);
  const std::string handler(BRIDGE_HANDLER);
  const std::string popup_handler(BRIDGE_POPUP_HANDLER);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(),
                                                                         handler.c_str(), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager.get(), popup_handler.c_str(), nullptr);
  g_signal_connect(manager.get(), ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_bridge), owner);
  g_signal_connect(manager.get(), ("script-message-with-reply-received::" + popup_handler).c_str(),
                   G_CALLBACK(on_popup_bridge), owner);
  watch_key_dispatch(*this, id, manager.get());
  WebKitUserScript* bridge = top_frame_script(bridge_script(config_.bridge_key));
  webkit_user_content_manager_add_script(manager.get(), bridge);
  webkit_user_script_unref(bridge);
  for (const std::string& source : scripts) {
    WebKitUserScript* script = top_frame_script(source);
    webkit_user_content_manager_add_script(manager.get(), script);
    webkit_user_script_unref(script);
  }
  return manager;
}

void document_committed(AppWindow& window) {
  CommittedDocument& document = window.document;
  if (document.question) g_cancellable_cancel(document.question.get());
  refuse_waiting(document, "the document that sent the command is no longer shown");
  ++document.generation;
  document.id.clear();
  document.asking = true;
  document.question = GRef<GCancellable>::adopt(g_cancellable_new());
  // The engine runs this in the document committed at the time it reaches the web process. One
  // committed after it would have reported its own commit first (a web process reports in
  // order), and the generation then tells that the answer is stale.
  const std::string script = fmt::format(
      "(() => {{ const bridge = window[{}]; return bridge === undefined ? null : "
      "bridge.documentId; }})()",
      nlohmann::json(std::string(PAGE_GLOBAL)).dump());
  auto* question = new DocumentQuestion{window.backend, window.id, document.generation,
                                        GRef<GCancellable>::retain(document.question.get())};
  webkit_web_view_evaluate_javascript(window.view, script.c_str(), -1, nullptr, nullptr,
                                      document.question.get(), on_document_id, question);
}

void document_lost(AppWindow& window) {
  CommittedDocument& document = window.document;
  if (document.question) g_cancellable_cancel(document.question.get());
  document.question.reset();
  document.asking = false;
  document.id.clear();
  refuse_waiting(document, "the document that sent the command is gone");
}

void add_popup_scripts(AppWindow& window, const std::vector<std::string>& scripts) {
  auto* owner = static_cast<BridgeOwner*>(
      g_object_get_data(G_OBJECT(window.bridge.content_manager.get()), OWNER_KEY));
  for (const std::string& source : scripts) {
    // The owner's documents run these too; the guard keeps them to documents opened by
    // another window. One copy per text serves every popup that has it.
    auto& entry = owner->popup_scripts[source];
    if (entry.users++ == 0) {
      entry.script = top_frame_script("if (window.opener !== null) {\n" + source + "\n}");
      webkit_user_content_manager_add_script(window.bridge.content_manager.get(), entry.script);
    }
    window.bridge.popup_scripts.push_back(source);
  }
}

void Backend::forget_popup_scripts(AppWindow& window) {
  if (!window.bridge.content_manager || window.bridge.popup_scripts.empty()) return;
  auto* owner = static_cast<BridgeOwner*>(
      g_object_get_data(G_OBJECT(window.bridge.content_manager.get()), OWNER_KEY));
  for (const std::string& source : window.bridge.popup_scripts) {
    const auto entry = owner->popup_scripts.find(source);
    if (entry == owner->popup_scripts.end() || --entry->second.users > 0) continue;
    webkit_user_content_manager_remove_script(window.bridge.content_manager.get(),
                                              entry->second.script);
    webkit_user_script_unref(entry->second.script);
    owner->popup_scripts.erase(entry);
  }
  window.bridge.popup_scripts.clear();
}

}  // namespace framework::backend_gtk
