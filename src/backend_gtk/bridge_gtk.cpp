// The command bridge: each top-level web view's user content manager, the bridge script and page
// scripts it injects, the script messages it receives, and the scripts of popups that share it.

#include <string>
#include <vector>

#include "backend_gtk/bridge_script.h"
#include "backend_gtk/internal.h"
#include "framework/detail/guard.h"

namespace framework::backend_gtk {
namespace {

constexpr const char* OWNER_KEY = "framework-bridge-owner";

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
