"""A desktop of the test's own for the window tests: an X server, optionally a Wayland
compositor or an X compositing manager in it, screenshots of it read as pixels, pointer and
keys through xdotool, and the converter started in a sandbox. Every process it starts dies with
the test, however the test ends."""
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SCREEN = (1024, 768)
SKIPPED = 77

_children = []


def skip(reason):
    print(f"SKIP: {reason}", flush=True)
    sys.exit(SKIPPED)


def _die_with_parent():
    # The test may be killed outright (a timeout): what it started must not outlive it.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    os.setsid()


def start(argv, env=None, log=None):
    """Starts a process in a group of its own, stopped when the test ends."""
    out = open(log, "ab") if log else subprocess.DEVNULL
    process = subprocess.Popen(argv, env=env, stdout=out, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
    if log:
        out.close()
    _children.append(process)
    return process


def stop(process, wait=5):
    """Ends a process started here and its group: politely, then not."""
    if process.poll() is None:
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                break
            try:
                process.wait(wait)
                break
            except subprocess.TimeoutExpired:
                continue
    if process in _children:
        _children.remove(process)


def stop_all():
    for process in reversed(list(_children)):
        stop(process, wait=2)


# Every wait ends as soon as its condition holds, so a generous limit costs nothing when things
# go well; the tests share two cores with builds and other display tests, where a program's first
# window can take many times its usual second.
PATIENCE = 3


def wait_for(condition, timeout, step=0.1):
    """condition() once it is true, else None after PATIENCE × `timeout` seconds."""
    end = time.monotonic() + timeout * PATIENCE
    while True:
        value = condition()
        if value or time.monotonic() >= end:
            return value or None
        time.sleep(step)


def need_commands(*names):
    for name in names:
        if not shutil.which(name):
            skip(f"{name} is not installed")


class Desktop:
    """An Xvfb server with a scratch folder; stopped by close()."""

    def __init__(self):
        need_commands("Xvfb", "xdotool", "ffmpeg")
        self.scratch = tempfile.mkdtemp(prefix="kestrova-desktop-")
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
             "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.scratch, "xvfb.log"), "wb"),
            preexec_fn=_die_with_parent)
        _children.append(self.xvfb)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as pipe:
            number = pipe.readline().strip()
        if not number:
            skip("Xvfb did not start")
        self.display = ":" + number.decode()
        self.env = dict(os.environ, DISPLAY=self.display)

    def close(self):
        stop_all()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.scratch, *names)

    def run(self, argv, timeout=10, env=None):
        return subprocess.run(argv, env=env or self.env, capture_output=True, text=True,
                              timeout=timeout)

    def xdotool(self, *args):
        self.run(["xdotool", *map(str, args)], timeout=10)

    def click(self, point, button=1):
        self.xdotool("mousemove", point[0], point[1])
        time.sleep(0.15)  # a compositor hands the pointer to a window with the motion
        self.xdotool("click", button)

    def drag(self, start, end, steps=8, settle=0.3):
        """Presses at `start`, moves to `end` in steps and releases there."""
        self.xdotool("mousemove", start[0], start[1])
        time.sleep(0.15)
        self.xdotool("mousedown", 1)
        time.sleep(settle)
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            self.xdotool("mousemove", x, y)
            time.sleep(0.05)
        time.sleep(settle)
        self.xdotool("mouseup", 1)

    def x11_window(self, title, classname, timeout=120):
        """The id and (x, y, width, height) of the program's one visible X11 window once it is
        the only one (its splash gone), or None."""
        def alone():
            found = self.run(["xdotool", "search", "--onlyvisible", "--classname", classname])
            ids = found.stdout.split()
            if len(ids) != 1:
                return None
            if self.run(["xdotool", "getwindowname", ids[0]]).stdout.strip() != title:
                return None
            return ids[0]
        window = wait_for(alone, timeout)
        if not window:
            return None
        shell = self.run(["xdotool", "getwindowgeometry", "--shell", window]).stdout
        values = dict(line.split("=", 1) for line in shell.split())
        return window, tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def park_pointer(self):
        """Moves the pointer to the bottom right corner, out of every picture but one pixel."""
        self.xdotool("mousemove", SCREEN[0] - 1, SCREEN[1] - 1)
        time.sleep(0.2)

    def screenshot(self):
        raw = subprocess.run(
            ["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0",
             "-video_size", f"{SCREEN[0]}x{SCREEN[1]}", "-i", self.display, "-frames:v", "1",
             "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
            capture_output=True, check=True, timeout=20).stdout
        return Picture(raw, *SCREEN)

    def settled_screenshot(self, timeout=5):
        """A screenshot once two taken in a row agree (animations over)."""
        last = self.screenshot()
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            time.sleep(0.25)
            shot = self.screenshot()
            if shot.raw == last.raw:
                return shot
            last = shot
        return last


class Picture:
    """A screenshot: rgb24 rows."""

    def __init__(self, raw, width, height):
        self.raw, self.width, self.height = raw, width, height

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.raw[i:i + 3])

    def bounds(self, background, ignore=()):
        """(left, top, right, bottom), inclusive, of the pixels of another colour than
        `background`, or None; pixels in the `ignore` rectangles (left, top, right, bottom)
        are passed over."""
        left = top = right = bottom = None
        row_bytes = self.width * 3
        plain = bytes(background) * self.width
        for y in range(self.height):
            row = self.raw[y * row_bytes:(y + 1) * row_bytes]
            if row == plain:
                continue
            for x in range(self.width):
                if tuple(row[x * 3:x * 3 + 3]) == background:
                    continue
                if any(l <= x <= r and t <= y <= b for l, t, r, b in ignore):
                    continue
                left = x if left is None else min(left, x)
                right = x if right is None else max(right, x)
                top = y if top is None else top
                bottom = y
        return None if left is None else (left, top, right, bottom)

    def save(self, path):
        subprocess.run(
            ["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24",
             "-video_size", f"{self.width}x{self.height}", "-i", "-", path],
            input=self.raw, check=True, timeout=20)


