"""The converter's window on X11, in an Xvfb of the test's own: without a compositing manager
the skin's outline cuts the window (a mask), with one (xcompmgr) the window is translucent
outside the outline and its edges are antialiased. Either way no window manager is asked to
decorate it, it cannot be resized, and the face inside the outline is the same.

Usage: x11_test.py ARVELLE [SCREENSHOT_DIR]
Exits 77 (skipped) when Xvfb cannot start. Without xcompmgr the compositing half is skipped."""
import os
import re
import shutil
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing generated beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as dt  # noqa: E402

ARVELLE = sys.argv[1]
SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
TITLE = "Kestrova Converter"
WINDOW_SIZE = (624, 517)

desktop = None
outline = None
plain = None  # what the first class saw, for the second


def save(picture, name):
    if SHOTS:
        picture.save(os.path.join(SHOTS, f"x11-{name}.png"))


class Shown:
    """The converter started on the X server as it is, in a sandbox of its own, and what it
    shows once its splash is gone; stopped when the class is done."""

    def __init__(self, case, name):
        sandbox = desktop.path(name)
        os.makedirs(sandbox)
        env = dt.converter_env(desktop.env, sandbox, "xcb")
        log = os.path.join(sandbox, "converter.log")
        self.process = dt.start([ARVELLE], env=env, log=log)
        case.addClassCleanup(dt.stop, self.process)
        desktop.park_pointer()
        found = desktop.x11_window(TITLE, "arvelle")
        if not found:
            with open(log, errors="replace") as output:
                raise AssertionError("the converter never showed; it wrote:\n" + output.read())
        self.window, geometry = found
        self.origin, self.size = geometry[:2], geometry[2:]
        self.background = desktop.screenshot().at(2, 2)
        self.picture = desktop.settled_screenshot()
        save(self.picture, name)

    def at(self, x, y):
        return self.picture.at(self.origin[0] + x, self.origin[1] + y)

    def xprop(self, name):
        return desktop.run(["xprop", "-id", self.window, name]).stdout

    def depth(self):
        info = desktop.run(["xwininfo", "-id", self.window]).stdout
        return int(re.search(r"Depth:\s*(\d+)", info).group(1))


class WindowChecks:
    """What holds on every X server."""

    def test_no_decoration_is_asked_for_and_the_size_is_fixed(self):
        self.assertEqual(self.shown.size, WINDOW_SIZE)
        hints = self.shown.xprop("_MOTIF_WM_HINTS")
        values = [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", hints)]
        self.assertEqual(len(values), 5, hints)
        self.assertTrue(values[0] & 2, f"no decorations field: {hints}")
        self.assertEqual(values[2], 0, f"decorations asked for: {hints}")
        sizes = dict((kind, (int(w), int(h))) for kind, w, h in
                     dt.X11_HINT_LINE.findall(self.shown.xprop("WM_NORMAL_HINTS")))
        self.assertEqual(sizes, {"minimum": WINDOW_SIZE, "maximum": WINDOW_SIZE})

    def test_outside_the_outline_the_screen_behind_shows(self):
        _, _, outside = outline.pixels(*WINDOW_SIZE)
        self.assertEqual([(x, y) for x, y in outside
                          if self.shown.at(x, y) != self.shown.background], [])


class WithoutCompositingTest(WindowChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global plain
        cls.shown = plain = Shown(cls, "plain")

    def test_the_window_is_opaque_and_cut_by_a_mask(self):
        self.assertEqual(self.shown.depth(), 24)


class WithCompositingTest(WindowChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("xcompmgr"):
            raise unittest.SkipTest("xcompmgr is not installed")
        manager = dt.start(["xcompmgr"], env=desktop.env, log=desktop.path("xcompmgr.log"))
        cls.addClassCleanup(dt.stop, manager)
        # It names a window of its own just before that window takes the selection that tells
        # programs a compositing manager runs.
        if not dt.wait_for(lambda: desktop.run(["xdotool", "search", "--name", "^xcompmgr$"])
                           .stdout.strip(), 10):
            raise AssertionError("xcompmgr never started composing")
        time.sleep(0.3)
        cls.shown = Shown(cls, "composited")

    def test_the_window_is_translucent_with_antialiased_edges(self):
        self.assertEqual(self.shown.depth(), 32, "no alpha channel")
        _, edge, _ = outline.pixels(*WINDOW_SIZE)
        rim = self.shown.at((outline.left + outline.right) // 2, outline.top + 2)
        self.assertTrue(any(dt.blend_of(self.shown.at(x, y), self.shown.background, rim)
                            for x, y in edge), "no blended pixel along the outline")

    def test_inside_the_outline_the_face_is_the_one_without_compositing(self):
        if plain is None:
            self.skipTest("no picture without compositing")
        inside, _, _ = outline.pixels(*WINDOW_SIZE)
        differ = [(x, y) for x, y in inside if self.shown.at(x, y) != plain.at(x, y)]
        self.assertEqual(differ[:10], [], f"{len(differ)} pixels differ")


def load_tests(loader, tests, pattern):
    suite = unittest.TestSuite()
    for case in (WithoutCompositingTest, WithCompositingTest):
        suite.addTests(loader.loadTestsFromTestCase(case))
    return suite


if __name__ == "__main__":
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
    dt.need_commands("xprop", "xwininfo")
    outline = dt.Outline(os.path.join(os.path.dirname(ARVELLE), "mask.skn"))
    desktop = dt.Desktop()
    try:
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    finally:
        desktop.close()
    sys.exit(0 if result.wasSuccessful() else 1)
