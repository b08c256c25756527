#!/usr/bin/python3
"""Drives the built program under GNOME's compositor, mutter, on Wayland, nested in an X server of
the test's own whose pictures show what mutter draws, with a desktop portal of the test's own
serving the desktop's settings, for each platform theme a GNOME user may have (none, GTK's, the
portal's):

- light or dark: with "color-scheme" 1 (prefer dark) the window, its frame, menu bar and client
  area, comes up dark; it turns light once the setting becomes 0 (the default) and dark again
  with 1, while it runs; the client area stays blank, all of it in one colour;
- text size: with "text-scaling-factor" 1.5, set while the program runs, the text of the menu bar
  and of the prompt (Pick Glyph) is 1.5 times as high as at 1.0, to a pixel (its letters' height
  above the baseline), and the client area stays 433 x 322;
- a style or a theme the user names keeps its own colours: light on a dark desktop;
- malformed settings change nothing, and a portal that never answers leaves the window in Qt's
  colours, answering.

Read from pictures: the accessibility bus tells neither a window's colours nor the size of its
text's ink.

Usage: drive_gnome_appearance.py PATH_TO_GLYPHWRIGHT
"""

import os
import subprocess
import sys

from harness import TITLE, Failure, fail_on, in_scratch, run, wait_for
from harness.gnome import PLATFORM_THEMES, MutterNestedSession
from harness.settings_portal import SettingsPortal
from harness.wayland import OBJECT, ClientLog

COLOR_SCHEME = ("org.freedesktop.appearance", "color-scheme")
TEXT_SCALE = ("org.gnome.desktop.interface", "text-scaling-factor")
DARK, DEFAULT = "uint32 1", "uint32 0"
PROMPT = "Pick Glyph"
# What the user names of their own, which keeps its own colours on a dark desktop: light, as
# Qt's style and theme draw by default (the theme is one the machines lack, so Qt draws with its
# own).
USERS_OWN = [
    ("a style the user names", {"QT_STYLE_OVERRIDE": "windows"}),
    ("a theme the user names", {"QT_QPA_PLATFORMTHEME": "qt6ct"}),
]
# Settings of the wrong type or out of range, as a faulty portal may send them.
MALFORMED_COLOR_SCHEMES = ["'prefer-dark'", "int32 1", "uint32 7", "1.0"]
MALFORMED_TEXT_SCALES = ["'large'", "uint32 2", "0.0", "-1.5", "4.0"]
# The program's own frame: the border, and the title bar within the top one.
BORDER, FRAME_TOP = 3, 33
CLIENT_AREA = (433, 322)
# How far (of 255) a pixel must lie from the paper to count as ink, and as a rule's; and the mean
# grey that a dark window's title bar and contents stay below, and a light one's above.
INK, RULE = 60, 3
LIGHTEST_DARK, DARKEST_LIGHT = 90, 170


def grey_rows(picture, rect):
    """The rows of grey values (0 to 255) of the part of a picture at rect (x, y, width,
    height)."""
    x, y, width, height = rect
    data = subprocess.run(["convert", str(picture), "-crop", f"{width}x{height}+{x}+{y}",
                           "+repage", "-colorspace", "gray", "-depth", "8", "gray:-"],
                          capture_output=True, check=True).stdout
    return [data[row * width:(row + 1) * width] for row in range(height)]


def changed_rect(before, after):
    """Where two pictures differ, as (x, y, width, height); None where they do not."""
    # Each channel on its own: a dark grey window and mutter's dark blue differ little in grey.
    found = run(["convert", str(before), str(after), "-compose", "difference", "-composite",
                 "-channel", "RGB", "-threshold", "4%", "+channel", "-trim", "-format",
                 "%X %Y %w %h", "info:"]).stdout.split()
    x, y, width, height = (int(value) for value in found)
    # An image with nothing to trim to comes out as a single pixel.
    return None if width <= 1 else (x, y, width, height)


def covered(picture, rect, copy):
    """`copy`, a copy of a picture with `rect` painted over."""
    x, y, width, height = rect
    run(["convert", str(picture), "-fill", "black", "-draw",
         f"rectangle {x},{y} {x + width - 1},{y + height - 1}", str(copy)])
    return copy


