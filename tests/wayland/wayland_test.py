"""The converter as it runs natively on a Wayland desktop: weston, on its X11 back end inside an
Xvfb of the test's own, with the converter on Qt's Wayland platform. It checks what the user
sees (screenshots of the X server: no decoration, the desktop outside the skin's outline, the
same face as on X11) and what the window does (the splash, a second start, moving, converting,
the dialogs, minimising, files dropped from another program, presses outside the outline).

Usage: wayland_test.py ARVELLE DESKTOP_STAND_IN [SCREENSHOT_DIR]
Exits 77 (skipped) when weston, Qt's Wayland platform or Xvfb is missing or cannot start."""
import glob
import os
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing generated beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as dt  # noqa: E402
import protocol  # noqa: E402

ARVELLE, STAND_IN = sys.argv[1], sys.argv[2]
SHOTS = sys.argv[3] if len(sys.argv) > 3 else None
TITLE = "Kestrova Converter"
WINDOW_SIZE = (624, 517)
WESTON_BACKGROUND = (0x2d, 0x6a, 0x4f)
BACKDROP = (0x8a, 0x5a, 0x2b)
SOCKET = "kestrova-test"
MP3_SLACK = 0.2  # seconds an MP3's reported length may exceed its source's (whole frames)

# Points of the movie's face, from its top left corner (the window's origin).
TITLE_AREA = (330, 23)  # the title bar between the name and the buttons
MINIMISE = (521, 23)
OUTPUT_TAB = (138, 70)
ONE_FOLDER = (49, 230)  # "All in one folder", on the Output page
BROWSE = (474, 281)  # on the Output page
ADD_FILES = (75, 426)
CONVERT = (497, 426)
NOTICE_OK = (290, 316)  # the notice at the end of a run
FACE_MIDDLE = (290, 240)
FILE_ICON = (60, 60)  # the file manager stand-in's icon, on the screen

desktop = None
outline = None
x11_face = None  # the face as drawn on X11, for comparison


def at(window, point):
    return (window.x + point[0], window.y + point[1])


def save(picture, name):
    if SHOTS:
        picture.save(os.path.join(SHOTS, f"wayland-{name}.png"))


def window_pixels():
    return outline.pixels(*WINDOW_SIZE)


def start_converter(name, arguments=()):
    """The converter on Wayland in a sandbox of its own; its log holds the protocol trace."""
    sandbox = desktop.path(name)
    os.makedirs(sandbox, exist_ok=True)
    env = dt.converter_env(desktop.env, sandbox, "wayland")
    env.pop("DISPLAY")  # Wayland or nothing
    env["WAYLAND_DISPLAY"] = SOCKET
    env["XDG_RUNTIME_DIR"] = desktop.path("runtime")  # the compositor's socket lives there
    env["WAYLAND_DEBUG"] = "client"
    log = os.path.join(sandbox, "converter.log")
    return dt.start([ARVELLE, *arguments], env=env, log=log), log, env


def read(path):
    with open(path, encoding="utf-8", errors="replace") as text:
        return text.read()


def main_window(log):
    for toplevel in protocol.read(log):
        if toplevel.title == TITLE and toplevel.parent is None and not toplevel.destroyed:
            return toplevel
    return None


def wait_until_started(process, log):
    """Waits for the main window to show and the splash to go; fails the test if it never does."""
    def started():
        if process.poll() is not None:
            raise AssertionError(f"the converter ended ({process.returncode}):\n"
                                 + "".join(protocol.other_lines(log)))
        toplevels = protocol.read(log)
        main = [t for t in toplevels if t.title == TITLE and t.parent is None]
        others = [t for t in toplevels if t not in main]
        return (len(main) == 1 and main[0].shown and others
                and all(t.destroyed for t in others))
    if not dt.wait_for(started, 120):
        raise AssertionError(f"the window never showed alone: {protocol.read(log)}\n"
                             + "".join(protocol.other_lines(log)))


def find_window(picture, background):
    """Where the window is: its origin and the bounds of all that shows of it, found as all
    that is not the background (the pointer's corner passed over); None when nothing shows."""
    corner = (dt.SCREEN[0] - 24, dt.SCREEN[1] - 24, dt.SCREEN[0], dt.SCREEN[1])
    bounds = picture.bounds(background, ignore=[corner])
    if bounds is None:
        return None
    return Placed(bounds[0] - outline.left, bounds[1] - outline.top, bounds)


