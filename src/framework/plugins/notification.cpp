#include "framework/plugins/notification.h"

#include "framework/command_table.h"

namespace framework::plugins::notification {
namespace {

std::optional<std::string> optional_text(const nlohmann::json& options, const char* key) {
  const auto found = options.find(key);
  if (found == options.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

Result<Notification> read_notification(const Invoke& invoke) {
  const nlohmann::json& fields = *TRY(invoke.arg("options"));
  auto title = fields.is_object() ? optional_text(fields, "title") : std::nullopt;
  if (!title) return std::unexpected(invoke.invalid_arg("options", "a notification needs a title"));
  return Notification{std::move(*title), optional_text(fields, "body")};
}

class NotificationPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }

  Result<void> initialize(const App&, const nlohmann::json&,
                          const PluginServices& services) override {
    if (!services.notifier) {
      return fail(ErrorKind::plugin, "the notification plugin has no notifier on this platform");
    }
    notifier_ = services.notifier;
    return {};
  }

  CommandOutcome handle_command(const Invoke& invoke) override;

  // A page's own Notification API is allowed where its notify command is.
  std::optional<std::string> command_for(WebPermission permission) const override {
    if (permission == WebPermission::notifications) return "notify";
    return std::nullopt;
  }

  // Answers the page once the notifier has: a silent server must not hold the main thread.
  CommandOutcome notify(const Invoke& invoke);

 private:
  std::shared_ptr<Notifier> notifier_;
};

// Desktop notifications need no grant from the user here: permission is always granted.
Result<bool> is_permission_granted(NotificationPlugin&, NoArguments) {
  return true;
}
Result<std::string> request_permission(NotificationPlugin&, NoArguments) {
  return "granted";
}
// Only its row of the table: the plugin answers `notify` itself, later
// (NotificationPlugin::notify).
Result<void> notify(NotificationPlugin&, const Notification&) {
  return fail(ErrorKind::plugin, "notify cannot be answered here");
}

const CommandTable<NotificationPlugin>& commands() {
  static const CommandTable<NotificationPlugin> table = {
      command<NotificationPlugin>("is_permission_granted", no_arguments, is_permission_granted),
      command<NotificationPlugin>("request_permission", no_arguments, request_permission),
      command<NotificationPlugin>("notify", read_notification, notify),
  };
  return table;
}

CommandOutcome NotificationPlugin::notify(const Invoke& invoke) {
  auto notification = read_notification(invoke);
  if (!notification) return page_answer(std::unexpected(std::move(notification.error())));
  LaterAnswer answer = invoke.answer_later();
  if (!answer) return page_answer(fail(ErrorKind::plugin, "notify needs a call that can wait"));
  notifier_->show(*notification, [answer = std::move(answer)](Result<void> shown) mutable {
    answer(shown ? page_answer(nlohmann::json(nullptr))
                 : page_answer(std::unexpected(std::move(shown.error()))));
  });
  return page_answer(nlohmann::json(nullptr));  // ignored: the answer was taken
}

CommandOutcome NotificationPlugin::handle_command(const Invoke& invoke) {
  if (invoke.command() == "notify") return notify(invoke);
  return dispatch_command<NotificationPlugin>(commands(), *this, invoke);
}

}  // namespace

std::unique_ptr<Plugin> init() {
  return std::make_unique<NotificationPlugin>();
}

std::vector<std::string_view> command_names() {
  return framework::command_names<NotificationPlugin>(commands());
}

}  // namespace framework::plugins::notification
