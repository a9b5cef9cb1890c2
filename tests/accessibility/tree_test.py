"""The converter as a screen reader meets it, read through the desktop's accessibility tree:
what each control is called and what it is, that each thing is met once, that the keyboard
reaches every control in reading order, and what a run and its end announce.

Started by run_accessibility.sh, which provides the X server, the session bus and the
accessibility bus. The methods run in the order of their names: the last one converts."""
import math
import os
import struct
import sys
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reader as atspi  # noqa: E402

SCRATCH = os.environ["A11Y_SCRATCH"]
# Where the trees read are written, for a person to look at (A11Y_TREES, else thrown away).
TREES = os.environ.get("A11Y_TREES", SCRATCH)
FILES = [os.path.join(SCRATCH, "first.wav"), os.path.join(SCRATCH, "second.wav")]

# What each control is, by the name a reader announces.
ROLES = [
    ("Help", "push button"),
    ("About Kestrova Converter", "push button"),
    ("Minimise", "push button"),
    ("Quit", "push button"),
    ("Pages", "page tab list"),
    ("Files, 2 files", "page tab"),
    ("Output", "page tab"),
    ("WAV options", "page tab"),
    ("MP3 options", "page tab"),
    ("Files to convert", "list"),
    ("first.wav", "list item"),
    ("Scroll the file list", "scroll bar"),
    ("Add files", "push button"),
    ("Remove the selected file", "push button"),
    ("Remove all files", "push button"),
    ("Convert the list", "push button"),
    ("Next to each original", "radio button"),
    ("All in one folder", "radio button"),
    ("Browse for the output folder", "push button"),
    ("Keep the original format", "radio button"),
    ("CD format", "radio button"),
    ("Normalise", "check box"),
    ("Normalise to", "combo box"),
    ("Normalisation level", "slider"),
    ("Preset", "combo box"),
    ("Sampling rate", "combo box"),
    ("Bit rate", "slider"),
    ("Channel mode", "combo box"),
    ("Encoder quality", "slider"),
    ("Write ReplayGain tags", "combo box"),
]

# Tab order of each page, from the first control in reading order; the cycle then starts
# again. Disabled controls (nothing selected to remove, no folder to browse for while outputs
# go next to their originals) are passed over.
HEAD = ["Help", "About Kestrova Converter", "Minimise", "Quit",
        "Files, 2 files", "Output", "WAV options", "MP3 options"]
TAB_ORDER = {
    "Files, 2 files": HEAD + ["first.wav", "Add files", "Remove all files", "Convert the list"],
    "Output": HEAD + ["Next to each original", "All in one folder", "Name the files",
               "Convert the list"],
    "WAV options": HEAD + ["Keep the original format", "CD format", "Normalise",
                           "Normalise to", "Normalisation level", "Convert the list"],
    "MP3 options": HEAD + ["Preset", "Sampling rate", "Bit rate", "Channel mode",
                           "Encoder quality", "Write ReplayGain tags", "Convert the list"],
}

INTERACTIVE = {"push button", "page tab", "list item", "radio button", "check box", "slider",
               "combo box"}

DIALOGS = ("dialog", "alert")

# How long converting both files may take on a busy machine.
RUN_DEADLINE = 300


def write_tone(path, seconds, rate=44100):
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        frames = bytearray()
        for i in range(rate):
            sample = int(12000 * math.sin(2 * math.pi * 440 * i / rate))
            frames += struct.pack("<hh", sample, sample)
        for _ in range(seconds):
            out.writeframes(frames)


def setUpModule():
    global converter, reader
    for path in FILES:
        write_tone(path, 240)
    converter, reader = atspi.start_converter(FILES, SCRATCH)
    ReaderTest.reader = reader


def tearDownModule():
    converter.terminate()
    converter.wait(atspi.DEADLINE)