class Placed:
    def __init__(self, x, y, bounds):
        self.x, self.y, self.bounds = x, y, bounds

    def __eq__(self, other):
        return isinstance(other, Placed) and self.bounds == other.bounds

    def __repr__(self):
        return f"window at ({self.x}, {self.y}) showing {self.bounds}"

    def moved(self, dx, dy):
        l, t, r, b = self.bounds
        return Placed(self.x + dx, self.y + dy, (l + dx, t + dy, r + dx, b + dy))


def x11_reference():
    """The face as the converter draws it on X11 (no compositing: the mask), started with the same
    files, before the compositor runs."""
    sandbox = desktop.path("x11")
    os.makedirs(sandbox)
    env = dt.converter_env(desktop.env, sandbox, "xcb")
    converter = dt.start([ARVELLE, FIRST], env=env, log=os.path.join(sandbox, "converter.log"))
    desktop.park_pointer()
    found = desktop.x11_window(TITLE, "arvelle")
    if not found:
        raise AssertionError("the converter never showed on X11")
    picture = desktop.settled_screenshot()
    dt.stop(converter)
    save(picture, "x11-reference")
    return picture, found[1][:2]


def start_desktop():
    """Xvfb with weston on its X11 back end inside; skips the test when either cannot run."""
    global desktop, outline, FIRST, SECOND, THIRD
    dt.need_commands("weston", "ffprobe")
    if not glob.glob("/usr/lib/*/libweston-*/x11-backend.so"):
        dt.skip("weston's X11 back end is not installed")
    if not glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"):
        dt.skip("Qt's Wayland platform (qt6-wayland) is not installed")
    outline = dt.Outline(os.path.join(os.path.dirname(ARVELLE), "mask.skn"))
    desktop = dt.Desktop()
    music = desktop.path("music")
    os.makedirs(music)
    FIRST, SECOND, THIRD = (os.path.join(music, name + ".wav")
                            for name in ("first", "second", "third"))
    for tone in (FIRST, SECOND, THIRD):
        dt.write_tone(tone)


def start_weston():
    runtime = desktop.path("runtime")
    os.makedirs(runtime, mode=0o700)
    config = desktop.path("weston.ini")
    with open(config, "w") as ini:
        ini.write("[core]\nidle-time=0\n\n[shell]\n"
                  "background-color=0xff%02x%02x%02x\n" % WESTON_BACKGROUND +
                  "panel-position=none\nlocking=false\nanimation=none\nclose-animation=none\n"
                  "startup-animation=none\nfocus-animation=none\n")
    env = dict(desktop.env, XDG_RUNTIME_DIR=runtime)
    weston = dt.start(["weston", "--backend=x11-backend.so", f"--socket={SOCKET}",
                       f"--width={dt.SCREEN[0]}", f"--height={dt.SCREEN[1]}",
                       f"--config={config}"], env=env, log=desktop.path("weston.log"))
    desktop.park_pointer()
    dt.wait_for(lambda: weston.poll() is not None or
                desktop.screenshot().at(5, 5) == WESTON_BACKGROUND, 20)
    if weston.poll() is not None or desktop.screenshot().at(5, 5) != WESTON_BACKGROUND:
        with open(desktop.path("weston.log")) as log:
            print(log.read())
        dt.skip("weston did not start on its X11 back end")


def setUpModule():
    global x11_face
    # The face on Wayland must be the one X11 shows: that one first, while nothing covers the
    # X screen.
    x11_face = x11_reference()
    start_weston()


def show_converter(case, name, file, around, what):
    """Starts the converter with `file` for the class `case`, stopped when the class is done,
    and keeps on it the converter, its log, the settled screenshot and the window found in it
    on the colour `around`; returns the converter's environment."""
    case.converter, case.log, env = start_converter(name, [file])
    case.addClassCleanup(dt.stop, case.converter)
    wait_until_started(case.converter, case.log)
    desktop.park_pointer()
    case.picture = desktop.settled_screenshot()
    save(case.picture, name)
    case.window = find_window(case.picture, around)
    if case.window is None:
        raise AssertionError(f"nothing but {what} on the screen")
    return env


