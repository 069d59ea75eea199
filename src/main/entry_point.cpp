// quelmor-desktop: the shell on the GTK/WebKitGTK backend.

#include <string>

#include "config/app_identity.h"
#include "framework/gtk/gtk_backend.h"
#include "main/desktop_main.h"

int main() {
  // The backend only records its options here; GTK starts when the application is built, after
  // the diagnostics log is open.
  quelmor_desktop::desktop_main(framework::gtk::make_backend(
      {.application_id = std::string(quelmor_desktop::identity::identifier())}));
}
