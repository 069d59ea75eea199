#include "platform_linux/linux_services.h"

#include "platform_linux/default_browser.h"
#include "platform_linux/linux_update_client.h"
#include "platform_linux/restart.h"
#include "platform_linux/window_state_file.h"

namespace framework::platform_linux {

LinuxServices linux_services(std::string application_id) {
  LinuxServices services;
  services.plugins.url_launcher = std::make_shared<XdgOpenLauncher>();
  services.plugins.update_client =
      std::make_shared<LinuxUpdateClient>(LinuxUpdateClient::for_running_program());
  services.window_state_file = std::make_shared<XdgStateFile>(std::move(application_id));
  services.relaunch = relaunch;
  return services;
}

}  // namespace framework::platform_linux