class ConverterAloneTest(unittest.TestCase):
    """The converter on weston's desktop, started with a file to convert."""

    @classmethod
    def setUpClass(cls):
        cls.env = show_converter(cls, "alone", FIRST, WESTON_BACKGROUND, "the desktop")

    def test_1_one_fixed_window_without_decoration_after_the_splash(self):
        toplevels = protocol.read(self.log)
        main = next(t for t in toplevels if t.title == TITLE and t.parent is None)
        splash = [t for t in toplevels[:toplevels.index(main)] if t.shown]
        self.assertTrue(splash, f"no splash showed before the window: {toplevels}")
        self.assertTrue(all(t.destroyed for t in toplevels if t is not main))
        self.assertEqual(main.geometry, (0, 0, *WINDOW_SIZE),
                         "the surface is the client area alone: no frame drawn around it")
        self.assertEqual(main.min_size, WINDOW_SIZE)
        self.assertEqual(main.max_size, WINDOW_SIZE)
        self.assertFalse(main.maximised)

    def test_2_the_outline_shapes_what_shows(self):
        left, top, right, bottom = self.window.bounds
        self.assertEqual((left - self.window.x, top - self.window.y, right - self.window.x + 1,
                          bottom - self.window.y + 1),
                         (outline.left, outline.top, outline.right, outline.bottom),
                         "exactly the outline shows: no title bar, no band beside or below it")
        x, y = self.window.x, self.window.y
        inside, edge, outside = window_pixels()
        # The rest of the client area is the desktop's, where it is on the screen.
        self.assertEqual([(px, py) for px, py in outside
                          if x + px < dt.SCREEN[0] and y + py < dt.SCREEN[1]
                          and self.picture.at(x + px, y + py) != WESTON_BACKGROUND], [])
        # Inside it the face is the one X11 shows, pixel for pixel.
        reference, (rx, ry) = x11_face
        differ = [(px, py) for px, py in inside
                  if self.picture.at(x + px, y + py) != reference.at(rx + px, ry + py)]
        self.assertEqual(differ[:10], [], f"{len(differ)} pixels differ from the face on X11")
        # The edges are antialiased: the desktop blends into the face's rim.
        rim = reference.at(rx + (outline.left + outline.right) // 2, ry + outline.top + 2)
        self.assertTrue(any(dt.blend_of(self.picture.at(x + px, y + py), WESTON_BACKGROUND, rim)
                            for px, py in edge), "no blended pixel along the outline")

    def test_3_a_second_start_ends_silently(self):
        env = dict(self.env, WAYLAND_DEBUG="client")
        log = desktop.path("alone", "second.log")
        second = dt.start([ARVELLE, SECOND], env=env, log=log)
        try:
            second.wait(15)
        except subprocess.TimeoutExpired:
            self.fail("the second start did not end")
        self.assertEqual(second.returncode, 0)
        self.assertEqual(protocol.other_lines(log), [])
        self.assertFalse(protocol.has_toplevel(log), "the second start showed a window")
        self.assertIsNone(self.converter.poll())

    def test_4_dragging_the_title_area_moves_the_window(self):
        # Towards the middle of the screen, so that it stays whole on it.
        dx = 120 if self.window.x < (dt.SCREEN[0] - WINDOW_SIZE[0]) // 2 else -120
        dy = 80 if self.window.y < (dt.SCREEN[1] - WINDOW_SIZE[1]) // 2 else -80
        start = at(self.window, TITLE_AREA)
        desktop.drag(start, (start[0] + dx, start[1] + dy))
        desktop.park_pointer()
        picture = desktop.settled_screenshot()
        save(picture, "moved")
        moved = find_window(picture, WESTON_BACKGROUND)
        self.assertEqual(moved, self.window.moved(dx, dy))
        type(self).window = moved

    def test_5_converts_and_stays_up(self):
        desktop.click(at(self.window, CONVERT))
        duration = dt.wait_for_mp3(os.path.splitext(FIRST)[0] + ".mp3", 1.0)
        time.sleep(0.5)
        desktop.park_pointer()
        picture = desktop.settled_screenshot()
        save(picture, "converted")
        desktop.click(at(self.window, NOTICE_OK))
        self.assertIsNotNone(duration, "no MP3 came of the conversion")
        self.assertAlmostEqual(duration, 1.0, delta=MP3_SLACK)
        self.assertIsNone(self.converter.poll(), "the converter ended")
        self.assertEqual(find_window(picture, WESTON_BACKGROUND), self.window)

    def test_6_dialogs_open_as_children_with_their_titles(self):
        cases = [
            ("open", [ADD_FILES], "Open Input Audio or Video File"),
            ("folder", [OUTPUT_TAB, ONE_FOLDER, BROWSE], "Output Path"),
        ]
        for name, clicks, title in cases:
            with self.subTest(dialog=name):
                for point in clicks:
                    desktop.click(at(self.window, point))
                    time.sleep(0.4)

                def dialogs():
                    toplevels = protocol.read(self.log)
                    main = [t for t in toplevels if t.title == TITLE and t.parent is None]
                    return [(t, main) for t in toplevels
                            if t.title == title and not t.destroyed and t.shown]
                try:
                    opened = dt.wait_for(dialogs, 60)
                    self.assertTrue(opened, f"no dialog {title!r}: {protocol.read(self.log)}")
                    dialog, main = opened[0]
                    self.assertEqual(len(opened), 1)
                    self.assertEqual(len(main), 1)
                    self.assertIs(dialog.parent, main[0], "the dialog is not the window's child")
                finally:
                    desktop.xdotool("key", "Escape")
                    closed = dt.wait_for(lambda: not dialogs(), 60)
                self.assertTrue(closed, "Escape left it open")

    def test_7_the_minimise_button_minimises(self):
        desktop.click(at(self.window, MINIMISE))
        self.assertTrue(dt.wait_for(lambda: main_window(self.log).minimised, 60),
                        "the window never asked to be minimised")
        desktop.park_pointer()
        picture = desktop.settled_screenshot()
        save(picture, "minimised")
        self.assertIsNone(find_window(picture, WESTON_BACKGROUND), "the window still shows")
        self.assertIsNone(self.converter.poll())


class ConverterAmongWindowsTest(unittest.TestCase):
    """The converter over another program's window, with a file manager's window over it,
    started with one file to convert (a drop joins the list the conversion runs through, and
    the movie shows it at the next change of the list)."""

    @classmethod
    def setUpClass(cls):
        cls.backdrop_log = desktop.path("backdrop.log")
        env = dict(desktop.env, WAYLAND_DISPLAY=SOCKET, XDG_RUNTIME_DIR=desktop.path("runtime"),
                   QT_QPA_PLATFORM="wayland")
        env.pop("DISPLAY")
        cls.stand_in_env = env
        dt.start([STAND_IN, "backdrop", "%02x%02x%02x" % BACKDROP], env=env,
                 log=cls.backdrop_log)
        if not dt.wait_for(lambda: "shown" in read(cls.backdrop_log), 120):
            raise AssertionError("the backdrop never showed")
        show_converter(cls, "among", THIRD, BACKDROP, "the backdrop")

    def test_1_the_window_behind_shows_outside_the_outline(self):
        x, y = self.window.x, self.window.y
        _, _, outside = window_pixels()
        self.assertEqual([(px, py) for px, py in outside
                          if x + px < dt.SCREEN[0] and y + py < dt.SCREEN[1]
                          and self.picture.at(x + px, y + py) != BACKDROP], [])

    def test_2_files_dropped_from_another_program_are_converted(self):
        files_log = desktop.path("files.log")
        dt.start([STAND_IN, "files", SECOND], env=self.stand_in_env, log=files_log)
        self.assertTrue(dt.wait_for(lambda: "shown" in read(files_log), 120))
        desktop.drag(FILE_ICON, at(self.window, FACE_MIDDLE), steps=12)
        self.assertTrue(dt.wait_for(lambda: "dragged" in read(files_log), 60),
                        "the drag never ended")
        self.assertIn("dragged copy", read(files_log), "the window refused the drop")
        desktop.park_pointer()
        save(desktop.settled_screenshot(), "dropped")
        desktop.click(at(self.window, CONVERT))
        durations = [dt.wait_for_mp3(os.path.splitext(wav)[0] + ".mp3", 1.0)
                     for wav in (THIRD, SECOND)]
        time.sleep(0.5)
        desktop.click(at(self.window, NOTICE_OK))
        desktop.park_pointer()
        save(desktop.settled_screenshot(), "dropped-and-converted")
        self.assertIsNotNone(durations[0], "the file given at the start was not converted")
        self.assertIsNotNone(durations[1], "the dropped file was not converted")
        self.assertAlmostEqual(durations[1], 1.0, delta=MP3_SLACK)

    def test_3_presses_outside_the_outline_reach_the_window_behind(self):
        # Inside the outline the converter takes the press (one in the title area, which moves
        # nothing); in the corner the outline cuts away, the window behind takes it. That one
        # raises the window behind, so it comes last.
        desktop.click(at(self.window, TITLE_AREA))
        corner = (outline.left + 1, outline.top + 1)
        self.assertGreater(outline.distance(*corner), 2)
        point = at(self.window, corner)
        desktop.click(point)
        expected = f"press {point[0]} {point[1]}"
        dt.wait_for(lambda: expected in read(self.backdrop_log), 60)
        presses = [line for line in read(self.backdrop_log).splitlines()
                   if line.startswith("press")]
        self.assertEqual(presses, [expected])


def load_tests(loader, tests, pattern):
    suite = unittest.TestSuite()
    for case in (ConverterAloneTest, ConverterAmongWindowsTest):
        suite.addTests(loader.loadTestsFromTestCase(case))
    return suite


if __name__ == "__main__":
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
    try:
        start_desktop()
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    finally:
        if desktop:
            desktop.close()
    sys.exit(0 if result.wasSuccessful() else 1)
