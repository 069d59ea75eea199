// quelmor-desktop: the shell on the GTK/WebKitGTK backend.

#include <string>

#include "config/app_identity.h"
#include "backend_gtk/make_backend.h"
#include "main/desktop_main.h"

int main() {
  // The backend only records its options here. GTK starts when desktop_main asks it whether an
  // instance runs already, before the diagnostics log is opened; a display that cannot be opened
  // is reported when the application is built, once the log can record it.
  quelmor_desktop::desktop_main(framework::gtk::make_backend(
      {.application_id = std::string(quelmor_desktop::identity::identifier()),
       .hardware_acceleration_variable = "QUELMOR_HARDWARE_ACCELERATION"}));
}
