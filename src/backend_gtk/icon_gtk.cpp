/*
 * Turns framework icons of packed RGBA bytes into GdkPixbuf images with alpha, refusing any size
 * the byte count does not match.
 */
#include "backend_gtk/icon_gtk.h"

namespace framework::backend_gtk {

GdkPixbuf* pixbuf_of(const Icon& icon) {
  // A 16 by 16 icon needs exactly 1024 bytes; a zero side or any other count gives null.
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  // The pixbuf keeps its own reference to the bytes, so dropping this one leaves them alive.
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace framework::backend_gtk