class Area:
    """What a picture shows at `rect`, as rows of grey: the paper, the most common grey; the
    runs of rows that hold ink on it, and its rules (lines across it)."""

    def __init__(self, picture, rect):
        self.rect = rect
        self.rows = grey_rows(picture, rect)
        self.paper = self.most_common(self.rows)

    @staticmethod
    def most_common(rows):
        counts = {}
        for row in rows:
            for value in row:
                counts[value] = counts.get(value, 0) + 1
        return max(counts, key=counts.get)

    def lines(self):
        """The runs of rows that hold ink, top to bottom, as (first row, height), and each rule
        as (its row, None)."""
        lines, first = [], None
        for number, row in enumerate(self.rows + [b""]):
            away = [abs(value - self.paper) for value in row]
            rule = row and sum(distance > RULE for distance in away) > 0.9 * len(row)
            if not rule and any(distance > INK for distance in away):
                first = number if first is None else first
                continue
            if first is not None:
                lines.append((first, number - first))
                first = None
            if rule:
                lines.append((number, None))
        return lines

    def text_height(self, line=0):
        """The height of a line of text, the first unless told, in pixels and their parts: from
        the top of its tallest letter down to the baseline, where most letters end. Not the
        line's whole ink, which a mnemonic's underline may reach below the descenders."""
        texts = [(first, height) for first, height in self.lines() if height]
        if len(texts) <= line:
            raise Failure(f"no line {line + 1} of text in the picture at {self.rect}")
        first, height = texts[line]
        band = self.rows[first - 1:first + height + 1]
        darkest = max(abs(value - self.paper) for row in band for value in row)
        cover = [[abs(value - self.paper) / darkest for value in row] for row in band]
        inked = [[part > INK / darkest for part in row] for row in cover]
        columns = [any(row[column] for row in inked) for column in range(len(inked[0]))] + [False]
        letters, left = [], None
        for column, ink in enumerate(columns):
            if ink and left is None:
                left = column
            elif not ink and left is not None:
                # A letter, or letters that touch: the first run of rows that hold its ink.
                rows = [any(row[left:column]) for row in inked] + [False]
                top = rows.index(True)
                letters.append((top, rows.index(False, top), left, column))
                left = None
        if not letters:
            raise Failure(f"no letters in line {line + 1} of the picture at {self.rect}")
        bottoms = [bottom for _, bottom, _, _ in letters]
        baseline = max(set(bottoms), key=bottoms.count)
        # What ink the rows above the baseline hold, and the row the letters on it end in.
        edge = max(max(cover[baseline][left:right])
                   for _, bottom, left, right in letters if bottom == baseline)
        return sum(max(row) for row in cover[:baseline]) + edge


class Window(Area):
    """One of the program's windows at `rect`, frame included, as a picture shows it: whether it
    is dark or light, title bar and contents; what lies below its title bar, within its border,
    as an area."""

    def __init__(self, picture, rect):
        whole = Area(picture, rect)
        width = rect[2]
        self.rect = rect
        self.rows = [row[BORDER + 1:width - BORDER - 1] for row in whole.rows[FRAME_TOP:-BORDER]]
        self.paper = self.most_common(self.rows)
        title_bar = [row[BORDER:width - BORDER] for row in whole.rows[BORDER:FRAME_TOP]]
        means = [sum(map(sum, rows)) / (len(rows) * len(rows[0])) for rows in (title_bar, self.rows)]
        self.kind = ("dark" if max(means) < LIGHTEST_DARK else
                     "light" if min(means) > DARKEST_LIGHT else None)

    def rule(self):
        """The row of the first rule, the menu bar's lower edge in the main window."""
        rule = next((row for row, height in self.lines() if height is None), None)
        if rule is None:
            raise Failure(f"no menu bar's edge in the window at {self.rect}")
        return rule

    def client_area(self):
        """The main window's client area, below the menu bar: its size, and whether all of it
        is paper."""
        client = self.rows[self.rule() + 1:]
        blank = all(value == self.paper for row in client for value in row)
        return (self.rect[2] - 2 * BORDER, len(client)), blank


