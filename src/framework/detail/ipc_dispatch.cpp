// The native end of the command bridge: key check, authority, routing, answer.

#include <fmt/format.h>

#include "framework/detail/app_core.h"
#include "framework/detail/core_commands.h"
#include "framework/detail/event_router.h"

namespace framework::detail {
namespace {

constexpr std::string_view PLUGIN_PREFIX = "plugin:";

void answer_reply(IpcReply& reply, CommandResult result) {
  if (result) {
    reply.resolve(result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } else {
    reply.reject(std::move(result.error()));
  }
}

}  // namespace

void EventRouter::ipc_message(WindowId id, const ShownDocument& shown, std::string_view body,
                              IpcReply reply) {
  auto message = parse_ipc_message(body);
  if (!message) {
    reply.reject(message.error());
    return;
  }
  // Only the bridge script of the top frame knows the key; sub-frames can reach the message
  // channel but not this, so everything without it is refused before anyone looks at it.
  if (!bridge_keys_equal(message->key, core_.bridge_key())) {
    reply.reject("the message does not carry the bridge key");
    return;
  }
  const auto window = core_.live_window(id);
  if (!window) {
    reply.reject(fmt::format("command {} was not called from a web-view window", message->command));
    return;
  }
  // A call is judged by the document that made it. A document the web view no longer shows (the
  // user went elsewhere and the old page still runs until the next one commits) speaks for
  // nobody, whatever the view loads now; the one it shows is judged by its own address as the
  // bridge script read it (it follows the document's own changes: pushState, document.open).
  if (shown.id.empty() || message->document != shown.id) {
    reply.reject(
        fmt::format("command {} not allowed: it comes from a document that window {} "
                    "does not show",
                    message->command, window->label));
    return;
  }
  const std::string_view page_url = message->href;
  const CommandAccess access{message->command, window->label, window->label, page_url};
  if (!core_.context().authority) {
    reply.reject(
        fmt::format("command {} not allowed: no authority is installed", message->command));
    return;
  }
  if (auto allowed = core_.context().authority->check(access); !allowed) {
    reply.reject(std::move(allowed.error()));
    return;
  }
  // A handler that waits on the system (a notification server) takes the reply with it and
  // answers when the system has; every other answer goes out here.
  auto deferral = std::make_shared<CommandDeferral>();
  deferral->answer = [reply = std::move(reply)](CommandResult result) mutable {
    answer_reply(reply, std::move(result));
  };
  const Invoke invoke(message->command, std::move(message->args), WebviewWindow(window),
                      std::string(page_url), deferral);
  const CommandOutcome outcome = route_command(message->command, invoke);
  if (deferral->taken) return;
  if (!outcome) {
    deferral->answer(std::unexpected(fmt::format("command {} not found", message->command)));
  } else {
    deferral->answer(*outcome);
  }
}

bool EventRouter::notifications_allowed(WindowId id, std::string_view page_url) {
  const auto window = core_.live_window(id);
  const auto& authority = core_.context().authority;
  if (!window || !authority) return false;
  const auto command = permission_command(WebPermission::notifications);
  if (!command) return false;
  const CommandAccess access{*command, window->label, window->label, page_url};
  return authority->check(access).has_value();
}

std::vector<std::string> EventRouter::notification_origins() {
  const auto& authority = core_.context().authority;
  if (!authority) return {};
  const auto command = permission_command(WebPermission::notifications);
  if (!command) return {};
  return authority->origins_granted(*command);
}

std::optional<std::string> EventRouter::permission_command(WebPermission permission) const {
  for (const auto& plugin : core_.plugins()) {
    if (auto command = plugin->command_for(permission)) {
      return fmt::format("{}{}|{}", PLUGIN_PREFIX, plugin->name(), *command);
    }
  }
  return std::nullopt;
}

CommandOutcome EventRouter::route_command(const std::string& command, const Invoke& invoke) {
  if (!command.starts_with(PLUGIN_PREFIX)) {
    const CommandHandler& handler = core_.command_handler();
    if (!handler) return not_handled;
    return guarded([&] { return handler(invoke); });
  }
  const std::string_view rest = std::string_view(command).substr(PLUGIN_PREFIX.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return not_handled;
  const std::string_view plugin_name = rest.substr(0, bar);
  const Invoke addressed(std::string(rest.substr(bar + 1)), invoke.args(),
                         invoke.webview_window().value(), invoke.page_url(), invoke.deferral());
  CoreTarget core{core_.backend(), invoke.webview_window()->id()};
  if (plugin_name == "window") return dispatch_command(window_commands(), core, addressed);
  if (plugin_name == "webview") return dispatch_command(webview_commands(), core, addressed);
  for (const auto& plugin : core_.plugins()) {
    if (plugin->name() == plugin_name) {
      return guarded([&] { return plugin->handle_command(addressed); });
    }
  }
  return not_handled;
}

}  // namespace framework::detail
