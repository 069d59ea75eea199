"""A GTK window that offers one file for drag and drop (run with a Python that has PyGObject):
    drag_source.py TITLE FILE"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

title, path = sys.argv[1], sys.argv[2]
window = Gtk.Window(title=title)
window.set_default_size(200, 120)
source = Gtk.EventBox()
source.add(Gtk.Label(label="drag me"))
source.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
source.drag_source_add_uri_targets()
source.connect("drag-data-get",
               lambda widget, context, data, info, time: data.set_uris([GLib.filename_to_uri(path)]))
window.add(source)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