class Run:
    """The program started in the session, its protocol logged."""

    def __init__(self, session, binary, env, what):
        self.session = session
        name = what.replace(" ", "-").replace("'", "")
        self.log = ClientLog(session.scratch / f"{name}.log")
        fonts = session.scratch / "fonts.conf"
        fonts.write_text(UNHINTED_FONTS)
        with open(self.log.path, "wb") as output:
            self.process = session.spawn(
                [binary], stderr=output, env=dict(session.program_env, WAYLAND_DEBUG="1",
                                                  FONTCONFIG_FILE=str(fonts), **env))

    def wait_for_keyboard(self, title):
        """Until the window titled `title` has the keyboard, and every frame the program asked
        for has been shown."""
        def has_it():
            windows = self.log.windows()[0]
            return title in windows and windows[title][0] in self.log.keyboard()
        wait_for(f"the window '{title}' with the keyboard", has_it)
        self.wait_for_frames()

    def wait_for_frames(self):
        wait_for("the program's frames shown", lambda: not self.log.frames_pending())

    def size(self, title):
        """The size the window titled `title` last gave its surface, frame included."""
        surfaces, geometry = {}, {}
        for kind, _, obj, name, args in self.log.messages():
            if kind == "rq" and name == "get_toplevel":
                surfaces[OBJECT.findall(args)[0][1]] = obj
            elif kind == "rq" and name == "set_window_geometry":
                geometry[obj] = tuple(int(value) for value in args.split(",")[2:])
        return geometry[surfaces[self.log.windows()[0][title][1]]]

    def answer_prompt(self, answer):
        """Answers the prompt, and with no font open Pick Glyph ends. Return, which closes the
        prompt, waits for the frames the program asked for (see drive_gnome.py)."""
        self.session.xdotool("type", answer)
        self.wait_for_frames()
        self.session.xdotool("key", "Return")
        self.wait_for_keyboard(TITLE)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Screen:
    """Pictures of the session's screen, the desktop's alone first."""

    def __init__(self, session):
        self.session = session
        self.taken = 0
        # mutter draws its background a while after it starts.
        previous = self.picture()
        for _ in range(3):
            current = self.picture()
            if changed_rect(previous, current) is None:
                break
            previous = current
        self.desktop = current

    def picture(self):
        self.taken += 1
        return self.session.picture(f"screen-{self.taken}")

    def until(self, what, probe):
        """The first picture for which `probe(picture)` gives something: (the picture, that)."""
        def take():
            picture = self.picture()
            found = probe(picture)
            return (picture, found) if found else None
        return wait_for(what, take)

    def main_window(self, program, kind, taller_than=0):
        """(The picture, the main window) once a picture shows it whole, at the size the program
        gave it last, `kind` ("dark" or "light", or either where None), and taller than
        `taller_than`."""
        def shown(picture):
            rect = changed_rect(self.desktop, picture)
            if not rect or rect[2:] != program.size(TITLE) or rect[3] <= taller_than:
                return None
            window = Window(picture, rect)
            return window if kind in (None, window.kind) else None
        what = f"the main window {kind or 'shown'}"
        return self.until(what + (f", {taller_than} px high no more" if taller_than else ""),
                          shown)

    def prompt(self, program, before, window):
        """The prompt Pick Glyph asks with, as the part of the screen that changed as it opened
        once it shows. The main window's title and menu bar change too, and are left out."""
        self.session.xdotool("key", "alt+p")
        program.wait_for_keyboard(PROMPT)
        x, y, width, _ = window.rect
        top = (x, y, width, FRAME_TOP + window.rule() + 1)
        scratch = self.session.scratch
        unchanged = covered(before, top, scratch / "before-prompt.png")

        last = [None]

        def shown(picture):
            # The same in two pictures in a row: drawn whole.
            changed = changed_rect(unchanged, covered(picture, top, scratch / "prompt.png"))
            settled, last[0] = changed and changed == last[0], changed
            return Area(picture, changed) if settled else None
        found = self.until("the prompt drawn", shown)[1]
        program.answer_prompt("1")
        return found


# The system's fonts drawn without hinting, which snaps their heights to whole pixels on a grid of
# the font's own, so that the text's height follows its size.
UNHINTED_FONTS = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <match target="font">
    <edit name="hinting" mode="assign"><bool>false</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintnone</const></edit>
  </match>
