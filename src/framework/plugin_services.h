#pragma once
// The system side of the plugins, supplied by the backend: each plugin keeps its own state in the
// framework and reaches the system only through its one narrow interface here. A missing entry
// means the platform has no such service; the plugin that needs it then fails to initialise.

#include <memory>

namespace framework::plugins {
namespace opener {
class UrlLauncher;
}
namespace notification {
class Notifier;
}
namespace dialog {
class DialogHost;
}
namespace updater {
class UpdateClient;
}
namespace window_state {
class WindowStateStore;
}
}  // namespace framework::plugins

namespace framework {

struct PluginServices {
  std::shared_ptr<plugins::opener::UrlLauncher> url_launcher;
  std::shared_ptr<plugins::notification::Notifier> notifier;
  std::shared_ptr<plugins::dialog::DialogHost> dialog_host;
  std::shared_ptr<plugins::updater::UpdateClient> update_client;
  std::shared_ptr<plugins::window_state::WindowStateStore> window_state_store;
};

}  // namespace framework
