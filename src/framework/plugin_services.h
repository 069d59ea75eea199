#pragma once
// The system side of the plugins: each plugin keeps its own state in the framework and reaches the
// system only through its one narrow interface here. The backend supplies the toolkit's services;
// the program's entry point may add the platform's own when it builds the application. A missing
// entry means the platform has no such service; the plugin that needs it then fails to
// initialise.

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

// `backend`'s services, with `platform`'s in place wherever the platform gives one.
PluginServices with_platform_services(PluginServices backend, const PluginServices& platform);

}  // namespace framework
