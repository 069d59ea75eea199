// quelmor-desktop: the shell on the toolkit backend (backend_gtk), with the Linux services
// (platform_linux) beside it.

#include <string>

#include "backend_gtk/make_backend.h"
#include "config/app_identity.h"
#include "main/desktop_main.h"
#include "platform_linux/linux_services.h"

int main() {
  const std::string id(quelmor_desktop::identity::identifier());
  auto linux_services = framework::platform_linux::linux_services(id);
  // The backend only records its options here. GTK starts when desktop_main asks it whether an
  // instance runs already, before the diagnostics log is opened; a display that cannot be opened
  // is reported when the application is built, once the log can record it.
  quelmor_desktop::desktop_main(
      framework::backend_gtk::make_backend(
          {.application_id = id,
           .hardware_acceleration_variable = "QUELMOR_HARDWARE_ACCELERATION",
           .window_state_file = std::move(linux_services.window_state_file),
           .relaunch = std::move(linux_services.relaunch)}),
      std::move(linux_services.plugins));
}
