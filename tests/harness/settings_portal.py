"""A desktop portal that serves only settings, those a test gives it, as xdg-desktop-portal serves
the desktop's: Read (the value wrapped in a second variant, as that portal does), ReadOne and
ReadAll, and SettingChanged on every change the test makes while programs run; or, told to be
silent, no answer to Read at all, as a stalled portal gives none.

A test runs it on its session's bus with `SettingsPortal`; run as `python3 -m
harness.settings_portal`, it serves on the bus that DBUS_SESSION_BUS_ADDRESS names, takes lines
"GROUP KEY VALUE" on its input, VALUE in GVariant's text form ("uint32 1", "1.5", "'dark'"), and
"silent" or "answering", and prints "ready" once it owns the portal's name, "set GROUP KEY" once
it has announced a value, and "read GROUP KEY by SENDER" for each setting asked for."""

import subprocess
import sys

from gi.repository import Gio, GLib

from harness import wait_for
from harness.hasty_portal import NAME, PATH

INTERFACE = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>""").interfaces[0]


class SettingsPortal:
    """The portal on the session's bus while the block runs, in the place of the real one, which
    must not have started, with `settings` ({(group, key): value}, values in GVariant's text
    form) from the start."""

    def __init__(self, session, settings):
        self.said = session.scratch / "settings-portal.log"
        with open(self.said, "w") as output:
            self.process = session.spawn([sys.executable, "-m", "harness.settings_portal"],
                                         env=session.env, stdin=subprocess.PIPE, stdout=output,
                                         stderr=subprocess.STDOUT, text=True)
        for (group, key), value in settings.items():
            self.set(group, key, value)
        wait_for("the settings portal on the bus", lambda: "ready" in self.said.read_text())

    def set(self, group, key, value):
        """Sets a value, and returns once the portal has announced it."""
        self._tell(f"{group} {key} {value}", f"set {group} {key}")

    def silent(self, silent):
        """Stops answering Read, or answers again."""
        self._tell("silent" if silent else "answering", "silent" if silent else "answering")

    def readers(self, group, key):
        """The callers that have asked for a setting."""
        asked = f"read {group} {key} by "
        return {line[len(asked):] for line in self.said.read_text().splitlines()
                if line.startswith(asked)}

    def _tell(self, line, reply):
        replies = self.said.read_text().count(reply + "\n")
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        wait_for(f"the portal to say '{reply}'",
                 lambda: self.said.read_text().count(reply + "\n") > replies)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait()


def said(text):
    print(text, flush=True)


def serve(settings, state):
    def call(_bus, sender, _path, _interface, method, arguments, invocation):
        if method != "ReadAll":
            said(f"read {' '.join(arguments.unpack())} by {sender}")
        if state["silent"]:
            state["unanswered"].append(invocation)  # kept, so that the call stays open
            return
        if method == "ReadAll":
            groups = {}
            for (group, key), value in settings.items():
                groups.setdefault(group, {})[key] = value
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (groups,)))
            return
        found = settings.get(arguments.unpack())
        if found is None:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                         "Requested setting not found")
        elif method == "Read":
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", found),)))
        else:
            invocation.return_value(GLib.Variant("(v)", (found,)))
    return call


def take_lines(bus, settings, state, loop):
    def take(source, _condition):
        line = source.readline()
        if not line:
            loop.quit()  # the test has gone
            return False
        if line.strip() in ("silent", "answering"):
            state["silent"] = line.strip() == "silent"
            said(line.strip())
            return True
        group, key, value = line.split(None, 2)
        settings[(group, key)] = GLib.Variant.parse(None, value, None, None)
        bus.emit_signal(None, PATH, INTERFACE.name, "SettingChanged",
                        GLib.Variant("(ssv)", (group, key, settings[(group, key)])))
        bus.flush_sync(None)
        said(f"set {group} {key}")
        return True
    return take


def main():
    settings, state = {}, {"silent": False, "unanswered": []}
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    bus.register_object(PATH, INTERFACE, serve(settings, state), lambda *_: GLib.Variant("u", 2),
                        None)
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, take_lines(bus, settings, state, loop))
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: said("ready"),
                                   lambda *_: sys.exit(f"{NAME} is taken"))
    loop.run()


if __name__ == "__main__":
    main()
