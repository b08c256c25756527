#!/usr/bin/python3
"""Drives the built program reading fonts from a medium of the tests' own (harness.slow_medium, a
FUSE file system) that is slow, or stalls, as a USB stick or a network share can. The program
starts in a folder of a local font and a link to the medium's, where Qt's own Open dialog starts
and lists both:

- a local font of 4 KB shows no progress dialog; Pick Glyph then gives 615 for 2;
- a 48 MiB font at 6 MiB/s, cancelled with its progress dialog's button: no prompt and no message,
  then or once the read's threads have gone, and Pick Glyph still gives 615;
- the same font read whole: every ping answered within a second, the progress dialog within two
  seconds of the Open dialog's OK and its bar growing, then the prompt: 65 gives 1114;
- the medium stalled from its first byte (the Open dialog, which lists the font, must still
  return) and from the middle of the read: Cancel (Escape, the dialog's close box), then Ctrl+Q
  ends the program with 0 within 2 s;
- a medium deaf to the kernel's interrupts, stalled: after Cancel and Ctrl+Q the window goes within
  2 s, and the program ends with 0 once the medium goes on: the kernel holds it until then;
- the keyboard back with the window after each way an Open ends without a prompt: Escape in the
  Open dialog, a read that fails at once or after 0.3 s, Cancel in the progress dialog: Alt+P,
  with nothing in between, gives the prompt, and 2 the position in the font held before;
- on X11, the Open dialog gone into the medium's folder, which then stops answering while a name
  is typed: every ping answered within a second, Escape ends the dialog, and Ctrl+Q the program
  with 0 within 2 s, the dialog's folder still stalled.

On X11 (Xvfb and openbox; pings sent as window managers send them) and, with --wayland, under
GNOME's compositor, mutter, which pings a window as it gives it the keyboard: the test moves the
keyboard between the program's windows with Alt+Escape while the font is read, and reads mutter's
pings and the program's pongs from mutter's protocol log, which times when each was sent and when
its answer came.

Usage: drive_slow_medium.py [--wayland] PATH_TO_GLYPHWRIGHT
"""

import os
import sys
import time
from pathlib import Path

from harness import TITLE, WAIT, Failure, fail_on, in_scratch, wait_for
from harness.gnome import MutterSession
from harness.slow_medium import MiB, SlowMedium
from harness.wayland import ClientLog, CompositorLog
from harness.x11 import Desktop, Pings, XSession

SLOW = "slow.89y"  # on the medium: glyph 65 at 1114
SIZE, RATE = 48 * MiB, 6 * MiB  # 8 s to read
HELD = "held.89y"  # a local font beside a link to the medium's: glyph 2 at 615
# Bounds a working window meets a hundred times over, and a frozen one misses by the read's length.
PING_BOUND = 1.0  # seconds for a ping's answer
PROGRESS_BOUND = 2.0  # seconds from the Open dialog's OK to the progress dialog
QUIT_BOUND = 2.0  # seconds from Ctrl+Q to the program's end, the medium stalled


