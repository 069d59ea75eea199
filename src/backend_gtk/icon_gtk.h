#pragma once
// Icons the framework hands over as RGBA bytes, made into GDK images.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "framework/menu_types.h"

namespace framework::backend_gtk {

// A new image (the caller owns the reference), or null when the bytes do not fit the size.
GdkPixbuf* pixbuf_of(const Icon& icon);

}  // namespace framework::backend_gtk
