/*
 * Builds the framework's Error from a GError, adding its message after the context when one is
 * present.
 */
#include "backend_gtk/glib_error.h"

#include <fmt/format.h>

namespace framework::backend_gtk {

Error from_gerror(ErrorKind kind, std::string_view what, const GError* error) {
  if (error == nullptr || error->message == nullptr) return Error(kind, std::string(what));
  return Error(kind, fmt::format("{}: {}", what, error->message));
}

}  // namespace framework::backend_gtk
