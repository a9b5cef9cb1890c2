"""The converter as a screen reader meets it: its accessibility tree over AT-SPI, the focus
events it sends, and keys typed at it. Used by tree_test.py."""
import os
import subprocess
import time

import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

# pyatspi still calls the older names of the interfaces it wraps.
warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")

INTERESTING = {
    pyatspi.STATE_FOCUSABLE: "focusable",
    pyatspi.STATE_FOCUSED: "focused",
    pyatspi.STATE_SHOWING: "showing",
    pyatspi.STATE_SELECTED: "selected",
    pyatspi.STATE_CHECKED: "checked",
    pyatspi.STATE_SENSITIVE: "enabled",
}


class Node:
    """One node of the tree as read at one moment."""

    def __init__(self, accessible, depth):
        self.accessible = accessible
        self.depth = depth
        self.role = accessible.getRoleName()
        self.name = accessible.name or ""
        self.description = accessible.description or ""
        states = accessible.getState()
        self.states = {text for state, text in INTERESTING.items() if states.contains(state)}
        try:
            self.value = accessible.queryValue().currentValue
        except NotImplementedError:
            self.value = None
        try:
            extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            self.extents = (extents.x, extents.y, extents.width, extents.height)
        except NotImplementedError:
            self.extents = None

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

    def __repr__(self):
        value = "" if self.value is None else f" = {self.value:g}"
        return f"{self.role} [{self.name}] {{{','.join(sorted(self.states))}}}{value}"


def walk(accessible, depth=0):
    """Every node under `accessible`, itself first, in the tree's order."""
    nodes = [Node(accessible, depth)]
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            nodes.extend(walk(child, depth + 1))
    return nodes


def render(nodes):
    return "\n".join("  " * node.depth + repr(node) for node in nodes)


class Reader:
    """Finds the application on the accessibility bus and hears its focus events."""

    def __init__(self, application, timeout=30):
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
        if event.detail1 == 1:
            self.focus_events.append(Node(event.source, 0))

    def pump(self, seconds):
        """Lets the events of `seconds` arrive."""
        end = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while time.monotonic() < end:
            while context.pending():
                context.iteration(False)
            time.sleep(0.01)

    def tree(self):
        return walk(self.app)

    def wait_for(self, predicate, seconds=20):
        """The first reading of the tree in which a node satisfies `predicate`, waiting up to
        `seconds`; None when none did."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            nodes = self.tree()
            if any(predicate(node) for node in nodes):
                return nodes
            self.pump(0.1)
        return None

    def key(self, keys, settle=0.6):
        """Types `keys` (xdotool names) at the focused window; answers the focus events heard."""
        self.pump(0.05)
        self.focus_events.clear()
        subprocess.run(["xdotool", "key", "--delay", "40", *keys.split()], check=True,
                       env=dict(os.environ))
        self.pump(settle)
        return list(self.focus_events)

    def focused(self):
        """The innermost focused node, or None."""
        found = [node for node in self.tree() if "focused" in node.states]
        return found[-1] if found else None


def ancestors(accessible):
    """The nodes above `accessible`, nearest first."""
    found = []
    parent = accessible.parent
    while parent is not None and len(found) < 50:
        found.append(parent)
        parent = parent.parent
    return found
