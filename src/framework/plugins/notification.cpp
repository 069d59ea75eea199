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

  Result<void> notify(const Notification& notification) { return notifier_->show(notification); }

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
Result<void> notify(NotificationPlugin& plugin, const Notification& notification) {
  return plugin.notify(notification);
}

const CommandTable<NotificationPlugin>& commands() {
  static const CommandTable<NotificationPlugin> table = {
      command<NotificationPlugin>("is_permission_granted", no_arguments, is_permission_granted),
      command<NotificationPlugin>("request_permission", no_arguments, request_permission),
      command<NotificationPlugin>("notify", read_notification, notify),
  };
  return table;
}

CommandOutcome NotificationPlugin::handle_command(const Invoke& invoke) {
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
