"""A notification server of the test's own on the session bus (run with a Python that has
PyGObject):
    notification_server.py MODE CALLS_FILE [replace]
It owns org.freedesktop.Notifications, letting another server take the name over ("replace" takes
it over from the one there), and appends the name of every call it gets, with the summary of a
Notify or the id of a CloseNotification, to CALLS_FILE. MODE "serve" answers everything, numbering
notifications from 1; "silent" answers the server queries but takes Notify and never answers it;
"late" answers Notify only once another server has taken the name; "mute" answers nothing at all.
It writes "ready" to standard output once it owns the name. A line "invoke ID" on its standard
input makes it report a click on notification ID, as ActionInvoked."""

import itertools
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>
"""

PATH = "/org/freedesktop/Notifications"
mode, calls_path = sys.argv[1], sys.argv[2]
replace = sys.argv[3:] == ["replace"]
held = []  # invocations never answered stay referenced, so GDBus does not answer them either
ids = itertools.count(1)
bus = None
owned = False


def answer(invocation):
    invocation.return_value(GLib.Variant("(u)", (next(ids),)))


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if mode == "mute" or (method == "Notify" and mode != "serve"):
        held.append(invocation)
    elif method == "Notify":
        answer(invocation)
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("silent", "e2e", "1", "1.2")))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    else:
        invocation.return_value(None)
    # Recorded once the answer is out: a test that stops the server then knows it was sent.
    connection.flush_sync(None)
    if method == "Notify":
        detail = parameters.unpack()[3]
    elif method == "CloseNotification":
        detail = parameters.unpack()[0]
    else:
        detail = ""
    with open(calls_path, "a") as calls:
        calls.write(f"{method} {detail}\n")


def on_bus(connection, name):
    global bus
    bus = connection
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object(PATH, node.interfaces[0], on_call)


def on_name(connection, name):
    global owned
    owned = True
    print("ready", flush=True)


def on_name_lost(connection, name):
    if not owned or mode != "late":
        sys.exit(1)
    while held:
        answer(held.pop(0))


def on_command(channel, condition):
    line = channel.readline()
    if not line:
        return False
    command, argument = line.split()
    if command == "invoke":
        bus.emit_signal(None, PATH, "org.freedesktop.Notifications", "ActionInvoked",
                        GLib.Variant("(us)", (int(argument), "default")))
    return True


flags = Gio.BusNameOwnerFlags.ALLOW_REPLACEMENT
if replace:
    flags |= Gio.BusNameOwnerFlags.REPLACE
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", flags, on_bus, on_name,
                 on_name_lost)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                  GLib.IOCondition.IN | GLib.IOCondition.HUP, on_command)
GLib.MainLoop().run()
