#!/usr/bin/python3
"""The Wayland protocol as the harness reads it back: lines of weston's log, as each weston release
writes them, and of what libwayland logs for a program, as each libwayland release writes them,
read into their parts; the windows, parents and xdg-foreign ties in a program's log, which of
its surfaces has the keyboard, and which frames it asked for are not yet shown; and in a
compositor's log, as libwayland writes it for mutter, the pings it sent and how long their answers
took, and whether a program's window has gone.

Usage: check_protocol_logs.py
"""

import sys
import tempfile
from pathlib import Path

from harness import exit_status, fail_on
from harness.wayland import ClientLog, CompositorLog, client_message, protocol_message

# (what, the line, its parts: time, client, 'rq' or 'ev', interface, id, name, arguments)
WESTON_LINES = [
    ("weston 10, a request",
     "[2026-12-23 18:20:33.030][proto] client 0x55766a5ce9b0 rq wl_surface@17.attach("
     "wl_buffer@20, 0, 0)",
     ("2026-12-23 18:20:33.030", "0x55766a5ce9b0", "rq", "wl_surface", "17", "attach",
      "wl_buffer@20, 0, 0")),
    ("weston 10, an event",
     "[2026-12-23 18:20:33.031][proto] client 0x55766a5ce9b0 ev wl_callback@21.done(1234)",
     ("2026-12-23 18:20:33.031", "0x55766a5ce9b0", "ev", "wl_callback", "21", "done", "1234")),
    ("weston 14 names the client's process",
     "[2026-12-23 18:30:16.419][proto] client 0x55cd339008f0 (PID 10723) rq wl_surface@19.attach("
     "wl_buffer@23, 0, 0)",
     ("2026-12-23 18:30:16.419", "0x55cd339008f0", "rq", "wl_surface", "19", "attach",
      "wl_buffer@23, 0, 0")),
    ("weston 14, an event without arguments",
     "[2026-12-23 18:30:11.586][proto] client 0x556113a70890 (PID 10255) ev wl_output@13.done()",
     ("2026-12-23 18:30:11.586", "0x556113a70890", "ev", "wl_output", "13", "done", "")),
    ("a line of another scope", "[2026-12-23 18:20:33.030][log] Output 'X1' enabled", None),
    ("a message cut short", "[2026-12-23 18:20:33.030][proto] client 0x5 rq wl_surface@17.", None),
]


# (what, the line, its parts: 'rq' or 'ev', interface, id, name, arguments)
CLIENT_LINES = [
    ("libwayland 1.21, a request",
     '[ 129528.719]  -> xdg_toplevel@22.set_title("Glyphwright by Tarmelly")',
     ("rq", "xdg_toplevel", "22", "set_title", '"Glyphwright by Tarmelly"')),
    ("libwayland 1.21, an event",
     '[4067013.039] wl_registry@2.global(16, "zxdg_exporter_v1", 1)',
     ("ev", "wl_registry", "2", "global", '16, "zxdg_exporter_v1", 1')),
    ("libwayland 1.23 names the queue and writes # for @",
     "[ 923562.350] {Default Queue}  -> xdg_wm_base#3.get_xdg_surface(new id xdg_surface#30, "
     "wl_surface#27)",
     ("rq", "xdg_wm_base", "3", "get_xdg_surface", "new id xdg_surface#30, wl_surface#27")),
    ("libwayland 1.23, an event on another queue",
     "[ 923548.729] {Display Queue} wl_display#1.delete_id(3)",
     ("ev", "wl_display", "1", "delete_id", "3")),
    ("a line Qt writes", "qt.qpa.wayland: Wayland does not support QWindow::requestActivate()",
     None),
]