class ReaderTest(atspi.ConverterCase):
    def tab_cycle(self, key):
        """The names the focus events announce for one round of `key` from where it is."""
        start = reader.focused()
        names = []
        for _ in range(30):
            events = reader.move_focus(key)
            self.assertTrue(events, f"{key} after {names[-1:] or [start.name]} announced nothing")
            names.append(events[-1].name)
            if names[-1] == start.name:
                return names
        self.fail(f"{key} never came back to {start.name!r}: {names}")

    def test_1_each_thing_once_and_named(self):
        nodes = reader.settled()
        with open(os.path.join(TREES, "tree-idle.txt"), "w") as out:
            out.write(atspi.render(nodes))
        for node in nodes:
            with self.subTest(node=repr(node)):
                self.assertNotIn(node.role, {"tree", "table", "table cell", "tree table"},
                                 "the list control under the movie is left out")
                if node.showing and node.focusable:
                    self.assertNotEqual(node.name.strip(), "", "a control without a name")
        focusable = [n.name for n in nodes if n.focusable]
        self.assertEqual(sorted({n for n in focusable if focusable.count(n) > 1}), [],
                         "names on two focusable nodes")
        self.assertEqual([n for n in nodes if n.role == "progress bar" and n.showing], [],
                         "no progress shows while idle")
        for name, role in ROLES:
            with self.subTest(control=name):
                node = self.node_named(name, nodes)
                self.assertIsNotNone(node, f"no {name!r} in\n{atspi.render(nodes)}")
                self.assertEqual(node.role, role)
        tabs = [n for n in nodes if n.role == "page tab"]
        self.assertEqual([t.name for t in tabs if "selected" in t.states], ["Files, 2 files"])

    def test_2_tab_reaches_every_control_in_reading_order(self):
        for page, enter in zip(TAB_ORDER, ["space", "Return", "space", "Return"]):
            with self.subTest(page=page):
                self.show_page(page, enter)
                self.focus_on("Help")
                order = TAB_ORDER[page]
                cycle = self.tab_cycle("Tab")
                self.assertEqual(cycle, order[1:] + order[:1])
                cycle = self.tab_cycle("shift+Tab")
                self.assertEqual(cycle, list(reversed(order)))
                # Every control the page shows is in the cycle.
                shown = {n.name for n in reader.settled()
                         if n.role in INTERACTIVE and n.showing and n.focusable
                         and n.enabled and n.role != "list item"}
                self.assertEqual(shown - set(order), set())

    def test_3_arrows_move_sliders_and_the_list_selection(self):
        for page, slider in [("WAV options", "Normalisation level"), ("MP3 options", "Bit rate")]:
            with self.subTest(slider=slider):
                self.show_page(page)
                self.focus_on(slider)
                before = self.node_named(slider).value
                reader.key("Left")
                lowered = self.value_once_moved(slider, before)
                reader.key("Right")
                raised = self.value_once_moved(slider, lowered)
                self.assertLess(lowered, before)
                self.assertGreater(raised, lowered)
        self.show_page("Files, 2 files")
        self.focus_on("first.wav")
        for key, expected in [("Down", "first.wav"), ("Down", "second.wav"), ("Up", "first.wav")]:
            with self.subTest(key=key, expected=expected):
                announced = key != "Down" or expected != "first.wav"

                def reading():
                    nodes = reader.tree()
                    return ([n.name for n in nodes
                             if n.role == "list item" and "selected" in n.states],
                            [n.name for n in nodes if "focused" in n.states][-1:],
                            [e.name for e in reader.focus_events][-1:])

                def arrived():
                    selected, focused, heard = reading()
                    return (selected == [expected] and focused == [expected]
                            and (heard == [expected] or not announced))

                reader.key(key)
                reader.until(arrived)
                selected, focused, heard = reading()
                self.assertEqual(selected, [expected])
                self.assertEqual(focused, [expected])
                if announced:
                    self.assertEqual(heard, [expected], "the reader hears the new selection")

    def value_once_moved(self, name, before):
        """The value of the control called `name` once it has left `before` and the tree has
        settled; `before` when it never left it."""
        reader.until(lambda: self.node_named(name).value != before)
        return self.node_named(name, reader.settled()).value

    def test_4_notices_are_dialogs_that_take_the_focus(self):
        self.focus_on("About Kestrova Converter")
        reader.key("Return")
        dialog = self.dialog_around(lambda: reader.focus_events)
        self.assertEqual(dialog.name, "About Kestrova Converter")
        reader.key("space")
        self.assertNoticeCloses()

    def dialog_around(self, heard, seconds=atspi.DEADLINE):
        """The dialog around the last of the focus events that `heard()` answers, once one of
        them lies in a dialog."""

        def dialog():
            events = heard()
            return events and reader.enclosing(events[-1], DIALOGS)

        found = reader.until(dialog, seconds)
        events = heard()
        self.assertTrue(events, "nothing took the focus")
        if not found:
            self.fail(f"the focus went to {events[-1]!r}, outside any dialog")
        return found

    def assertNoticeCloses(self):
        self.assertTrue(reader.until(lambda: not any(
            n.role == "dialog" and n.showing for n in reader.tree())),
            f"the notice closed\n{self.tree_text()}")

    def test_5_a_run_shows_each_progress_once_and_announces_its_end(self):
        self.show_page("Files, 2 files")
        self.focus_on("Convert the list")
        reader.key("Return")
        nodes = reader.wait_for(lambda n: n.role == "progress bar" and n.showing)
        self.assertIsNotNone(nodes, f"no progress showed\n{self.tree_text()}")
        with open(os.path.join(TREES, "tree-running.txt"), "w") as out:
            out.write(atspi.render(nodes))
        bars = [n for n in nodes if n.role == "progress bar" and n.showing]
        self.assertEqual(sorted(n.name for n in bars), ["Current file", "Whole list"])
        for bar in bars:
            with self.subTest(bar=bar.name):
                self.assertIsNotNone(bar.value)
                self.assertTrue(0 <= bar.value <= 100, bar.value)
        self.assertComesTo(lambda: getattr(reader.focused(), "name", None),
                           "Cancel the conversion", "the focus went from Convert to Cancel")
        # The focus events since Return: the end of the run comes among them.
        done = self.dialog_around(lambda: [e for e in reader.focus_events if e.name == "OK"],
                                  RUN_DEADLINE)
        self.assertEqual(done.name, "Conversion finished")
        reader.key("Return")
        self.assertNoticeCloses()


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
