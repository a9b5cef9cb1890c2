"""The converter as a screen reader meets it: its accessibility tree over AT-SPI, the focus
events it sends, and keys typed at it. Used by the tests beside it.

The converter answers when it gets to it: on a busy machine a key may take seconds to arrive,
and an object listed a moment ago (the splash screen, say) may be gone when it is read. So
nothing here waits a fixed time: the callers wait for the state they check, with a generous
deadline, and a reading that meets a vanished object starts again from the application's root."""
import os
import subprocess
import sys
import time
import unittest

import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

# pyatspi still calls the older names of the interfaces it wraps.
warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")

# How long the converter may take to get to a state it is waiting for: far more than it needs on
# an idle machine, so that only a converter that never gets there fails.
DEADLINE = 60

# A call waits for the converter as long as a state may take: the default of 800 ms fails calls
# made while a loaded machine keeps its event loop from answering.
Atspi.set_timeout(DEADLINE * 1000, DEADLINE * 1000)

INTERESTING = {
    pyatspi.STATE_FOCUSABLE: "focusable",
    pyatspi.STATE_FOCUSED: "focused",
    pyatspi.STATE_SHOWING: "showing",
    pyatspi.STATE_SELECTED: "selected",
    pyatspi.STATE_CHECKED: "checked",
    pyatspi.STATE_SENSITIVE: "enabled",
}


class Vanished(Exception):
    """An object went away between being listed and being read."""


def vanished(error):
    """Whether `error` says that the object read is no longer there (and nothing worse)."""
    if isinstance(error, Vanished):
        return True
    if not isinstance(error, GLib.Error) or error.domain != "atspi_error":
        return False
    # What Qt answers for an object it has deleted: an unknown path, or, for a property of one
    # whose path it still knows, an interface the object no longer has.
    return "No such object path" in error.message or "was not found in object" in error.message


class Node:
    """One node of the tree as read at one moment."""

    def __init__(self, accessible, depth):
        self.accessible = accessible
        self.depth = depth
        self.role = accessible.getRoleName()
        self.name = accessible.name or ""
        self.description = accessible.description or ""
        try:
            self.value = accessible.queryValue().currentValue
        except NotImplementedError:
            self.value = None
        try:
            extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            self.extents = (extents.x, extents.y, extents.width, extents.height)
        except NotImplementedError:
            self.extents = None
        # Read last: the state set of an object that went away meanwhile says so ("defunct")
        # instead of raising, and the cached name and description would pass for real ones.
        states = accessible.getState()
        if states.contains(pyatspi.STATE_DEFUNCT):
            raise Vanished(f"{self.role} [{self.name}] went away while it was read")
        self.states = {text for state, text in INTERESTING.items() if states.contains(state)}

    @property
    def showing(self):
        return "showing" in self.states

    @property
    def enabled(self):
        # Qt Quick reports every control enabled; the movie says "Unavailable" instead.
        return "enabled" in self.states and self.description != "Unavailable"

    @property
    def focusable(self):
        return "focusable" in self.states

    def same_control(self, other):
        return other is not None and (self.role, self.name) == (other.role, other.name)

    def __repr__(self):
        value = "" if self.value is None else f" = {self.value:g}"
        return f"{self.role} [{self.name}] {{{','.join(sorted(self.states))}}}{value}"


def walk(accessible, depth=0):
    """Every node under `accessible`, itself first, in the tree's order."""
    nodes = [Node(accessible, depth)]
    count = accessible.childCount
    if count < 0:
        raise Vanished(f"{nodes[0]!r} went away before its children were listed")
    for index in range(count):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            nodes.extend(walk(child, depth + 1))
    return nodes


def render(nodes):
    return "\n".join("  " * node.depth + repr(node) for node in nodes)


def shape(nodes):
    """What a reader would tell of `nodes`, for comparing two readings."""
    return [(node.depth, repr(node), node.description) for node in nodes]


def pump(seconds):
    """Lets the events of `seconds` arrive."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while True:
        while context.pending():
            context.iteration(False)
        if time.monotonic() >= end:
            return
        time.sleep(0.01)


def reread(read, seconds=DEADLINE):
    """`read()`, started again while what it reads vanishes under it, up to `seconds`. The events
    that came meanwhile are let in first: they bring libatspi's copy of the tree up to date."""
    end = time.monotonic() + seconds
    while True:
        try:
            return read()
        except (GLib.Error, Vanished) as error:
            if not vanished(error) or time.monotonic() >= end:
                raise
            print(f"reading again: {error}", file=sys.stderr, flush=True)
            pump(0.1)