def blend_of(pixel, a, b):
    """Whether `pixel` lies strictly between colours a and b, as an antialiased edge does."""
    return pixel != a and pixel != b and all(min(p, q) <= c <= max(p, q)
                                             for c, p, q in zip(pixel, a, b))


class Outline:
    """The skin's outline of the main window, read from the program folder's mask.skn: a union
    of rounded rectangles (the shapes this test knows)."""

    def __init__(self, skin_path, window="Main"):
        self.rects = []
        current = None
        with open(skin_path, encoding="utf-8") as skin:
            for line in skin:
                words = line.split()
                if not words or words[0].startswith("#"):
                    continue
                if words[0] == "window":
                    current = words[1]
                elif current == window and words[:1] == ["shape"]:
                    if words[1] != "roundrect":
                        raise ValueError(f"the test knows rounded rectangles only: {line}")
                    self.rects.append(tuple(float(w) for w in words[2:7]))
        if not self.rects:
            raise ValueError(f"no outline for {window} in {skin_path}")
        # Its bounds in the window: the pixels it reaches.
        self.left = int(min(x for x, y, w, h, r in self.rects))
        self.top = int(min(y for x, y, w, h, r in self.rects))
        self.right = int(max(x + w for x, y, w, h, r in self.rects))
        self.bottom = int(max(y + h for x, y, w, h, r in self.rects))

    @staticmethod
    def _distance(rect, px, py):
        """Signed distance from the pixel's centre to the rounded rectangle's edge (< 0
        inside)."""
        x, y, w, h, r = rect
        cx, cy = px + 0.5, py + 0.5
        qx = abs(cx - (x + w / 2)) - (w / 2 - r)
        qy = abs(cy - (y + h / 2)) - (h / 2 - r)
        outside = (max(qx, 0) ** 2 + max(qy, 0) ** 2) ** 0.5
        return outside + min(max(qx, qy), 0) - r

    def distance(self, px, py):
        return min(self._distance(rect, px, py) for rect in self.rects)

    def pixels(self, width, height, near=1.5):
        """The window's pixels as (inside, edge, outside) lists of (x, y): edge ones lie
        within `near` pixels of the outline, where edges blend."""
        inside, edge, outside = [], [], []
        for y in range(height):
            for x in range(width):
                d = self.distance(x, y)
                (inside if d < -near else outside if d > near else edge).append((x, y))
        return inside, edge, outside


def write_tone(path, seconds=1):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    f"sine=frequency=440:duration={seconds}", "-ac", "2", "-ar", "44100", path],
                   check=True, timeout=30)


def wait_for_mp3(path, seconds, timeout=120):
    """The MP3's duration once it is `seconds` long (a conversion writes it as it goes), or
    what it had when the time was up."""
    done = wait_for(lambda: os.path.exists(path) and (duration_of(path) or 0) > seconds - 0.05,
                  timeout, step=0.3)
    return duration_of(path) if done or os.path.exists(path) else None


def duration_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "csv=p=0", path], capture_output=True, text=True, timeout=30)
    try:
        return float(out.stdout.strip())
    except ValueError:
        return None


def converter_env(base, sandbox, platform):
    """The environment the converter runs in: its settings store and runtime folder in
    `sandbox`, Qt's platform as asked."""
    runtime = os.path.join(sandbox, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    os.chmod(runtime, 0o700)
    env = dict(base)
    env.update({
        "QT_QPA_PLATFORM": platform,
        "QT_QUICK_BACKEND": "software",
        "KESTROVA_REGISTRY": os.path.join(sandbox, "registry.db"),
        "XDG_RUNTIME_DIR": runtime,
        "XDG_CONFIG_HOME": os.path.join(sandbox, "config"),
        "XDG_DATA_HOME": os.path.join(sandbox, "data"),
        "HOME": sandbox,
    })
    return env


X11_HINT_LINE = re.compile(r"program specified (minimum|maximum) size: (\d+) by (\d+)")
