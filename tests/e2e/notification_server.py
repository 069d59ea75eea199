"""A notification server of the test's own on the session bus (run with a Python that has
PyGObject):
    notification_server.py MODE CALLS_FILE
It owns org.freedesktop.Notifications and appends the name of every call it gets, and the
summary of every Notify, to CALLS_FILE. MODE "silent" answers the server queries but takes Notify
and never answers it; "mute" answers nothing at all. It writes "ready" to standard output once it
owns the name."""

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

mode, calls_path = sys.argv[1], sys.argv[2]
held = []  # invocations never answered stay referenced, so GDBus does not answer them either


def on_call(connection, sender, path, interface, method, parameters, invocation):
    with open(calls_path, "a") as calls:
        summary = parameters.unpack()[3] if method == "Notify" else ""
        calls.write(f"{method} {summary}\n")
    if mode == "mute" or method == "Notify":
        held.append(invocation)
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("silent", "e2e", "1", "1.2")))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
    else:
        invocation.return_value(None)


def on_bus(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call)


def on_name(connection, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                 Gio.BusNameOwnerFlags.NONE, on_bus, on_name, lambda *args: sys.exit(1))
GLib.MainLoop().run()