class Reader:
    """Finds the application on the accessibility bus and hears its focus events."""

    def __init__(self, application, timeout=DEADLINE):
        self.focus_events = []
        end = time.monotonic() + timeout
        self.app = None
        while self.app is None and time.monotonic() < end:
            desktop = pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                child = desktop.getChildAtIndex(index)
                if child is not None and child.name == application:
                    self.app = child
            if self.app is None:
                time.sleep(0.2)
        if self.app is None:
            raise RuntimeError(f"{application} never appeared on the accessibility bus")
        pyatspi.Registry.registerEventListener(self._heard, "object:state-changed:focused")

    def _heard(self, event):
        if event.detail1 != 1:
            return
        try:
            self.focus_events.append(Node(event.source, 0))
        except (GLib.Error, Vanished) as error:
            # Focus on something already gone: what took the focus next sends its own event.
            if not vanished(error):
                raise
            print(f"focus event of a vanished object: {error}", file=sys.stderr, flush=True)

    def tree(self):
        """One whole reading of the tree, from the application's root."""
        return reread(lambda: walk(self.app))

    def settled(self, seconds=DEADLINE):
        """A reading of the tree that the next one repeats: nothing was changing under it."""
        end = time.monotonic() + seconds
        last = self.tree()
        while True:
            pump(0.1)
            nodes = self.tree()
            if shape(nodes) == shape(last):
                return nodes
            if time.monotonic() >= end:
                raise AssertionError(f"the tree kept changing for {seconds} s:\n{render(nodes)}")
            last = nodes

    def until(self, condition, seconds=DEADLINE):
        """Asks `condition()` (read again when what it reads vanishes), letting events in between,
        until it answers something true or `seconds` pass; answers its last answer."""
        end = time.monotonic() + seconds
        while True:
            answer = reread(condition)
            if answer or time.monotonic() >= end:
                return answer
            pump(0.1)

    def wait_for(self, predicate, seconds=DEADLINE):
        """The first reading of the tree in which a node satisfies `predicate`, waiting up to
        `seconds`; None when none did."""

        def reading():
            nodes = self.tree()
            return nodes if any(predicate(node) for node in nodes) else None

        return self.until(reading, seconds)

    def key(self, keys):
        """Types `keys` (xdotool names) at the focused window. The focus events heard from here
        on gather in `focus_events`; the caller waits for what the keys should bring about."""
        pump(0.05)
        self.focus_events.clear()
        subprocess.run(["xdotool", "key", "--delay", "40", *keys.split()], check=True,
                       env=dict(os.environ))
        pump(0.05)

    def move_focus(self, keys, seconds=DEADLINE):
        """Types `keys`, which move the focus; answers the focus events heard once the last of
        them names the control that the tree shows focused (all that the keys did has arrived
        then: the converter sends its events before it answers the reading), or those heard
        by the deadline."""
        self.key(keys)

        def arrived():
            if not self.focus_events:
                return False
            return self.focus_events[-1].same_control(self.focused())

        self.until(arrived, seconds)
        return list(self.focus_events)

    def focused(self):
        """The innermost focused node, or None."""
        found = [node for node in self.tree() if "focused" in node.states]
        return found[-1] if found else None

    def find(self, node):
        """`node` read again: the node of the same role and name in a new reading of the tree,
        or None when there is none."""
        return next((found for found in self.tree() if node.same_control(found)), None)

    def enclosing(self, node, roles):
        """The nearest node above `node` whose role is one of `roles`, or None. When `node` has
        gone meanwhile, the control of its role and name is found again from the root."""
        start = [node]

        def read():
            if start[0] is None:
                return None
            try:
                for above in ancestors(start[0].accessible):
                    if above.getRoleName() in roles:
                        return Node(above, 0)
                return None
            except (GLib.Error, Vanished) as error:
                if vanished(error):
                    start[0] = self.find(node)
                raise

        return reread(read)


def ancestors(accessible):
    """The accessibles above `accessible`, nearest first."""
    found = []
    parent = accessible.parent
    while parent is not None and len(found) < 50:
        found.append(parent)
        parent = parent.parent
    return found


def start_converter(files, scratch):
    """Starts the converter on the files named, with a settings store of its own in `scratch`;
    answers the process and a Reader of it once its window has the keyboard, lists the files
    and has stopped changing."""
    env = dict(os.environ)
    env.update({
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_QPA_PLATFORM": "xcb",
        "QT_QUICK_BACKEND": "software",
        "KESTROVA_REGISTRY": os.path.join(scratch, "registry.db"),
        "XDG_RUNTIME_DIR": os.path.join(scratch, "runtime"),
        "HOME": scratch,
    })
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    with open(os.path.join(scratch, "arvelle.log"), "wb") as log:
        converter = subprocess.Popen([os.environ["ARVELLE"], *files], env=env, stdout=log,
                                     stderr=subprocess.STDOUT)
    reader = Reader("arvelle")
    # The window takes the keyboard once it shows (no window manager gives it focus here).
    if reader.wait_for(lambda n: n.role == "page tab list" and n.showing) is None:
        raise RuntimeError("the converter's window never showed its tabs")
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                    "Kestrova Converter", "windowfocus", "--sync"], check=True)
    names = {os.path.basename(path) for path in files}
    if not reader.until(lambda: names <= {n.name for n in reader.tree() if n.role == "list item"}):
        raise RuntimeError(f"the converter never listed the files given to it\n"
                           f"{render(reader.tree())}")
    reader.settled()
    return converter, reader


class ConverterCase(unittest.TestCase):
    """What a test that types at the converter does again and again. The module sets `reader`
    once the converter is started."""

    reader = None
    maxDiff = None

    def tree_text(self):
        return render(self.reader.tree())

    def node_named(self, name, nodes=None):
        matches = [n for n in (nodes or self.reader.tree()) if n.name == name]
        return matches[0] if matches else None

    def assertComesTo(self, read, expected, message=None):
        """Asserts that `read()` answers `expected` once the converter has got there."""
        answers = []
        self.reader.until(lambda: answers.append(read()) or answers[-1] == expected)
        self.assertEqual(answers[-1], expected, message)

    def focus_on(self, name, key="Tab", limit=40):
        """Presses `key` until the control called `name` has the focus."""
        focused = self.reader.focused()
        for _ in range(limit):
            if focused is not None and focused.name == name:
                return
            events = self.reader.move_focus(key)
            focused = events[-1] if events else self.reader.focused()
        self.fail(f"{key} never reached {name!r}\n{self.tree_text()}")

    def show_page(self, page, key="space"):
        """Shows `page` from the keyboard: its tab, then `key` on it."""
        self.focus_on(page)
        self.reader.key(key)
        self.assertComesTo(lambda: [n.name for n in self.reader.tree()
                                    if n.role == "page tab" and "selected" in n.states],
                           [page], f"{key} on the tab shows its page")
