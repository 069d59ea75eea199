// quelmor-desktop: the shell on the GTK/WebKitGTK backend, with the Linux services beside it.

#include <memory>
#include <string>

#include "backend_gtk/make_backend.h"
#include "config/app_identity.h"
#include "main/desktop_main.h"
#include "platform_linux/linux_update_client.h"
#include "platform_linux/restart.h"
#include "platform_linux/window_state_file.h"

int main() {
  namespace platform = framework::platform_linux;
  const std::string id(quelmor_desktop::identity::identifier());
  // Made first, while /proc/self/exe still names the program's bundle: once an update has been
  // swapped in it names the removed old tree, and the install and the restart need the bundle.
  framework::PluginServices linux_services;
  linux_services.update_client = std::make_shared<platform::LinuxUpdateClient>(
      platform::LinuxUpdateClient::for_running_program());
  // The backend only records its options here. GTK starts when desktop_main asks it whether an
  // instance runs already, before the diagnostics log is opened; a display that cannot be opened
  // is reported when the application is built, once the log can record it.
  quelmor_desktop::desktop_main(
      framework::backend_gtk::make_backend(
          {.application_id = id,
           .hardware_acceleration_variable = "QUELMOR_HARDWARE_ACCELERATION",
           .window_state_file = std::make_shared<platform::XdgStateFile>(id),
           .relaunch = platform::relaunch}),
      std::move(linux_services));
}
