"""Names from a template in the converter's window, typed as a user types them on a real X
server: the Output page's switch "Name the files", the template field it shows, the example
under it for the list's first file (read as a screen reader reads it), a template with a typo
that is refused and keeps Convert off, and a run that writes each output where the template
says, the second of two that meet numbered.

Started by run_accessibility.sh, which provides the X server, the session bus and the
accessibility bus. The methods run in the order of their names: the last one converts."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reader as atspi  # noqa: E402

SCRATCH = os.environ["A11Y_SCRATCH"]
INPUTS = os.path.join(SCRATCH, "in")
# Two rips of one track, tagged alike, so that their outputs meet.
FILES = [os.path.join(INPUTS, "a.mp3"), os.path.join(INPUTS, "b.mp3")]
TAGS = ["artist=Ann", "title=First light", "track=3/12"]

DEFAULT_EXAMPLE = "Ann/Unknown Album/03 First light.wav"
TEMPLATE = "{artist}/{album|Singles}/{track:02} {title}"
EXAMPLE = "Ann/Singles/03 First light.wav"
OUTPUTS = [os.path.join(INPUTS, "Ann/Singles/03 First light.wav"),
           os.path.join(INPUTS, "Ann/Singles/03 First light (2).wav")]

RUN_DEADLINE = 300


def make_mp3(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    metadata = [arg for tag in TAGS for arg in ("-metadata", tag)]
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=2", "-ac", "2", "-ar", "44100",
                    "-c:a", "libmp3lame", "-b:a", "128k", *metadata, path], check=True)


def frames(path):
    """The number of stereo frames FFmpeg decodes from `path`."""
    pcm = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le",
                          "-ac", "2", "-"], check=True, capture_output=True).stdout
    return len(pcm) // 4


def setUpModule():
    global converter, reader
    for path in FILES:
        make_mp3(path)
    converter, reader = atspi.start_converter(FILES, SCRATCH)
    NamingTest.reader = reader


def tearDownModule():
    converter.terminate()
    converter.wait(atspi.DEADLINE)


class NamingTest(atspi.ConverterCase):
    def example(self):
        """What the text under the template field says, as a reader reads it."""
        nodes = reader.tree()
        field = next((i for i, n in enumerate(nodes) if n.name == "Name template"), None)
        if field is None:
            return None
        shown = [n for n in nodes[field + 1:] if n.role == "label" and n.showing]
        return shown[0].name if shown else None

    def convert_enabled(self):
        node = self.node_named("Convert the list")
        return node is not None and node.enabled

    def type_template(self, text):
        self.focus_on("Name template")
        reader.key("ctrl+a BackSpace")
        subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)

    def test_1_the_switch_shows_the_field_and_the_first_files_example(self):
        self.show_page("Output")
        field = self.node_named("Name template")
        self.assertFalse(field is not None and field.showing, "the field hides while naming is off")
        self.focus_on("Name the files")
        reader.key("space")
        self.assertComesTo(lambda: "checked" in self.node_named("Name the files").states, True)
        self.assertComesTo(self.example, DEFAULT_EXAMPLE, self.tree_text())

    def test_2_a_template_with_a_typo_is_refused_and_convert_stays_off(self):
        self.type_template("{titel}")
        self.assertComesTo(lambda: (self.example() or "").startswith(
            'unknown field "titel" at column 2'), True, self.tree_text())
        self.assertComesTo(self.convert_enabled, False, "Convert is off while it is refused")

    def test_3_the_template_typed_names_the_outputs(self):
        self.type_template(TEMPLATE)
        self.assertComesTo(self.example, EXAMPLE, self.tree_text())
        self.assertComesTo(self.convert_enabled, True)
        self.focus_on("Convert the list")
        reader.key("Return")

        def finished():
            return any(n.role in ("dialog", "alert") and n.name == "Conversion finished"
                       and n.showing for n in reader.tree())

        self.assertTrue(reader.until(finished, RUN_DEADLINE), self.tree_text())
        reader.key("Return")
        for source, output in zip(FILES, OUTPUTS):
            with self.subTest(output=output):
                self.assertTrue(os.path.exists(output), sorted(
                    os.path.join(d, f) for d, _, names in os.walk(INPUTS) for f in names))
                self.assertEqual(frames(output), frames(source))


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