# A program's main window, and what a dialog does to be tied to it, or not, in libwayland 1.21's
# way; each case is the main window's lines followed by the dialog's.
MAIN_WINDOW = """\
[1.0]  -> xdg_wm_base@3.get_xdg_surface(new id xdg_surface@30, wl_surface@27)
[1.1]  -> xdg_surface@30.get_toplevel(new id xdg_toplevel@31)
[1.2]  -> xdg_toplevel@31.set_title("Glyphwright by Tarmelly")
"""
DIALOG = """\
[2.0]  -> xdg_wm_base@3.get_xdg_surface(new id xdg_surface@40, wl_surface@38)
[2.1]  -> xdg_surface@40.get_toplevel(new id xdg_toplevel@41)
[2.2]  -> xdg_toplevel@41.set_parent({parent})
[2.3]  -> xdg_toplevel@41.set_title("Open")
"""
EXPORT = """\
[3.0]  -> zxdg_exporter_v2@12.export_toplevel(new id zxdg_exported_v2@50, wl_surface@27)
[3.1] zxdg_exported_v2@50.handle("abc")
"""
IMPORT = """\
[4.0]  -> zxdg_importer_v2@13.import_toplevel(new id zxdg_imported_v2@51, "abc")
[4.1]  -> zxdg_imported_v2@51.set_parent_of(wl_surface@38)
"""
# (what, the log, the dialog's parent, the main window's export, the handles made a parent)
WINDOWS = [
    ("Qt's own dialog names the main window", MAIN_WINDOW + DIALOG.format(parent="xdg_toplevel@31"),
     "31", None, set()),
    ("GTK's dialog without a parent", MAIN_WINDOW + DIALOG.format(parent="nil"), None, None, set()),
    ("the main window exported, and imported as the dialog's parent",
     MAIN_WINDOW + EXPORT + DIALOG.format(parent="nil") + IMPORT, None, "abc", {"abc"}),
    ("exported, but never imported", MAIN_WINDOW + EXPORT + DIALOG.format(parent="nil"), None,
     "abc", set()),
]

# (what, a program's log, the surfaces it says have the keyboard)
KEYBOARDS = [
    ("the keyboard on a window",
     "[1.0] wl_keyboard@9.enter(1, wl_surface@3, array[0])\n", {"3"}),
    ("the keyboard moved to a dialog",
     "[1.0] wl_keyboard@9.enter(1, wl_surface@3, array[0])\n"
     "[2.0] wl_keyboard@9.leave(2, wl_surface@3)\n"
     "[2.1] wl_keyboard@9.enter(3, wl_surface@28, array[0])\n", {"28"}),
    # A dialog closed, a new one made on its surface's id, the keyboard still on the main window.
    ("the dialog that had it destroyed, its id taken again",
     "[1.0] wl_keyboard@9.enter(1, wl_surface@28, array[0])\n"
     "[2.0]  -> wl_surface@28.destroy()\n"
     "[2.1] wl_keyboard@9.leave(2, nil)\n"
     "[2.2] wl_keyboard@9.enter(3, wl_surface@3, array[0])\n"
     "[3.0]  -> wl_compositor@4.create_surface(new id wl_surface@28)\n", {"3"}),
]

# (what, mutter's log, each ping's serial and seconds to its pong or None, whether the main
# window has gone)
COMPOSITOR_LOGS = [
    ("libwayland 1.21: answered at once, answered late, not answered",
     '[ 100.000] xdg_toplevel@23.set_title("Glyphwright by Tarmelly")\n'
     "[ 200.000]  -> xdg_wm_base@20.ping(7)\n"
     "[ 200.600] xdg_wm_base@20.pong(7)\n"
     "[ 300.000]  -> xdg_wm_base@20.ping(8)\n"
     "[1500.000] xdg_wm_base@20.pong(8)\n"
     "[1600.000]  -> xdg_wm_base@20.ping(9)\n",
     [("7", 0.0006), ("8", 1.2), ("9", None)], False),
    ("libwayland 1.23 writes # for @; the window destroyed",
     '[ 100.000] xdg_toplevel#32.set_title("Glyphwright by Tarmelly")\n'
     "[ 200.000]  -> xdg_wm_base#20.ping(7)\n"
     "[ 200.500] xdg_wm_base#20.pong(7)\n"
     "[ 300.000] xdg_toplevel#32.destroy()\n",
     [("7", 0.0005)], True),
    ("the clock's count of microseconds wraps between a ping and its pong",
     "[4294967.000]  -> xdg_wm_base@20.ping(7)\n"
     "[   1.000] xdg_wm_base@20.pong(7)\n",
     [("7", 0.001296)], False),
    ("the clock set back a little between a ping and its pong",
     "[ 300.000]  -> xdg_wm_base@20.ping(7)\n"
     "[ 294.600] xdg_wm_base@20.pong(7)\n",
     [("7", 0.0)], False),
    ("another window of the same title, after the main window was destroyed",
     '[ 100.000] xdg_toplevel@23.set_title("Glyphwright by Tarmelly")\n'
     "[ 200.000] xdg_toplevel@23.destroy()\n"
     '[ 300.000] xdg_toplevel@23.set_title("Glyphwright by Tarmelly")\n',
     [], False),
]