class Program:
    """The program started in `folder` in a session, and what a test does to it whatever the
    session: keys typed to the window that has the keyboard, and what shows, read through the
    accessibility bus."""

    def __init__(self, session, folder):
        self.session = session
        self.folder = folder
        self.desktop = Desktop(session)
        self.env = dict(session.env, LC_ALL="C.UTF-8", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        for name in ("XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME", "LANGUAGE"):
            self.env.pop(name, None)  # Qt's own Open dialog

    def threads(self):
        """The program's own threads, the read's among them: those named as its main thread is.
        Qt names the threads it starts, and those of its pool come and go."""
        tasks = Path(f"/proc/{self.process.pid}/task")
        name = (tasks / str(self.process.pid) / "comm").read_text()
        return sum(1 for task in tasks.iterdir() if self.comm(task) == name)

    @staticmethod
    def comm(task):
        try:
            return (task / "comm").read_text()
        except OSError:
            return None  # ended while it was read

    def where(self):
        """Where the program's threads wait, as the kernel says."""
        waits = []
        for task in Path(f"/proc/{self.process.pid}/task").iterdir():
            try:
                state = (task / "stat").read_text().rsplit(")", 1)[1].split()[0]
                name = (task / "comm").read_text().strip()
                waits.append(f"{name}: {state} {(task / 'wchan').read_text()}")
            except OSError:
                pass
        return f"its threads: {', '.join(sorted(waits))}"

    def showing(self, title):
        """Whether a window of the program's named `title` shows."""
        atspi = self.desktop.atspi
        return any(window.name == title and window.getState().contains(atspi.STATE_SHOWING)
                   for window in self.accessibles(atspi.ROLE_DIALOG, atspi.ROLE_ALERT,
                                                  atspi.ROLE_FRAME))

    def progress(self):
        """The progress dialog's bar, as a screen reader reads it; None while none shows."""
        atspi = self.desktop.atspi
        for bar in self.accessibles(atspi.ROLE_PROGRESS_BAR):
            if bar.getState().contains(atspi.STATE_SHOWING):
                return bar.queryValue().currentValue
        return None

    def accessibles(self, *roles):
        try:
            return self.desktop.accessibles(*roles)
        except Exception:  # an object gone while it was read: nothing in that moment
            return []

    def labels(self):
        return [label.name for label in self.accessibles(self.desktop.atspi.ROLE_LABEL)]

    def names_listed(self):
        """The names the Open dialog lists."""
        atspi = self.desktop.atspi
        return [item.name for item in self.accessibles(atspi.ROLE_LIST_ITEM, atspi.ROLE_TABLE_CELL)]

    def open(self, name):
        """Ctrl+O, and the file `name` of the folder where the program started chosen in the Open
        dialog's list, where the dialog starts; the time of its OK. Chosen from the list, not typed,
        since the list of names that the dialog offers as a name is typed can take the program
        down under Qt 6.4 on Wayland (libwayland's wl_proxy_unref asserts as the list closes)."""
        self.show_open_dialog()
        self.key("shift+tab")  # from the name's entry to the list
        # Its first row is current but not chosen: Down chooses the second, Up then the first.
        self.key("down")
        if sorted(os.listdir(self.folder)).index(name) == 0:
            self.key("up")
        wait_for(f"{name!r} chosen in the Open dialog", lambda: self.chosen() == name)
        self.key("return")
        return time.monotonic()

    def chosen(self):
        """What the Open dialog's entry for the file's name holds."""
        atspi = self.desktop.atspi
        for entry in self.accessibles(atspi.ROLE_TEXT):
            if entry.getState().contains(atspi.STATE_SHOWING):
                return entry.queryText().getText(0, -1)
        return None

    def answer(self, text, position):
        """Answers the prompt and reads the position from the message, which it then closes."""
        self.focus("Pick Glyph")
        self.type(text)
        self.key("return")
        try:
            wait_for(f"the message {position!r}",
                     lambda: self.showing("Glyphwright") and position in self.labels())
        except Failure:
            raise Failure(f"{text!r} typed at the prompt: no message {position!r}; the prompt "
                          f"{'shows' if self.showing('Pick Glyph') else 'does not show'}, "
                          f"its entry holds {self.desktop.focused_text()!r}; the labels "
                          f"{self.labels()}") from None
        self.focus("Glyphwright")
        self.key("return")
        wait_for("the message to close", lambda: not self.showing("Glyphwright"))

    def cancel(self, how):
        """Cancels the read in its progress dialog: with its "button", "escape" or its "close box";
        returns once the dialog has gone."""
        atspi = self.desktop.atspi
        if how == "button":
            button = wait_for("the progress dialog's Cancel", lambda: next(
                (button for button in self.accessibles(atspi.ROLE_PUSH_BUTTON)
                 if button.name == "Cancel" and button.getState().contains(atspi.STATE_SHOWING)),
                None))
            button.queryAction().doAction(0)
        elif how == "escape":
            self.focus("Open")
            self.key("escape")
        else:
            self.close("Open")
        wait_for("the progress dialog to go", lambda: self.progress() is None)

    def open_by_path(self, path):
        """Ctrl+O, and the font at `path` typed into the Open dialog's name, as a user does who
        knows where it is: Qt's dialog completes the name as it is typed."""
        self.show_open_dialog()
        self.type(str(path))
        self.key("return")

    def show_open_dialog(self):
        """Ctrl+O from the main window, and the Open dialog given the keyboard."""
        self.focus(TITLE)
        self.key("ctrl+o")
        wait_for("the Open dialog", lambda: self.showing("Open"))
        self.focus("Open")

    def quit(self):
        self.focus(TITLE)
        asked = time.monotonic()
        self.key("ctrl+q")
        return asked


class X11Program(Program):
    def __init__(self, session, binary, folder):
        super().__init__(session, folder)
        self.process = session.spawn([binary], env=self.env, cwd=folder)
        self.window = session.find_window(TITLE)

    # X's names of the keys whose names are not their letters.
    KEYSYMS = {"return": "Return", "escape": "Escape", "tab": "Tab", "down": "Down", "up": "Up"}

    def key(self, keys):
        self.session.xdotool("key", "--clearmodifiers", "+".join(
            self.KEYSYMS.get(key, key) for key in keys.split("+")))

    def type(self, text):
        self.session.xdotool("type", "--delay", "10", text)

    def focus(self, title):
        """Gives the window the keyboard, the one mapped last where two have that title."""
        def activated():
            windows = self.session.windows(title)
            if not windows:
                return False
            try:
                self.session.xdotool("windowactivate", "--sync", windows[-1])
            except Failure:
                return False  # gone while it was activated
            return True
        wait_for(f"the window {title!r} with the keyboard", activated)

    def close(self, title):
        self.session.close_window(int(self.session.find_window(title)))

    def pinging(self):
        return Pings(self.session, self.window)

    def nudge(self):
        """Nothing: the pings come from the test itself."""

    def gone(self):
        return not self.session.windows(TITLE)


class MutterPings:
    """The pings mutter sends the program while it is entered, and their answers, from mutter's
    protocol log."""

    def __init__(self, log):
        self.path = log

    def __enter__(self):
        self.log = CompositorLog.from_now(self.path)
        return self

    def __exit__(self, *_):
        self.pings = self.log.pings()

    def longest(self):
        """The longest a ping waited, counting one unanswered as waiting for ever."""
        waits = [wait if wait is not None else float("inf") for _, wait in self.pings]
        return max(waits, default=0), len(waits)


class WaylandProgram(Program):
    def __init__(self, session, binary, folder, name):
        super().__init__(session, folder)
        self.log = ClientLog(session.scratch / f"{name}.log")
        with open(self.log.path, "wb") as output:
            self.process = session.spawn([binary], env=dict(self.env, WAYLAND_DEBUG="1"),
                                         cwd=folder, stderr=output)
        self.focus(TITLE)

    def key(self, keys):
        self.session.key(keys)

    def type(self, text):
        self.session.type(text)

    def focus(self, title):
        """Waits until the window last titled `title` has the keyboard, moving the keyboard on
        with Alt+Escape where it has gone to another."""
        def probe():
            windows = self.log.windows()[0]
            return title in windows and windows[title][0] in self.log.keyboard()
        for _ in range(WAIT):
            try:
                return wait_for("the keyboard", probe, timeout=1)
            except Failure:
                self.key("alt+escape")
        raise Failure(f"timed out waiting for the window {title!r} with the keyboard")

    def close(self, title):
        """As the close box does: mutter asks the window to close."""
        self.focus(title)
        self.key("alt+f4")

    def pinging(self):
        return MutterPings(self.session.protocol_log)

    def open_by_path(self, path):
        """Chosen in the Open dialog's list rather than typed: the list of names that the dialog
        offers as a name is typed can take the program down under Qt 6.4 on Wayland (see
        `Program.open`)."""
        self.open(path.name)

    def nudge(self):
        """Moves the keyboard to the program's other window, on which mutter pings it."""
        self.key("alt+escape")

    def gone(self):
        return CompositorLog(self.session.protocol_log).destroyed(TITLE)


def local_font(program):
    """A local font shows no progress dialog; Pick Glyph then gives its position."""
    program.open(HELD)
    progress = []

    def prompt():
        progress.append(program.progress())
        return program.showing("Pick Glyph")
    wait_for("the prompt", prompt)
    if any(value is not None for value in progress):
        raise Failure("a local font of 4 KB showed a progress dialog")
    program.answer("2", "615")
    print("a local font of 4 KB: no progress dialog, and 2 gives 615")


def cancelled_read(program, medium):
    """The slow font, cancelled with the button once some of it is read: nothing shows, then or
    once the read's threads have gone, and the font read before is the one held."""
    before = program.threads()
    program.open(SLOW)
    wait_for("some of the font read", lambda: (program.progress() or 0) > 0)
    program.cancel("button")
    served = medium.served()

    def threads_gone():
        if program.showing("Pick Glyph") or program.showing("Glyphwright"):
            raise Failure("after Cancel, Open went on to the prompt or a message")
        return program.threads() <= before
    wait_for("the read's threads to end", threads_gone)
    print(f"cancelled with {served / MiB:.0f} MiB read: no prompt or message, and the read's "
          f"threads gone once {(medium.served() - served) / MiB:.0f} MiB more had come")
    program.focus(TITLE)
    program.key("alt+p")
    program.answer("2", "615")
    print("after Cancel, Pick Glyph gives 615 for 2: the font read before is held")


def whole_read(program):
    """The slow font read whole, the window answering throughout: the progress dialog, its bar
    growing, then the prompt."""
    asked = program.open(SLOW)
    values, shown_after = [], None
    with program.pinging() as pings:
        while not program.showing("Pick Glyph"):
            if time.monotonic() - asked > SIZE / RATE + WAIT:
                raise Failure("the prompt did not come")
            value = program.progress()
            if value is not None:
                shown_after = shown_after or time.monotonic() - asked
                values.append(value)
            program.nudge()
            time.sleep(0.25)
        read_in = time.monotonic() - asked
    longest, count = pings.longest()
    print(f"the 48 MiB font read in {read_in:.1f} s: {count} pings, the longest answered after "
          f"{longest * 1000:.1f} ms; the progress dialog after {shown_after or 0:.2f} s, its bar "
          f"at {', '.join(f'{value:.0f}' for value in sorted(set(values)))}")
    if count < 4 or longest > PING_BOUND:
        raise Failure(f"{count} pings, the longest answered after {longest:.2f} s")
    if shown_after is None or shown_after > PROGRESS_BOUND:
        raise Failure(f"the progress dialog came after {shown_after} s")
    if len(set(values)) < 2 or values != sorted(values):
        raise Failure(f"the progress bar did not grow: {values}")
    program.answer("65", "1114")


def stalled_read(program, medium, stalled_from, cancel, deaf=False):
    """The slow font with the medium stalled: Cancel, then Ctrl+Q ends the program at once; a
    medium deaf to the kernel's interrupts holds the ended program until it goes on."""
    medium.stall(stalled_from)
    served = medium.served()
    program.open(SLOW)
    wait_for("the progress dialog", lambda: program.progress() is not None)
    wait_for("the read up to the stall", lambda: medium.served() - served >= stalled_from)
    program.cancel(cancel)
    if program.showing("Pick Glyph"):
        raise Failure("after Cancel, Open went on to the prompt")
    where = f"the medium stalled from {stalled_from / MiB:.0f} MiB, {cancel}, Ctrl+Q"
    asked = program.quit()
    if not deaf:
        ends_at_once(program, where, asked)
        return
    wait_for("the window to go", program.gone, timeout=QUIT_BOUND)
    print(f"{where}, the medium deaf: the window gone after {time.monotonic() - asked:.2f} s")
    medium.go_on()
    ends_at_once(program, f"{where}, then the medium gone on", time.monotonic())


def keyboard_back(program, medium):
    """After each way an Open ends without a prompt, the window has the keyboard: Alt+P, with
    nothing in between, gives the prompt, whose 2 gives the position in the font held before."""
    program.open(HELD)
    program.answer("2", "615")
    slow = program.folder / SLOW
    failures = []
    for what, end in [
        ("Escape in the Open dialog", lambda: escape_in_dialog(program)),
        ("a read that fails at once", lambda: failed_read(program, medium, slow, 0)),
        ("a read that fails after 0.3 s", lambda: failed_read(program, medium, slow, 0.3)),
        ("Cancel in the progress dialog", lambda: cancelled(program, slow)),
    ]:
        before = program.threads()
        end()
        # Once the read, if any, has ended: the program is back at its threads before.
        try:
            wait_for(f"{what}: the Open to end", lambda: program.threads() <= before)
        except Failure:
            raise Failure(f"{what}: {before} threads before, {program.where()}") from None
        medium.go_on()
        program.key("alt+p")
        try:
            wait_for("the prompt", lambda: program.showing("Pick Glyph"), timeout=5)
        except Failure:
            failures.append(f"{what}: Alt+P gave no prompt")
            continue
        program.answer("2", "615")
        print(f"{what}: Alt+P gives the prompt, and 2 gives 615")
    fail_on(failures)


def escape_in_dialog(program):
    program.show_open_dialog()
    program.key("escape")
    wait_for("the Open dialog to go", lambda: not program.showing("Open"))


def failed_read(program, medium, font, opening_takes):
    medium.take(opening_takes)
    medium.fail(0)
    program.open_by_path(font)


def cancelled(program, font):
    program.open_by_path(font)
    wait_for("the progress dialog", lambda: program.progress() is not None)
    program.cancel("button")


def typed_on_dead_medium(program, medium):
    """The Open dialog goes into the medium's folder, typed; the medium stops answering, and a
    name is typed: the window answers throughout, Escape ends the dialog, and Ctrl+Q the program
    with the dialog's folder still stalled."""
    program.open_by_path(medium.mount)
    wait_for("the dialog to list the medium's folder", lambda: SLOW in program.names_listed())
    medium.stop_answering()
    program.focus("Open")
    with program.pinging() as pings:
        program.type("sl")
        time.sleep(2)
    longest, count = pings.longest()
    print(f"a name typed with the dialog's folder stalled: {count} pings, the longest answered "
          f"after {longest * 1000:.1f} ms")
    if longest > PING_BOUND:
        raise Failure(f"with the dialog's folder stalled, typing a name left a ping unanswered "
                      f"for {longest:.2f} s, {program.where()}")
    # The first Escape closes the list of names that the dialog offers for what is typed.
    for _ in range(2):
        program.key("escape")
        try:
            wait_for("the Open dialog to go", lambda: not program.showing("Open"), timeout=1)
            break
        except Failure:
            pass
    if program.showing("Open"):
        raise Failure(f"with the dialog's folder stalled, Escape did not end it, {program.where()}")
    ends_at_once(program, "the dialog's folder stalled, a name typed, Escape, Ctrl+Q",
                 program.quit())


def ends_at_once(program, what, asked):
    """Fails unless the program ends with 0 within QUIT_BOUND seconds of `asked`."""
    try:
        status = program.process.wait(timeout=max(0, asked + QUIT_BOUND - time.monotonic()))
    except Exception:
        raise Failure(f"{what}: still running {QUIT_BOUND} s later, {program.where()}") from None
    if status != 0:
        raise Failure(f"{what}: the program ended with {status}")
    print(f"{what}: ended with 0 after {time.monotonic() - asked:.2f} s")


def cases(start, medium, deaf_medium, fonts, deaf_fonts, wayland):
    """Each case with a program of its own, started in a folder of a local font and a link to a
    medium's, which a case that fails leaves to be ended here; the cases that failed."""
    def held_and_whole(program):
        local_font(program)
        cancelled_read(program, medium)
        whole_read(program)
        ends_at_once(program, "after the whole read, Ctrl+Q", program.quit())
    failures = []
    for what, folder, case in [
        ("a local font, a cancelled read, a whole read", fonts, held_and_whole),
        ("stalled from the first byte", fonts,
         lambda program: stalled_read(program, medium, 0, "escape")),
        ("stalled from the middle", fonts,
         lambda program: stalled_read(program, medium, SIZE // 2, "close box")),
        ("stalled, the medium deaf", deaf_fonts,
         lambda program: stalled_read(program, deaf_medium, 0, "escape", deaf=True)),
        ("the keyboard after each way an Open ends", fonts,
         lambda program: keyboard_back(program, medium)),
        # Typed into Qt's own dialog, which Qt 6.4 on Wayland can abort at (see Program.open).
        *([] if wayland else [("a name typed on a medium that stops answering", fonts,
                               lambda program: typed_on_dead_medium(program, medium))]),
    ]:
        program = None
        try:
            program = start(folder, what)
            case(program)
        except Failure as failure:
            failures.append(f"{what}: {failure}")
        finally:
            medium.go_on()
            deaf_medium.go_on()
            if program and program.process.poll() is None:
                program.process.kill()
                program.process.wait()
    return failures


def main():
    wayland = sys.argv[1] == "--wayland"
    binary = os.path.abspath(sys.argv[-1])

    def test(scratch):
        for folder in ("slow", "deaf", "fonts", "deaf-fonts"):
            (scratch / folder).mkdir()
        held = bytearray(b"\xa5" * 4096)
        held[176], held[178] = 10, 3
        for fonts in ("fonts", "deaf-fonts"):
            (scratch / fonts / HELD).write_bytes(held)
        session = MutterSession(scratch, protocol_log=True) if wayland else XSession(scratch)
        with session, SlowMedium(scratch / "slow", {SLOW: SIZE}, RATE) as medium, \
                SlowMedium(scratch / "deaf", {SLOW: SIZE}, RATE, deaf=True) as deaf_medium:
            (scratch / "fonts" / SLOW).symlink_to(medium.path(SLOW))
            (scratch / "deaf-fonts" / SLOW).symlink_to(deaf_medium.path(SLOW))
            if wayland:
                def start(folder, name):
                    return WaylandProgram(session, binary, folder, name.replace(" ", "-"))
            else:
                def start(folder, name):
                    return X11Program(session, binary, folder)
            failures = cases(start, medium, deaf_medium, scratch / "fonts",
                             scratch / "deaf-fonts", wayland)
        fail_on(failures)
    return in_scratch("glyphwright-slow-", test)


if __name__ == "__main__":
    sys.exit(main())
