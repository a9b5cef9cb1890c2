"""What a Wayland client asked of the compositor, read from its WAYLAND_DEBUG=client log: its
top-level windows, their titles, parents, sizes and states, and whether they were shown."""
import re

REQUEST = re.compile(r"-> (\w+)@(\d+)\.(\w+)\((.*)\)\s*$")
OBJECT = re.compile(r"(\w+)@(\d+)")


class Toplevel:
    def __init__(self, surface):
        self.surface = surface  # the wl_surface's id
        self.title = None
        self.parent = None
        self.min_size = None
        self.max_size = None
        self.geometry = None  # the xdg_surface's window geometry (x, y, width, height)
        self.shown = False  # a buffer was attached
        self.minimised = False
        self.maximised = False
        self.destroyed = False

    def __repr__(self):
        return (f"Toplevel({self.title!r}, shown={self.shown}, destroyed={self.destroyed}, "
                f"geometry={self.geometry})")


def _numbers(args):
    return tuple(int(n) for n in re.findall(r"-?\d+", args))


def read(path):
    """The client's top-level windows in the order it made them."""
    toplevels = []
    live = {}  # xdg_toplevel id -> Toplevel; ids come back once destroyed
    xdg_surfaces = {}  # xdg_surface id -> wl_surface id
    by_xdg_surface = {}  # xdg_surface id -> Toplevel
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            match = REQUEST.search(line)
            if not match:
                continue
            kind, ident, request, args = match.groups()
            ident = int(ident)
            objects = OBJECT.findall(args)
            if kind == "xdg_wm_base" and request == "get_xdg_surface":
                xdg_surfaces[int(objects[0][1])] = int(objects[1][1])
            elif kind == "xdg_surface" and request == "get_toplevel":
                toplevel = Toplevel(xdg_surfaces.get(ident))
                toplevels.append(toplevel)
                live[int(objects[0][1])] = toplevel
                by_xdg_surface[ident] = toplevel
            elif kind == "xdg_surface" and request == "set_window_geometry":
                if ident in by_xdg_surface:
                    by_xdg_surface[ident].geometry = _numbers(args)
            elif kind == "xdg_surface" and request == "destroy":
                by_xdg_surface.pop(ident, None)
            elif kind == "xdg_toplevel" and ident in live:
                toplevel = live[ident]
                if request == "set_title":
                    toplevel.title = args.strip()[1:-1]
                elif request == "set_parent":
                    parent = objects and live.get(int(objects[0][1]))
                    toplevel.parent = parent or None
                elif request == "set_min_size":
                    toplevel.min_size = _numbers(args)
                elif request == "set_max_size":
                    toplevel.max_size = _numbers(args)
                elif request == "set_minimized":
                    toplevel.minimised = True
                elif request == "set_maximized":
                    toplevel.maximised = True
                elif request == "destroy":
                    toplevel.destroyed = True
                    del live[ident]
            elif kind == "wl_surface" and request == "attach" and objects:
                for toplevel in live.values():
                    if toplevel.surface == ident:
                        toplevel.shown = True
    return toplevels


def has_toplevel(path):
    with open(path, encoding="utf-8", errors="replace") as log:
        return any("get_toplevel" in line for line in log)


def other_lines(path):
    """What the client wrote besides the protocol trace."""
    with open(path, encoding="utf-8", errors="replace") as log:
        return [line for line in log if line.strip() and not re.match(r"\s*\[\s*\d+\.\d+\]", line)]
