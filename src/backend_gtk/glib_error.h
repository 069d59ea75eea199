#pragma once
// The one place where GLib's GError becomes the framework's Error.

#include <glib.h>

#include <string_view>

#include "framework/error.h"

namespace framework::backend_gtk {

// "<what>: <GError message>", of the given kind; a null error gives "<what>".
Error from_gerror(ErrorKind kind, std::string_view what, const GError* error);

}  // namespace framework::backend_gtk
