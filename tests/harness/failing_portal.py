"""A desktop portal whose file chooser fails at once, as xdg-desktop-portal's does where none of
its backends offers a file chooser (GNOME's, started without a Wayland or X11 session, offers
only settings): OpenFile returns its request, and the request's Response, 2 ("ended in another
way"), follows within a millisecond, sent to the caller.

A test runs it on its session's bus with `failing_portal`; run as `python3 -m
harness.failing_portal`, it serves on the bus that DBUS_SESSION_BUS_ADDRESS names, prints "ready"
once it owns the portal's name, and a line for each request it answers."""

import contextlib
import sys

from gi.repository import Gio, GLib

from harness import wait_for

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>""").interfaces[0]


@contextlib.contextmanager
def failing_portal(session):
    """Runs the failing portal on the session's bus while the block runs, in the place of the
    real one, which must not have started; yields whether it has been asked to open a file."""
    said = session.scratch / "failing-portal.log"
    with open(said, "w") as output:
        process = session.spawn([sys.executable, "-m", "harness.failing_portal"],
                                env=session.env, stdout=output)
    try:
        wait_for("the failing portal on the bus", lambda: "ready" in said.read_text())
        yield lambda: "OpenFile" in said.read_text()
    finally:
        process.terminate()
        process.wait()


def said(text):
    print(text, flush=True)


def open_file(bus, sender, _path, _interface, _method, arguments, invocation):
    _, _, options = arguments.unpack()
    # Where the portal puts a request, made of the caller's name and its token.
    request = (f"{PATH}/request/{sender[1:].replace('.', '_')}/"
               f"{options.get('handle_token', 'request')}")
    invocation.return_value(GLib.Variant("(o)", (request,)))
    bus.emit_signal(sender, request, "org.freedesktop.portal.Request", "Response",
                    GLib.Variant("(ua{sv})", (2, {})))
    said(f"OpenFile from {sender}: answered {request} with 2")


def version(*_):
    return GLib.Variant("u", 4)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.register_object(PATH, INTERFACE, open_file, version, None)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: said("ready"),
                                   lambda *_: sys.exit(f"{NAME} is taken"))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