def check_lines(failures):
    for table, read in ((WESTON_LINES, protocol_message), (CLIENT_LINES, client_message)):
        for what, line, parts in table:
            found = read(line)
            if found != parts:
                failures.append(f"{what}: read {found}, not {parts}")
            else:
                print(f"{what}: {'read' if parts else 'no message'}")


def check_windows(failures):
    with tempfile.TemporaryDirectory() as scratch:
        for what, text, parent, export, attached in WINDOWS:
            path = Path(scratch) / "program.log"
            path.write_text(text)
            windows, handles, imported = ClientLog(path).windows()
            found = (windows["Open"][2], handles.get(windows["Glyphwright by Tarmelly"][0]),
                     imported)
            if found != (parent, export, attached):
                failures.append(f"{what}: read {found}, not {(parent, export, attached)}")
            else:
                print(f"{what}: parent {parent}, export {export}, made a parent {attached}")


def check_client_logs(failures, cases, read, says):
    """Reads each case's program log with `read`, a ClientLog method; `says` words what it read."""
    with tempfile.TemporaryDirectory() as scratch:
        path = Path(scratch) / "program.log"
        for what, text, expected in cases:
            path.write_text(text)
            found = read(ClientLog(path))
            if found != expected:
                failures.append(f"{what}: read {found}, not {expected}")
            else:
                print(f"{what}: {says} {sorted(expected)}")


# (what, a program's log, the frame callbacks it waits for)
FRAMES = [
    ("a frame asked for", "[ 146342.294]  -> wl_surface@28.frame(new id wl_callback@44)\n",
     {"44"}),
    ("its done, and its id released",
     "[ 146342.294]  -> wl_surface@28.frame(new id wl_callback@44)\n"
     "[ 146373.068] wl_callback@44.done(33144307)\n"
     "[ 146373.070] wl_display@1.delete_id(44)\n", set()),
    ("an id released and taken again",
     "[ 146342.294]  -> wl_surface@28.frame(new id wl_callback@44)\n"
     "[ 146373.070] wl_display@1.delete_id(44)\n"
     "[ 146380.000]  -> wl_surface@9.frame(new id wl_callback@44)\n", {"44"}),
    ("libwayland 1.23, released on the display's queue",
     "[ 923562.350] {Default Queue}  -> wl_surface#27.frame(new id wl_callback#31)\n"
     "[ 923548.729] {Display Queue} wl_display#1.delete_id(31)\n", set()),
]


def check_compositor_logs(failures):
    with tempfile.TemporaryDirectory() as scratch:
        for what, text, pings, gone in COMPOSITOR_LOGS:
            path = Path(scratch) / "mutter.log"
            path.write_text(text)
            log = CompositorLog(path)
            found = ([(serial, wait and round(wait, 6)) for serial, wait in log.pings()],
                     log.destroyed("Glyphwright by Tarmelly"))
            if found != (pings, gone):
                failures.append(f"{what}: read {found}, not {(pings, gone)}")
            else:
                print(f"{what}: pings {pings}, the window {'gone' if gone else 'there'}")


def main():
    failures = []
    check_lines(failures)
    check_windows(failures)
    check_client_logs(failures, KEYBOARDS, ClientLog.keyboard, "the keyboard on")
    check_client_logs(failures, FRAMES, ClientLog.frames_pending, "waiting for")
    check_compositor_logs(failures)
    fail_on(failures)


if __name__ == "__main__":
    sys.exit(exit_status(main))
