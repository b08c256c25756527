"""A desktop portal whose file chooser answers at once, before the caller can listen for the answer:
OpenFile returns its request, and the request's Response follows within a millisecond, sent to the
caller; or, `late`, as a real portal's can: after a dialog of its own, a window of the X server's
that the caller names as its parent, has come and gone. So does xdg-desktop-portal's where none of its backends offers a file chooser (GNOME's,
started without a Wayland or X11 session, offers only settings): 2, "ended in another way". It may
also answer 0, a file chosen (its URI in the results' "uris"), or 1, cancelled; and first send
the caller answers to requests that are not its Qt's: one of another part of it (GTK's), and one
of another caller's whose name begins as the caller's does.

A test runs it on its session's bus with `hasty_portal`; run as `python3 -m harness.hasty_portal
RESPONSE [URI] [--other-first] [--late]`, it serves on the bus that DBUS_SESSION_BUS_ADDRESS names, prints
"ready" once it owns the portal's name, and a line for each answer it sends."""

import argparse
import contextlib
import sys

from gi.repository import Gio, GLib

from harness import wait_for

NAME = "org.freedesktop.portal.Desktop"
SHOWN_MS, LATE_MS = 1000, 1000  # how long a late portal shows its dialog, and answers after that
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
def hasty_portal(session, response, uri=None, other_first=False, late=False):
    """Runs the portal on the session's bus while the block runs, in the place of the real one,
    which must not have started; yields whether it has been asked to open a file, or with an
    argument, whether it has said that."""
    said = session.scratch / "hasty-portal.log"
    command = [sys.executable, "-m", "harness.hasty_portal", str(response)]
    command += [uri] if uri else []
    command += ["--other-first"] if other_first else []
    command += ["--late"] if late else []
    with open(said, "w") as output:
        process = session.spawn(command, env=session.env, stdout=output)
    try:
        wait_for("the hasty portal on the bus", lambda: "ready" in said.read_text())
        yield lambda what="OpenFile": what in said.read_text()
    finally:
        process.terminate()
        process.wait()


def said(text):
    print(text, flush=True)


def answer(bus, sender, request, response, uris):
    results = {"uris": GLib.Variant("as", uris)} if uris else {}
    bus.emit_signal(sender, request, "org.freedesktop.portal.Request", "Response",
                    GLib.Variant("(ua{sv})", (response, results)))
    said(f"OpenFile from {sender}: answered {request} with {response} {uris}")


def serve(answers):
    def open_file(bus, sender, _path, _interface, _method, arguments, invocation):
        _, _, options = arguments.unpack()
        # Where the portal puts a request, made of the caller's name and its token.
        requests = f"{PATH}/request/{sender[1:].replace('.', '_')}"
        request = f"{requests}/{options.get('handle_token', 'request')}"
        invocation.return_value(GLib.Variant("(o)", (request,)))
        if answers.other_first:
            answer(bus, sender, f"{requests}/gtk1", 2, [])
            answer(bus, sender, f"{requests}0/qt1", 2, [])
        uris = [answers.uri] if answers.uri else []
        if answers.late:
            close = show_dialog(arguments.unpack()[0])
            said(f"OpenFile from {sender}: a dialog shown")

            def gone():
                close()
                said("the dialog gone")
                GLib.timeout_add(LATE_MS,
                                 lambda: answer(bus, sender, request, answers.response, uris))
            GLib.timeout_add(SHOWN_MS, gone)
        else:
            answer(bus, sender, request, answers.response, uris)
    return open_file


def show_dialog(parent_window):
    """A window over the caller's, "x11:XID", as a portal's dialog is, which takes the keyboard;
    the function that takes it away."""
    from Xlib import X, display

    x = display.Display()
    parent = x.create_resource_object("window", int(parent_window.removeprefix("x11:"), 16))
    dialog = x.screen().root.create_window(0, 0, 200, 100, 0, x.screen().root_depth,
                                           X.InputOutput, X.CopyFromParent)
    dialog.set_wm_name("Open")
    dialog.set_wm_transient_for(parent)
    dialog.map()
    x.sync()

    def close():
        dialog.destroy()
        x.sync()
    return close


def version(*_):
    return GLib.Variant("u", 4)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("response", type=int)
    parser.add_argument("uri", nargs="?")
    parser.add_argument("--other-first", action="store_true")
    parser.add_argument("--late", action="store_true")
    answers = parser.parse_args()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.register_object(PATH, INTERFACE, serve(answers), version, None)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: said("ready"),
                                   lambda *_: sys.exit(f"{NAME} is taken"))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