</fontconfig>
"""


def check_theme(session, screen, portal, binary, what, env):
    """The main window dark, light and dark again as the desktop changes its choice, and its text
    and the prompt's larger with the desktop's text; what failed."""
    failures = []
    portal.set(*COLOR_SCHEME, DARK)
    portal.set(*TEXT_SCALE, "1.0")
    program = Run(session, binary, env, what)
    try:
        program.wait_for_keyboard(TITLE)
        _, dark = screen.main_window(program, "dark")
        portal.set(*COLOR_SCHEME, DEFAULT)
        before, light = screen.main_window(program, "light")
        small = light, screen.prompt(program, before, light)
        portal.set(*TEXT_SCALE, "1.5")
        program.wait_for_frames()
        before, large = screen.main_window(program, "light", taller_than=light.rect[3])
        large = large, screen.prompt(program, before, large)
        # Its size again after the compositor's next configure, which the prompt brought.
        _, after_prompt = screen.main_window(program, "light", taller_than=light.rect[3])
        portal.set(*COLOR_SCHEME, DARK)
        screen.main_window(program, "dark")
    finally:
        program.stop()
    for window, name in ((dark, "dark"), (light, "light, text at 1"), (large[0], "text at 1.5"),
                         (after_prompt, "text at 1.5, after the prompt")):
        size, blank = window.client_area()
        if size != CLIENT_AREA or not blank:
            failures.append(f"{what}, {name}: the client area is {size[0]} x {size[1]}"
                            f"{'' if blank else ', not blank'}")
    # The prompt's first line of text is its title; its prompt follows.
    for part, line, at_1, at_1_5 in (("menu bar", 0, small[0], large[0]),
                                     ("prompt", 1, small[1], large[1])):
        heights = at_1.text_height(line), at_1_5.text_height(line)
        if abs(heights[1] - 1.5 * heights[0]) > 1:
            failures.append(f"{what}: the {part}'s text is {heights[0]:.1f} px high at 1 and "
                            f"{heights[1]:.1f} px at 1.5")
    print(f"{what}: dark, light and dark again; text of the menu bar and prompt "
          f"{small[0].text_height():.1f} and {small[1].text_height(1):.1f} px high at 1, "
          f"{large[0].text_height():.1f} and {large[1].text_height(1):.1f} px at 1.5")
    return failures


def check_users_own(session, screen, portal, binary, what, env):
    """The main window light on a dark desktop, as the user's own style or theme draws it, and
    the desktop's choice never asked for; what failed."""
    portal.set(*COLOR_SCHEME, DARK)
    readers = portal.readers(*COLOR_SCHEME)
    program = Run(session, binary, env, what)
    try:
        program.wait_for_keyboard(TITLE)
        screen.main_window(program, "light")
    finally:
        program.stop()
    # The program asks before its window is made.
    if portal.readers(*COLOR_SCHEME) != readers:
        return [f"{what}: the program asked for the desktop's light or dark choice"]
    print(f"{what}: light on a dark desktop")
    return []


def check_malformed(session, screen, portal, binary, what, env):
    """Malformed settings, sent while the program runs, change nothing: it takes the next good
    one, and keeps its size; what failed."""
    portal.set(*COLOR_SCHEME, DEFAULT)
    portal.set(*TEXT_SCALE, "1.0")
    program = Run(session, binary, env, what)
    try:
        program.wait_for_keyboard(TITLE)
        _, light = screen.main_window(program, "light")
        for value in MALFORMED_COLOR_SCHEMES:
            portal.set(*COLOR_SCHEME, value)
        for value in MALFORMED_TEXT_SCALES:
            portal.set(*TEXT_SCALE, value)
        portal.set(*COLOR_SCHEME, DARK)
        _, dark = screen.main_window(program, "dark")
    finally:
        program.stop()
    if dark.rect[2:] != light.rect[2:]:
        return [f"{what}: the window went from {light.rect[2:]} to {dark.rect[2:]}"]
    print(f"{what}: nothing changed, and the good setting after them was taken")
    return []


def check_stalled_portal(session, screen, portal, binary, what, env):
    """With a portal that never answers, the window shows in Qt's colours and answers the user;
    what failed."""
    portal.set(*COLOR_SCHEME, DARK)
    portal.silent(True)
    program = Run(session, binary, env, what)
    try:
        program.wait_for_keyboard(TITLE)
        before, window = screen.main_window(program, "light")
        screen.prompt(program, before, window)
    finally:
        program.stop()
        portal.silent(False)
    print(f"{what}: the window shows, light, and its prompt comes and goes")
    return []


def main():
    binary = os.path.abspath(sys.argv[1])

    def test(scratch):
        with MutterNestedSession(scratch) as session:
            screen = Screen(session)
            with SettingsPortal(session, {}) as portal:
                failures = []
                cases = [(check_theme, *theme) for theme in PLATFORM_THEMES]
                cases += [(check_users_own, *own) for own in USERS_OWN]
                cases += [(check_malformed, "malformed settings", {}),
                          (check_stalled_portal, "a portal that never answers", {})]
                for check, what, env in cases:
                    try:
                        failures += check(session, screen, portal, binary, what, env)
                    except Failure as failure:
                        failures.append(f"{what}: {failure}")
        fail_on(failures)
    return in_scratch("glyphwright-gnome-appearance-", test)


if __name__ == "__main__":
    sys.exit(main())
