#!/usr/bin/python3
"""The graphics stage as a picture on the terminal, with no display: coloured
symbols read back from a VT emulator, sixel and kitty images decoded and
compared with the framebuffer, the terminal's answers that choose the
picture, and every way out leaving the alternate screen.

Usage: picture_test.py LSQFIT EXPECTED_PICTURE [--shard I/N] [unittest options]
With --shard I/N only every Nth test of those named, from the Ith (0-based),
in their order: so that the shards of one group run side by side.
"""

import base64
import fcntl
import math
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pyte  # noqa: E402
import terminal_test  # noqa: E402
from terminal_test import PtyScreen, fresh_pty_mode  # noqa: E402

LSQFIT = ""
EXPECTED_PICTURE = ""
PALETTE = {0x000000: 0, 0x55FF55: 10, 0xFF5555: 12, 0xFFFF55: 14}
ENTER, LEAVE = b"\x1b[?1049h", b"\x1b[?1049l"
SIXEL = re.compile(rb"\x1bP[0-9;]*q(.*?)\x1b\\", re.S)
KITTY_START = re.compile(rb"\x1b_Ga=T,([^;]*?)\x1b\\")
KITTY_CHUNK = re.compile(rb"\x1b_Gm=[01];([A-Za-z0-9+/=]*)\x1b\\")


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    w, h = int(m.group(1)), int(m.group(2))
    body = data[m.end():]
    return w, h, [[(body[3 * (y * w + x)] << 16) | (body[3 * (y * w + x) + 1] << 8) | body[3 * (y * w + x) + 2]
                   for x in range(w)] for y in range(h)]


def nearest_index(rgb):
    """The framebuffer colour an image pixel stands for (sixel keeps colours in percent)."""
    r, g, b = rgb >> 16, (rgb >> 8) & 255, rgb & 255

    def distance(p):
        return (r - (p >> 16)) ** 2 + (g - ((p >> 8) & 255)) ** 2 + (b - (p & 255)) ** 2
    best = min(PALETTE, key=distance)
    return PALETTE[best] if distance(best) < 30 ** 2 else None


def samples_centres(fb):
    """Centres of the green circles: the middle of each cluster of green pixels
    (the segment drawn after a circle may cover part of its ring)."""
    clusters = []
    for y, row in enumerate(fb):
        for x, v in enumerate(row):
            if v == 0x55FF55:
                near = [c for c in clusters if any(abs(x - a) <= 2 and abs(y - b) <= 2 for a, b in c)]
                if near:
                    near[0].append((x, y))
                else:
                    clusters.append([(x, y)])
    return [((min(a for a, _ in c) + max(a for a, _ in c)) // 2, (min(b for _, b in c) + max(b for _, b in c)) // 2)
            for c in clusters]


def colour_of(hex_name):
    """pyte's name of a cell colour as 0xRRGGBB; None for the terminal's default."""
    if hex_name == "default":
        return None
    named = {"black": 0x000000, "red": 0xCD0000, "green": 0x00CD00, "brown": 0xCDCD00, "blue": 0x0000EE,
             "magenta": 0xCD00CD, "cyan": 0x00CDCD, "white": 0xE5E5E5}
    if hex_name in named:
        return named[hex_name]
    return int(hex_name, 16)


class Terminal(PtyScreen):
    """The program itself on a pseudo-terminal, its screen kept by pyte."""

    def __init__(self, argv, env=None, size=(80, 25, 0, 0), screen=None):
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "LSQFIT_GRAPHICS")}
        environment.update(TERM="xterm", LC_ALL="C.UTF-8")
        environment.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        environment.update(env or {})
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                columns, rows, width, height = size
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, width, height))
                os.execve(argv[0], argv, environment)
            finally:
                os._exit(127)
        # The screen given answers the program's queries through this
        # terminal; pyte's own answers nothing.
        self.screen = screen(self, size[0], size[1]) if screen else pyte.Screen(size[0], size[1])
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()  # every byte the program wrote
        self.status = None

    def pump(self, seconds):
        """Reads what arrives within the time; returns after the first piece."""
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # the slave side is closed: the program is gone
            return False
        self.raw += data
        self.stream.feed(data)
        return bool(data)

    def program_pid(self):
        return self.pid

    def running(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
        return self.status is None

    def wait_exit(self, seconds=10):
        """The exit status, or minus the number of the signal that ended the run."""
        end = time.monotonic() + seconds
        while self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
                break
            if time.monotonic() > end:
                raise AssertionError("the run did not end; the screen:\n" + self.text())
            self.pump(0.02)
        while self.pump(0.05):
            pass
        return self.status

    def close(self):
        if self.fd < 0:
            return
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        os.close(self.fd)
        self.fd = -1


class AnsweringScreen(pyte.Screen):
    """A VT emulator that answers Primary Device Attributes as a VT102 does."""

    def __init__(self, terminal, columns, rows):
        super().__init__(columns, rows)
        self.terminal = terminal

    def write_process_input(self, data):
        os.write(self.terminal.fd, data.encode())


PIECE_GAP = 0.02  # between the pieces of an answer that arrives in pieces


def pieces(part):
    """An answer's part as the pieces it is written in: bytes are one piece."""
    return [part] if isinstance(part, bytes) else list(part)


class ScriptedScreen(AnsweringScreen):
    """A terminal that answers as scripted: what comes before the device
    attributes (a kitty answer, keys typed meanwhile), and the attributes.
    Either may be a list of pieces, written PIECE_GAP apart; a number among
    them is a pause of that many seconds instead."""

    before, attributes = b"", b"\x1b[?62;4c"

    def report_device_attributes(self, mode=0, **kwargs):
        if mode != 0 or kwargs.get("private"):
            return
        answer = pieces(self.before) + pieces(self.attributes)
        if len(answer) == 1:
            os.write(self.terminal.fd, answer[0])
            return

        def write_in_pieces():
            for i, piece in enumerate(answer):
                if isinstance(piece, float):
                    time.sleep(piece)
                    continue
                if i:
                    time.sleep(PIECE_GAP)
                os.write(self.terminal.fd, piece)
        threading.Thread(target=write_in_pieces, daemon=True).start()


def scripted(before, attributes):
    return type("Scripted", (ScriptedScreen,), {"before": before, "attributes": attributes})


class RawTerminal(Terminal):
    """A terminal that only keeps the bytes and answers the query as scripted:
    images of megabytes are too much for the VT emulator."""

    def __init__(self, argv, before, attributes, delay=0, **kwargs):
        super().__init__(argv, **kwargs)
        self.answer, self.delay, self.asked, self.answered = before + attributes, delay, None, False
        self.raw = bytearray()  # megabytes arrive in pieces of a few kilobytes

    def pump(self, seconds):
        if self.asked is not None and not self.answered:
            seconds = max(0, min(seconds, self.asked + self.delay - time.monotonic()))
        ready, _, _ = select.select([self.fd], [], [], seconds)
        data = b""
        if ready:
            try:
                data = os.read(self.fd, 1 << 20)
            except OSError:
                return False
        self.raw += data
        if self.asked is None and b"\x1b[c" in self.raw:
            self.asked = time.monotonic()
        if self.asked is not None and not self.answered and time.monotonic() >= self.asked + self.delay:
            self.answered = True
            os.write(self.fd, self.answer)
        return bool(data)


class VteTerminal(RawTerminal):
    """A terminal that tells only its text area in pixels (CSI 4 ; h ; w t),
    never its cells, and none in its window size: as xfce4-terminal and
    GNOME Terminal do. Every time it is asked it answers for its cells of
    cell pixels, or after the first time not at all with again=False."""

    def __init__(self, argv, size, cell, again=True, **kwargs):
        self.cell, self.again, self.columns_rows, self.queries = cell, again, size, 0
        super().__init__(argv, b"", b"", size=(size[0], size[1], 0, 0), **kwargs)
        self.answered = True  # the answers are this class's own

    def resize(self, columns, rows, cell=None):
        self.columns_rows, self.cell = (columns, rows), cell or self.cell
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def pump(self, seconds):
        got = super().pump(seconds)
        while self.raw.count(b"\x1b[c") > self.queries:
            self.queries += 1
            if self.queries == 1 or self.again:
                (columns, rows), (w, h) = self.columns_rows, self.cell
                os.write(self.fd, b"\x1b[4;%d;%dt\x1b[?65;1;4c" % (rows * h, columns * w))
        return got


class XtermTerminal(terminal_test.Terminal):
    """A job of the job parent whose terminal answers, each time it is asked,
    the sixel limit it is set to and sixel among its attributes, as xterm and
    foot do with their current window for the limit."""

    def __init__(self, argv, limit, **kwargs):
        self.limit, self.queries = limit, 0
        super().__init__(argv, **kwargs)

    def resize(self, columns, rows, width, height):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, width, height))

    def pump(self, seconds):
        got = super().pump(seconds)
        while self.raw.count(b"\x1b[c") > self.queries:
            self.queries += 1
            os.write(self.fd, b"\x1b[?2;0;%d;%dS\x1b[?62;4c" % self.limit)
        return got


class Case(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        samples, curve = os.path.join(cls.work, "samples.ppm"), os.path.join(cls.work, "curve.ppm")
        subprocess.run([EXPECTED_PICTURE, samples, curve], check=True)
        cls.samples = read_ppm(samples)[2]
        cls.curve = read_ppm(curve)[2]
        cls.user_mode = fresh_pty_mode()

    def start(self, env=None, size=(80, 25, 0, 0), screen=AnsweringScreen, argv=None):
        t = Terminal(argv or [LSQFIT], env=env, size=size, screen=screen)
        self.addCleanup(t.close)
        return t

    def listing(self, t):
        t.wait_for("a15:|")

    def settle(self, t, seconds):
        """Lets time pass with the terminal running: it answers while the test waits."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            t.pump(0.02)

    def assert_left_picture(self, t, what, flushed=False):
        """The alternate screen left, the cursor shown, the user's mode. With
        flushed, a way out that came while the enter sequence was still queued
        may have dropped it with the rest of the output (as the line
        discipline does for Ctrl-C): then the leave sequence must still come."""
        if flushed and ENTER not in t.raw:
            self.assertIn(LEAVE, t.raw, "no leave sequence after " + what)
            self.assertIn(b"\x1b[?25h", t.raw[t.raw.index(LEAVE):], "the cursor is hidden after " + what)
            self.assertEqual(t.mode(), self.user_mode, "terminal mode after " + what)
            return
        self.assertIn(ENTER, t.raw, what)
        after = t.raw[t.raw.rindex(ENTER):]
        self.assertIn(LEAVE, after, "the alternate screen is not left after " + what)
        self.assertIn(b"\x1b[?25h", after[after.index(LEAVE):], "the cursor is hidden after " + what)
        self.assertEqual(t.mode(), self.user_mode, "terminal mode after " + what)

    def wait_for_bytes(self, t, pattern, start=0, seconds=10):
        pattern = getattr(pattern, "pattern", pattern)
        t.wait_until(lambda: re.search(pattern, t.raw[start:], re.S), repr(pattern), seconds)


# 80 x 25 cells of 8 x 16 pixels: at 4:3 the picture is 533 x 400 pixels,
# 66 whole columns of cells and 25 rows, each cell an upper and a lower half.
HALF_COLUMNS, HALF_ROWS = 533 // 8, 25 * 2


class Symbols(Case):
    def halves(self, t):
        """Each half cell's colour: under the glyph the foreground, else the background."""
        out = {}
        for y in range(t.screen.lines):
            for x in range(t.screen.columns):
                c = t.screen.buffer[y][x]
                fg, bg = colour_of(c.fg), colour_of(c.bg)
                if c.reverse:
                    fg, bg = bg, fg
                upper = fg if c.data in ("▀", "█") else bg
                lower = fg if c.data in ("▄", "█") else bg
                # A colour the terminal shows for the framebuffer's, as its index.
                out[(x, 2 * y)], out[(x, 2 * y + 1)] = (None if v is None else nearest_index(v)
                                                        for v in (upper, lower))
        return out

    def regions(self, fb, margin):
        """The colours of the framebuffer under each half cell, the region widened by margin pixels."""
        out = {}
        for hy in range(HALF_ROWS):
            for hx in range(HALF_COLUMNS):
                x0, x1 = hx * 640 / HALF_COLUMNS - margin, (hx + 1) * 640 / HALF_COLUMNS + margin
                y0, y1 = hy * 480 / HALF_ROWS - margin, (hy + 1) * 480 / HALF_ROWS + margin
                out[(hx, hy)] = {PALETTE[fb[y][x]] for y in range(max(0, int(y0)), min(480, int(y1 + 1)))
                                 for x in range(max(0, int(x0)), min(640, int(x1 + 1)))}
        return out

    def check_picture(self, t, fb):
        """Every half shows a colour the framebuffer has under it; the rarest, green, wins."""
        halves = self.halves(t)
        wide, narrow = self.regions(fb, 1), self.regions(fb, -1)
        wrong = [(h, halves[h]) for h in wide
                 if halves[h] not in wide[h] or (10 in narrow[h] and halves[h] != 10)]
        self.assertFalse(wrong, "halves that differ from the framebuffer")
        outside = [h for h, v in halves.items() if v and h not in wide]
        self.assertFalse(outside, "colour outside the picture")
        return halves

    def test_plot_in_symbols(self):
        t = self.start()
        self.listing(t)
        t.send(b" ")
        t.wait_until(lambda: ENTER in t.raw and sum(1 for v in self.halves(t).values() if v) > 100, "the picture")
        self.settle(t, 0.3)
        halves = self.check_picture(t, self.samples)
        centres = samples_centres(self.samples)
        self.assertEqual(len(centres), 11)
        for (x, y) in centres:
            near = {((x + dx) * HALF_COLUMNS // 640, (y + dy) * HALF_ROWS // 480) for dx in (-1, 1) for dy in (-1, 1)}
            self.assertIn(10, {halves[h] for h in near}, "sample at %d,%d" % (x, y))
        self.assertFalse([h for h, v in halves.items() if v == 12], "red before the curve key")
        t.send(b" ")
        wide, narrow = self.regions(self.curve, 1), self.regions(self.curve, -1)
        red_only = [h for h in wide if 12 in narrow[h] and wide[h] <= {0, 12}]
        self.assertGreater(len(red_only), 5)
        t.wait_until(lambda: all(self.halves(t)[h] == 12 for h in red_only), "the red curve")
        self.check_picture(t, self.curve)
        t.send(b" ")
        t.wait_for("Среднеквадратичное")
        self.assertRegex(t.row(0), r"^0 : 1\.000 ->")
        t.send(b" ")
        self.assertEqual(t.wait_exit(), 0)
        self.assert_left_picture(t, "the normal end")

    def test_resize_draws_again(self):
        t = self.start()
        self.listing(t)
        t.send(b" ")
        t.wait_until(lambda: ENTER in t.raw, "the picture")
        self.settle(t, 0.3)
        before = len(t.raw)
        fcntl.ioctl(t.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 120, 0, 0))
        os.kill(t.pid, signal.SIGWINCH)
        self.wait_for_bytes(t, rb"\x1b\[2J.*\x1b\[H.{2000,}", start=before)

    def test_ways_out(self):
        ways = [("Ctrl-C", lambda t: t.send(b"\x03"), 255)] + \
            [(s.name, lambda t, s=s: os.kill(t.pid, s), -s) for s in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)]
        for name, act, status in ways:
            for wait in (2, 3):
                with self.subTest(way=name, wait=wait):
                    t = self.start()
                    self.listing(t)
                    for _ in range(wait - 1):
                        t.send(b" ")
                        self.settle(t, 0.3)
                    t.wait_until(lambda: ENTER in t.raw, "the picture")
                    act(t)
                    self.assertEqual(t.wait_exit(), status)
                    self.assert_left_picture(t, "%s at wait %d" % (name, wait))
                    if name == "Ctrl-C":
                        self.assertIn(b"^C", t.raw[t.raw.rindex(LEAVE):], "^C on the text screen")

    def test_run_time_error_stop(self):
        # An access fault while the picture is up: the stop's line is on the
        # text screen, after the alternate screen is left.
        inject = os.path.join(os.path.dirname(LSQFIT), "tests", "libinject.so")
        env = {"LD_PRELOAD": inject, "LSQFIT_INJECT": "segv-in-picture",
               "ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0"}
        t = self.start(env=env)
        self.listing(t)
        t.send(b" ")
        self.assertEqual(t.wait_exit(), 216)
        self.assert_left_picture(t, "the run-time error stop")
        self.assertRegex(bytes(t.raw[t.raw.rindex(LEAVE):]), rb"Runtime error 216 at [0-9A-F]{4}:[0-9A-F]{4}\.")

    def test_suspend_and_resume(self):
        t = self.start(argv=["/bin/bash", "--norc", "--noprofile", "-i"])
        t.send(b"PS1='$ '; stty sane; unset HISTFILE; clear\r")
        t.wait_for("$")
        self.settle(t, 0.1)
        shell_mode = t.mode()
        t.send(LSQFIT.encode() + b"\r")
        t.wait_for("a15:|")
        t.send(b" ")
        t.wait_until(lambda: ENTER in t.raw, "the picture")
        self.settle(t, 0.3)
        t.send(b"\x1a")
        t.wait_for("Stopped")
        stopped = t.raw.rindex(b"Stopped")
        self.assertIn(LEAVE, t.raw[t.raw.rindex(ENTER):stopped], "suspended on the alternate screen")
        self.assertEqual(t.mode(), shell_mode)
        t.send(b"fg\r")
        self.wait_for_bytes(t, rb"\x1b\[\?1049h.*\x1b\[H.{2000,}", start=stopped)
        for _ in range(3):
            t.send(b" ")
            self.settle(t, 0.3)
        t.wait_for("Среднеквадратичное")
        self.settle(t, 0.2)
        t.send(b"echo status=$?\r")
        t.wait_for("status=0")
        self.assertEqual(t.mode(), shell_mode)


def peak_memory_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:")) / 1024


def decode_sixel(data, work):
    path = os.path.join(work, "picture.six")
    with open(path, "wb") as f:
        f.write(data)
    # ImageMagick keeps the sixel palette only through a PNG.
    subprocess.run(["convert", "sixel:" + path, "png:" + path + ".png"], check=True)
    ppm = subprocess.run(["convert", path + ".png", "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    with open(path + ".ppm", "wb") as f:
        f.write(ppm)
    return read_ppm(path + ".ppm")


def decode_png(data):
    """An indexed PNG's pixels in its palette's colours, read with zlib alone."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:8]
    at, chunks = 8, []
    while at < len(data):
        (length,), kind = struct.unpack(">I", data[at:at + 4]), data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        assert struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0] == zlib.crc32(kind + body), kind
        chunks.append((kind, body))
        at += 12 + length
    header = dict(chunks)[b"IHDR"]
    w, h, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", header)
    assert colour_type == 3 and interlace == 0 and depth in (1, 2, 4, 8), header
    plte = dict(chunks)[b"PLTE"]
    palette = [(plte[3 * i] << 16) | (plte[3 * i + 1] << 8) | plte[3 * i + 2] for i in range(len(plte) // 3)]
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = (w * depth + 7) // 8
    assert len(raw) == h * (stride + 1), (len(raw), w, h)
    rows, previous = [], bytes(stride)
    for y in range(h):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):  # the five filters; a palette image may use any
            a, b = (line[i - 1] if i else 0), previous[i]
            c = previous[i - 1] if i else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            else:
                assert kind == 0, kind
        previous = bytes(line)
        per = 8 // depth
        indices = [(line[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1) for x in range(w)]
        rows.append([palette[i] for i in indices])
    return w, h, rows


def decode_kitty(data):
    start = KITTY_START.search(data)
    keys = dict(item.split(b"=") for item in start.group(1).split(b","))
    payload = b""
    for m in KITTY_CHUNK.finditer(data, start.end()):
        payload += m.group(1)
        if m.group(0).startswith(b"\x1b_Gm=0"):
            break
    assert keys[b"f"] == b"100", keys  # PNG
    return decode_png(base64.b64decode(payload))


def decode_iterm(data, begin, end, work):
    """The inline image's base64 file, read by ImageMagick."""
    first = data.index(begin)
    payload = data[data.index(b":", first) + 1:data.index(end, first)]
    path = os.path.join(work, "picture.tiff")
    with open(path, "wb") as f:
        f.write(base64.b64decode(payload))
    ppm = subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "ppm:-"], check=True,
                         capture_output=True).stdout
    with open(path + ".ppm", "wb") as f:
        f.write(ppm)
    return read_ppm(path + ".ppm")


class Pixels(Case):
    """Sixel and kitty images, decoded and compared with the framebuffer."""

    # What each protocol's image begins and ends with.
    MARKS = {"sixel": (b"\x1bP", b"\x1b\\"), "kitty": (b"\x1b_Ga=T", b"\x1b_Gm=0\x1b\\"),
             "iterm": (b"\x1b]1337;File=", b"\a")}

    # The largest sixel image a terminal takes, as xterm answers XTSMGRAPHICS.
    SIXEL_LIMIT = b"\x1b[?2;0;2048;2048S"

    def picture(self, protocol, size, answers=b"", argv=None, measure=None, env=None):
        """The curve's image decoded; answers come before the device
        attributes; measure(t, image bytes) is called before the last keys."""
        before = b"\x1b_Gi=31;OK\x1b\\" if protocol == "kitty" else b""
        attributes = b"\x1b[?62;4c" if protocol == "sixel" else b"\x1b[?62c"
        # iTerm2 is told by the environment alone: here by the variable.
        env = dict(env or {}, **({"LSQFIT_GRAPHICS": "iterm"} if protocol == "iterm" else {})) or None
        t = RawTerminal(argv or [LSQFIT], before + answers, attributes, size=size, env=env)
        self.addCleanup(t.close)
        self.wait_for_bytes(t, rb"a15:\|")
        t.send(b" ")
        begin, end = self.MARKS[protocol]

        def whole_image(start):
            first = t.raw.find(begin, start)
            return first >= 0 and t.raw.find(end, first) >= 0

        t.wait_until(lambda: whole_image(0), "the image after the samples")
        start = len(t.raw)
        t.send(b" ")
        t.wait_until(lambda: whole_image(start), "the image after the curve")
        self.settle(t, 0.3)
        data = bytes(t.raw[start:])
        if measure:
            first = data.index(begin)
            measure(t, data[first:data.index(end, first) + len(end)])
        t.send(b"  ")
        self.assertEqual(t.wait_exit(), 0)
        self.assert_left_picture(t, "the normal end")
        if protocol == "sixel":
            return decode_sixel(SIXEL.search(data).group(0), self.work)
        if protocol == "iterm":
            return decode_iterm(data, begin, end, self.work)
        return decode_kitty(data)

    def check_scaled(self, image, width, height):
        """Enlarged: each pixel the framebuffer's nearest (at 1280 x 960, twice
        the framebuffer pixel for pixel)."""
        w, h, pixels = image
        self.assertGreaterEqual((w, h), (width, height))
        wrong = [(x, y) for y in range(height) for x in range(width)
                 if nearest_index(pixels[y][x]) != PALETTE[self.curve[y * 480 // height][x * 640 // width]]]
        self.assertFalse(wrong[:20], "%d pixels differ from the framebuffer" % len(wrong))

    def check_classes(self, image, width, height, bands=1):
        """Scaled by no whole number: each pixel has a colour of the framebuffer
        under it, and every sample shows green."""
        w, h, pixels = image
        height = min(height, h - h % bands)  # a sixel image is whole bands of six pixels
        self.assertGreaterEqual(w, width)
        self.assertGreaterEqual(h, height)
        wrong = []
        for y in range(height):
            for x in range(width):
                sx, sy = x * 640 / width, y * 480 / height
                near = {PALETTE[self.curve[b][a]] for b in range(max(0, int(sy) - 1), min(480, int(sy) + 2))
                        for a in range(max(0, int(sx) - 1), min(640, int(sx) + 2))}
                if nearest_index(pixels[y][x]) not in near:
                    wrong.append((x, y, hex(pixels[y][x])))
        self.assertFalse(wrong[:20], "%d pixels of a colour the framebuffer lacks there" % len(wrong))
        for (x, y) in samples_centres(self.samples):
            px, py = x * width // 640, y * height // 480
            self.assertIn(10, {nearest_index(pixels[b][a]) for b in range(py - 2, py + 3) for a in range(px - 2, px + 3)},
                          "sample at %d,%d" % (x, y))

    def test_resize_on_a_terminal_that_tells_only_its_text_area(self):
        # 80 x 25 cells of 9 x 18 pixels, resized to 100 x 30: the picture
        # is as large as 4:3 allows above the last row in cells of the size
        # the terminal says when asked again, or, silent, of the size they
        # had; never the first text area shared out among the new cells.
        for name, again, cell in (("asked again", True, None), ("silent after the start", False, None),
                                  ("a larger font, asked again", True, (10, 20))):
            with self.subTest(terminal=name):
                t = VteTerminal([LSQFIT], (80, 25), (9, 18), again=again)
                self.addCleanup(t.close)
                self.wait_for_bytes(t, rb"a15:\|")
                t.send(b"  ")
                t.wait_until(lambda: t.raw.count(b"\x1b\\") >= 2, "the curve")
                self.settle(t, 0.3)
                start = len(t.raw)
                t.resize(100, 30, cell)
                t.wait_until(lambda: SIXEL.search(t.raw, start), "the picture drawn again")
                self.settle(t, 0.3)
                image = decode_sixel(SIXEL.search(t.raw, start).group(0), self.work)
                w, h = cell or (9, 18)
                width, height = 100 * w, 29 * h
                if width * 3 > height * 4:
                    width = height * 4 // 3
                else:
                    height = width * 3 // 4
                self.assertEqual(image[:2], (-(-width // w) * w, height - height % 6))
                self.check_classes(image, width, height, bands=6)
                t.send(b"  ")
                self.assertEqual(t.wait_exit(), 0)
                t.close()

    def test_kitty_image_sent_once(self):
        # 160 x 61 cells of 8 x 16: the curve's image is 1280 x 960. Drawn
        # again at the same layout, kitty places the image it holds; at
        # another it gets the image anew.
        KITTY_PLACE = b"\x1b_Ga=p,i=7031"
        t = RawTerminal([LSQFIT], b"\x1b_Gi=31;OK\x1b\\", b"\x1b[?62c", size=(160, 61, 1280, 976))
        self.addCleanup(t.close)
        self.wait_for_bytes(t, rb"a15:\|")
        t.send(b"  ")
        t.wait_until(lambda: t.raw.count(b"\x1b_Gm=0\x1b\\") >= 2, "the curve")
        t.wait_for_key_wait("the wait after the curve")
        for name, size, placed, picture in (("resized, the picture's size kept", (160, 70), True, None),
                                            ("the same size", (160, 70), True, None),
                                            ("narrower", (120, 61), False, (960, 720))):
            with self.subTest(resize=name):
                start = len(t.raw)
                columns, rows = size
                blocked = t.blocks()
                fcntl.ioctl(t.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, columns * 8, rows * 16))
                os.kill(t.pid, signal.SIGWINCH)
                t.wait_until(lambda: KITTY_PLACE in t.raw[start:] or b"\x1b_Gm=0\x1b\\" in t.raw[start:],
                             "the picture drawn again")
                t.wait_for_key_wait("the wait after the picture drawn again", since=blocked)
                while t.pump(0.05):
                    pass
                data = bytes(t.raw[start:])
                if placed:
                    self.assertFalse(KITTY_START.search(data), "the image sent again")
                    self.assertLess(len(data), 1024)
                else:
                    # The resize's own SIGWINCH and the test's may come apart:
                    # then the image is sent at the new layout and placed
                    # again by the second redraw, at the same layout. It is
                    # never placed before it is sent anew.
                    sent = KITTY_START.search(data)
                    self.assertIsNotNone(sent, "the image not sent at the new layout")
                    self.assertNotIn(KITTY_PLACE, data[:sent.start()], "the old image placed at the new layout")
                    self.check_classes(decode_kitty(data), *picture)
        t.send(b"  ")
        self.assertEqual(t.wait_exit(), 0)

    def test_kitty_image_sent_again_after_a_resume(self):
        # The stop's way out deletes kitty's images: resumed, the program
        # sends the image again. 80 x 25 cells of 8 x 16, the last row kept
        # free: 512 x 384.
        t = terminal_test.Terminal([LSQFIT], env={"LSQFIT_GRAPHICS": "kitty"})
        self.addCleanup(t.close)
        t.wait_for("a15:|")
        t.send(b"  ")
        t.wait_until(lambda: t.raw.count(b"\x1b_Gm=0\x1b\\") >= 2, "the curve")
        t.drain()
        stopped = len(t.raw)
        t.send(b"\x1a")
        t.event("stopped")
        self.assertIn(b"\x1b_Ga=d,d=A", t.raw[stopped:], "the images deleted by the stop")
        resumed = len(t.raw)
        t.command("fg")
        t.wait_until(lambda: b"\x1b_Gm=0\x1b\\" in t.raw[resumed:], "the image after the resume")
        t.drain()
        self.check_classes(decode_kitty(bytes(t.raw[resumed:])), 512, 384)
        t.send(b"  ")
        self.assertEqual(t.wait_exit(), 0)

    def test_terminal_that_stops_reading(self):
        # The terminal reads nothing after the curve key: the picture's write
        # blocks, no wait spins, and a signal still ends the run, leaving the
        # alternate screen as far as the terminal takes it.
        # Kitty's image of megabytes fills any buffer on the way.
        t = RawTerminal([LSQFIT], b"\x1b_Gi=31;OK\x1b\\", b"\x1b[?62c", size=(160, 61, 1280, 976))
        self.addCleanup(t.close)
        t.wait_until(lambda: b"a15:|" in t.raw, "the listing")
        t.send(b" ")
        t.wait_until(lambda: b"\x1b_Gm=0\x1b\\" in t.raw, "the picture")
        while t.pump(0.2):
            pass
        t.send(b" ")
        time.sleep(0.5)
        with open("/proc/%d/stat" % t.pid) as f:
            before = sum(int(v) for v in f.read().rsplit(")", 1)[1].split()[11:13])
        time.sleep(1)
        with open("/proc/%d/stat" % t.pid) as f:
            after = sum(int(v) for v in f.read().rsplit(")", 1)[1].split()[11:13])
        ticks = os.sysconf("SC_CLK_TCK")
        self.assertLess((after - before) / ticks, 0.05, "CPU used while the terminal did not read")
        os.kill(t.pid, signal.SIGTERM)
        end = time.monotonic() + 3
        while not os.waitpid(t.pid, os.WNOHANG)[0]:
            self.assertLess(time.monotonic(), end, "SIGTERM did not end the run while the terminal did not read")
            time.sleep(0.05)
        t.status = -signal.SIGTERM

    def stalled(self, protocol):
        """A run whose terminal has stopped reading while the program writes
        a picture: redraws are asked for until the write blocks."""
        answers = {"sixel": (self.SIXEL_LIMIT, b"\x1b[?62;4c"), "symbols": (b"", b"\x1b[?62c")}[protocol]
        t = RawTerminal([LSQFIT], *answers, size=(160, 61, 1280, 976))
        self.addCleanup(t.close)
        t.wait_until(lambda: b"a15:|" in t.raw, "the listing")
        t.send(b" ")
        t.wait_until(lambda: ENTER in t.raw, "the picture")
        while t.pump(0.2):
            pass
        t.send(b" ")
        end = time.monotonic() + 5
        while True:
            with open("/proc/%d/syscall" % t.pid) as f:
                if f.read().split()[0] == "1":  # blocked in write
                    break
            self.assertLess(time.monotonic(), end, "the picture's write never blocked")
            os.kill(t.pid, signal.SIGWINCH)
            time.sleep(0.1)
        return t

    def test_ways_out_while_the_terminal_does_not_read(self):
        # Each way out leaves the alternate screen and shows the cursor though
        # the terminal's buffer is full of a picture; Ctrl-C ends the run
        # within 100 ms, as the signals do.
        ways = [("Ctrl-C", lambda t: t.send(b"\x03"), 255), ("SIGINT", lambda t: os.kill(t.pid, signal.SIGINT), 255)]
        ways += [(s.name, lambda t, s=s: os.kill(t.pid, s), -s) for s in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)]
        for protocol in ("sixel", "symbols"):
            for name, act, status in ways:
                with self.subTest(protocol=protocol, way=name):
                    t = self.stalled(protocol)
                    started = time.monotonic()
                    act(t)
                    while True:
                        pid, code = os.waitpid(t.pid, os.WNOHANG)
                        if pid:
                            break
                        self.assertLess(time.monotonic() - started, 0.1, "%s did not end the run" % name)
                        time.sleep(0.005)
                    t.status = os.waitstatus_to_exitcode(code)
                    self.assertEqual(t.status, status)
                    while t.pump(0.2):
                        pass
                    self.assertIn(LEAVE, t.raw[t.raw.rindex(ENTER):], "the alternate screen is not left")
                    self.assertIn(b"\x1b[?25h", t.raw[t.raw.rindex(LEAVE):], "the cursor is hidden")
                    self.assertEqual(t.mode(), self.user_mode, "terminal mode")
                    t.close()

    def test_stop_while_the_terminal_does_not_read(self):
        # Ctrl-Z's signal from the shell while the picture's write is blocked:
        # stopped with the alternate screen left, the cursor shown and the
        # user's mode, so the shell is seen; nothing of the picture is written
        # on the shell's screen after fg, and the run goes on.
        for protocol in ("sixel", "symbols"):
            with self.subTest(protocol=protocol):
                t = terminal_test.Terminal([LSQFIT], env={"LSQFIT_GRAPHICS": protocol})
                self.addCleanup(t.close)
                fcntl.ioctl(t.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 61, 160, 1280, 976))
                t.wait_for("a15:|")
                t.send(b" ")
                t.wait_until(lambda: ENTER in t.raw, "the picture")
                t.drain()
                t.send(b" ")
                end = time.monotonic() + 5
                while True:
                    with open("/proc/%d/syscall" % t.job) as f:
                        if f.read().split()[0] == "1":  # blocked in write
                            break
                    self.assertLess(time.monotonic(), end, "the picture's write never blocked")
                    os.kill(t.job, signal.SIGWINCH)
                    time.sleep(0.1)
                os.kill(t.job, signal.SIGTSTP)
                end = time.monotonic() + 3
                while True:  # the terminal still reads nothing until the stop
                    with open("/proc/%d/stat" % t.job) as f:
                        if f.read().rsplit(")", 1)[1].split()[0] == "T":
                            break
                    self.assertLess(time.monotonic(), end, "SIGTSTP did not stop the run")
                    time.sleep(0.005)
                self.assertEqual(t.event("stopped").split()[1:], [str(int(signal.SIGTSTP)), "same"])
                t.drain()
                self.assertTrue(LEAVE in t.raw[t.raw.rindex(ENTER):], "stopped on the alternate screen")
                left = t.raw.rindex(LEAVE)
                self.assertIn(b"\x1b[?25h", t.raw[left:], "the cursor is hidden while stopped")
                self.assertEqual(t.mode(), self.user_mode, "terminal mode while stopped")
                shown = t.raw.index(b"\x1b[?25h", left) + len(b"\x1b[?25h")
                t.command("fg")
                t.wait_until(lambda: ENTER in t.raw[shown:], "the picture after fg")
                self.assertEqual(bytes(t.raw[shown:t.raw.index(ENTER, shown)]), b"",
                                 "written on the shell's screen after fg")
                t.send(b" ")
                t.wait_for("Среднеквадратичное")
                t.send(b" ")
                self.assertEqual(t.wait_exit(), 0)
                self.assertEqual(t.mode(), self.user_mode, "terminal mode at the end")
                t.close()

    def inject(self, action):
        return {"LD_PRELOAD": os.path.join(os.path.dirname(LSQFIT), "tests", "libinject.so"),
                "LSQFIT_INJECT": action, "ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0"}

    def test_signal_as_the_alternate_screen_is_entered(self):
        # SIGTERM just after the enter sequence is written: the way out knows
        # the screen is on and leaves it.
        for protocol in ("sixel", "kitty", "symbols"):
            with self.subTest(protocol=protocol):
                env = dict(self.inject("term-at-enter"), LSQFIT_GRAPHICS=protocol)
                t = self.start(env=env)
                self.listing(t)
                t.send(b" ")
                self.assertEqual(t.wait_exit(), -signal.SIGTERM)
                self.assert_left_picture(t, "SIGTERM at the enter sequence", flushed=True)
                t.close()

    def test_no_library_thread_while_drawing(self):
        # The pictures are drawn on the main thread alone: a thread that a
        # library started would take SIGTERM as it begins, and the run would
        # not come to its end.
        for protocol in ("sixel", "symbols", "kitty", "iterm"):
            with self.subTest(protocol=protocol):
                env = dict(self.inject("term-from-library-thread"), LSQFIT_GRAPHICS=protocol)
                t = self.start(env=env, size=(160, 61, 1280, 976))
                self.listing(t)
                for _ in range(4):
                    t.send(b" ")
                    self.settle(t, 0.2)
                self.assertEqual(t.wait_exit(), 0, "a library thread took SIGTERM")
                self.assertFalse(b"lsqfit-inject: a library thread takes SIGTERM" in t.raw)
                self.assert_left_picture(t, "the normal end")
                t.close()

    def check_lit_pixels_kept(self, image, width, height, bands=1):
        """Made smaller than the framebuffer: each pixel is the colour of its
        block of the framebuffer drawn last, black only where the block is."""
        w, h, pixels = image
        height = min(height, h - h % bands)
        rank = {0: 0, 14: 1, 10: 2, 12: 3}  # black, the line, the circles, the curve
        wrong = []
        for y in range(height):
            y0 = y * 480 // height
            rows = self.curve[y0:max(y0 + 1, (y + 1) * 480 // height)]
            for x in range(width):
                x0 = x * 640 // width
                block = {PALETTE[row[a]] for row in rows for a in range(x0, max(x0 + 1, (x + 1) * 640 // width))}
                if nearest_index(pixels[y][x]) != max(block, key=rank.get):
                    wrong.append((x, y))
        self.assertFalse(wrong[:20], "%d pixels that are not their block's last drawn colour" % len(wrong))

    def check_colours_within(self, image, step):
        """Every colour of the image within step of the palette's, in each of
        red, green and blue (sixel's whole percentages, read back in 8 bits)."""
        colours = {p for row in image[2] for p in row}
        palette = [0x000000, 0x55FF55, 0xFF5555, 0xFFFF55]
        off = [hex(c) for c in colours
               if not any(all(abs((c >> k & 255) - (p >> k & 255)) <= step for k in (16, 8, 0)) for p in palette)]
        self.assertFalse(off, "colours more than %d off the palette's" % step)

    def test_sixel(self):
        # 160 x 61 cells of 8 x 16, and a terminal that takes sixel images
        # that large: the picture is 1280 x 960 above the last row.
        image = self.picture("sixel", (160, 61, 1280, 976), answers=self.SIXEL_LIMIT)
        self.check_scaled(image, 1280, 960)
        self.check_colours_within(image, 1)
        # 90 x 30 cells, pixel size unknown, so 8 x 16: 618 x 464.
        self.check_classes(self.picture("sixel", (90, 30, 0, 0)), 618, 464, bands=6)

    def test_sixel_within_the_terminal_limit(self):
        # xterm shows no sixel image beyond its limit: told the limit, or not
        # told one (xterm's default, 1000 x 1000), the image stays within it.
        # 800 x 600 in cells of 8 x 16: 100 x 37 cells, 789 x 592 at 4:3.
        for answers, limit, picture in ((b"\x1b[?2;0;800;600S", (800, 600), (789, 592)),
                                        (b"\x1b[?2;3;0S", (1000, 1000), (1000, 750)),
                                        (b"", (1000, 1000), (1000, 750))):
            with self.subTest(answers=answers):
                image = self.picture("sixel", (160, 61, 1280, 976), answers=answers)
                self.assertLessEqual(image[:2], limit)
                self.check_classes(image, picture[0], picture[1], bands=6)

    def test_sixel_limit_asked_again(self):
        # The limit xterm and foot answer is their window at the moment: after
        # a resize the terminal is asked again, and the picture grows to the
        # new limit; after a stop, asked again, it keeps to a smaller one the
        # terminal now answers. Cells of 8 x 16, the last row kept free: at
        # 160 x 61 cells and a limit of 1280 x 976 the picture is 1280 x 960;
        # at a limit of 640 x 480, 80 x 30 cells of it, 640 x 480.
        t = XtermTerminal([LSQFIT], (800, 624))
        self.addCleanup(t.close)
        t.resize(100, 39, 800, 624)
        t.wait_for("a15:|")
        t.send(b"  ")
        t.wait_until(lambda: len(SIXEL.findall(t.raw)) >= 2, "the curve")
        t.drain()
        for name, act, limit, size in (
                ("resized", lambda: t.resize(160, 61, 1280, 976), (1280, 976), (1280, 960)),
                ("resumed", lambda: (t.send(b"\x1a"), t.event("stopped"), t.command("fg")), (640, 480), (640, 480))):
            with self.subTest(after=name):
                start, asked = len(t.raw), t.queries
                t.limit = limit
                act()
                t.wait_until(lambda: SIXEL.search(t.raw, start), "the picture drawn again")
                t.drain()
                self.assertEqual(t.queries, asked + 1, "the terminal asked again once")
                image = decode_sixel([m.group(0) for m in SIXEL.finditer(t.raw, start)][-1], self.work)
                self.assertEqual(image[:2], size)
                self.check_classes(image, *size, bands=6)
        t.send(b"  ")
        self.assertEqual(t.wait_exit(), 0)

    def test_smaller_than_the_framebuffer(self):
        # 80 x 24 cells of 8 x 16: 490 x 368, and 90 x 30: 618 x 464.
        self.check_lit_pixels_kept(self.picture("sixel", (80, 24, 0, 0)), 490, 368, bands=6)
        self.check_lit_pixels_kept(self.picture("kitty", (90, 30, 0, 0)), 618, 464)
        self.check_lit_pixels_kept(self.picture("iterm", (80, 24, 0, 0)), 490, 368)

    def test_iterm(self):
        image = self.picture("iterm", (160, 61, 1280, 976))
        self.check_scaled(image, 1280, 960)
        self.check_colours_within(image, 0)

    def test_kitty(self):
        image = self.picture("kitty", (160, 61, 1280, 976))
        self.check_scaled(image, 1280, 960)
        self.check_colours_within(image, 0)
        self.check_classes(self.picture("kitty", (90, 30, 0, 0)), 618, 464)

    def test_without_libpng(self):
        # Where libpng cannot be loaded the program's own encoder writes the
        # PNGs (its zlib stream says so: 78 01, the fastest level's header):
        # kitty's picture and the kept plot, each in the palette's exact
        # colours, the plot pixel for pixel the framebuffer's.
        def idat(png):
            at = png.index(b"IDAT")
            return png[at + 4:at + 6]
        for hidden in (False, True):
            env = self.inject("no-libpng") if hidden else {}
            with self.subTest(libpng_hidden=hidden):
                image = self.picture("kitty", (160, 61, 1280, 976), env=env)
                self.check_scaled(image, 1280, 960)
                self.check_colours_within(image, 0)
                kept = subprocess.run([LSQFIT, "--batch", "--save-plot", "-"], capture_output=True, timeout=30,
                                      env=dict(os.environ, **env))
                self.assertEqual(kept.returncode, 0, kept.stderr)
                w, h, pixels = decode_png(kept.stdout)
                self.assertEqual((w, h), (640, 480))
                self.assertTrue(pixels == self.curve, "the kept plot is not the framebuffer")
                self.assertEqual(idat(kept.stdout) == b"\x78\x01", hidden, "which encoder wrote it")

    def test_compressed_images(self):
        # 200 x 60 cells of 8 x 16, 1258 x 944: the images are compressed,
        # 200 KB at most.
        for protocol in ("kitty", "iterm"):
            with self.subTest(protocol=protocol):
                sizes = []
                image = self.picture(protocol, (200, 60, 0, 0), measure=lambda t, data: sizes.append(len(data)))
                self.assertLessEqual(sizes[0], 200 * 1024)
                self.check_scaled(image, 1258, 944)

    def test_absurd_sizes(self):
        # Sizes no screen has, from the terminal's answers or its window's
        # pixels: the run ends normally within 2 GB of address space, the
        # picture within 4096 x 3072 and in less than 64 MiB of memory.
        with open(LSQFIT, "rb") as f:
            sanitized = b"__asan_init" in f.read()
        argv = [LSQFIT] if sanitized else ["/bin/sh", "-c", 'ulimit -v 2097152 && exec "$0"', LSQFIT]
        # Each row: the image at least as large as the cells in 8 x 16 pixels
        # allow, at most the bound.
        for protocol, size, answers, least, bound in (
                ("sixel", (80, 25, 0, 0), b"\x1b[6;5000;5000t", (512, 384), (1000, 1000)),
                ("kitty", (80, 25, 0, 0), b"\x1b[6;5000;5000t", (512, 384), (4096, 3072)),
                ("sixel", (1, 1, 65535, 65535), b"", (8, 12), (1000, 1000)),
                ("kitty", (1, 1, 65535, 65535), b"", (8, 16), (4096, 3072)),
                ("iterm", (1000, 300, 0, 0), b"\x1b[6;999999;999999t", (4096, 3072), (4096, 3072)),
                ("kitty", (1000, 300, 0, 0), b"\x1b[4;99999;99999t", (4096, 3072), (4096, 3072)),
                ("sixel", (1000, 300, 8000, 4800), b"\x1b[?2;0;65535;65535S", (2048, 1536), (4096, 3072)),
                ("kitty", (1000, 300, 8000, 4800), b"", (4096, 3072), (4096, 3072))):
            with self.subTest(protocol=protocol, size=size, answers=answers):
                peak = []
                image = self.picture(protocol, size, answers=answers, argv=argv,
                                     measure=lambda t, data: peak.append(peak_memory_mib(t.pid)))
                self.assertLessEqual(image[:2], bound)
                self.assertGreaterEqual(image[:2], least)
                if not sanitized:
                    self.assertLess(peak[0], 64, "peak memory in MiB")


class Detection(Case):
    """The terminal's answers choose the picture; silence, TERM=dumb and
    LSQFIT_GRAPHICS=none give the failure path."""

    QUERY = b"\x1b[c"

    def test_answers_choose(self):
        for name, before, attributes, expected in (
                ("sixel", b"", b"\x1b[?62;4;6c", SIXEL.pattern),
                ("kitty", b"\x1b_Gi=31;OK\x1b\\", b"\x1b[?62;4c", KITTY_START.pattern),
                ("VT102", b"", b"\x1b[?6c", "\u2584".encode()),
                # answers in pieces, the last 40 ms after the first
                ("sixel in pieces", b"", [b"\x1b[?62;", b"4;6", b"c"], SIXEL.pattern),
                ("kitty in pieces", [b"\x1b_Gi=31;OK\x1b", b"\\"], b"\x1b[?62;4c", KITTY_START.pattern),
                ("VT102, its Escape alone", b"", [b"\x1b", b"[?6", b"c"], "\u2584".encode()),
                # longer than any key: understood from its first 64 bytes
                ("sixel, a long answer", b"", b"\x1b[?62;4;" + b"22;" * 30 + b"6c", SIXEL.pattern),
                ("kitty, its answer cut short and then whole",
                 b"\x1b_Gi=31;OK\x1b_Gi=31;OK\x1b\\", b"\x1b[?62;4c", KITTY_START.pattern)):
            with self.subTest(terminal=name):
                t = self.start(screen=scripted(before, attributes))
                self.listing(t)
                t.send(b" ")
                self.wait_for_bytes(t, rb"\x1b\[\?1049h.*" + expected)

    def test_key_typed_while_asking_is_kept(self):
        # The key arrives before the answer: it releases the wait after the
        # samples, so the curve follows without another key.
        t = self.start(screen=scripted(b"x", b"\x1b[?6c"))
        self.listing(t)
        t.send(b" ")
        self.wait_for_bytes(t, rb"\x1b\[\?1049h")
        t.send(b" ")
        t.wait_for("Среднеквадратичное")
        t.send(b" ")
        self.assertEqual(t.wait_exit(), 0)

    def test_silent_terminal_falls_through(self):
        # The key releases the failure's wait, typed while the program waits
        # for an answer or after the report; a lone Escape is no answer begun.
        for key, meanwhile in ((b"x", True), (b"\x1b", True), (b"\x1b", False)):
            with self.subTest(key=key, typed="while asking" if meanwhile else "after the report"):
                t = self.start(screen=None)
                self.listing(t)
                t.send(b" ")
                t.wait_until(lambda: self.QUERY in t.raw, "the query")
                asked = time.monotonic()
                if meanwhile:
                    t.send(key)
                t.wait_for("Ошибка инициализации графики!")
                self.assertLess(time.monotonic() - asked, 0.5, "waited too long for an answer")
                t.wait_until(lambda: "does not answer" in "".join(t.screen.display), "the cause")
                if not meanwhile:
                    t.send(key)
                self.assertEqual(t.wait_exit(seconds=3), 255)
                self.assertNotIn(ENTER, t.raw)

    def query_seen(self, t):
        """Waits for the query; the time it was read."""
        t.wait_until(lambda: self.QUERY in t.raw, "the query", seconds=5)
        return time.clock_gettime(time.CLOCK_MONOTONIC)

    def test_wait_across_a_second_of_the_clock(self):
        # The wait for the answers starts in the last tenth of a second of
        # the monotonic clock, so that it ends in the next second: a silent
        # terminal still gives up after the 100 ms, and an answer in pieces
        # across the second is still waited for. The key is typed so long
        # before the second as the program took to ask in a first run.
        t = self.start(env={"LSQFIT_GRAPHICS": "none"})  # how long the listing takes to show
        self.listing(t)
        t.close()
        lead = None
        silent = (None, "Ошибка инициализации графики!", True)
        answering = (scripted(b"", [b"\x1b[?6", b"2;4;", b"6c"]), "\x1b[?1049h", False)
        for name, (screen, outcome, fails) in (("silent", silent), ("answers in pieces", answering)):
            with self.subTest(terminal=name):
                for attempt in range(6):
                    t = self.start(screen=screen)
                    self.listing(t)
                    if lead is not None:
                        now = time.clock_gettime(time.CLOCK_MONOTONIC)
                        until = math.floor(now) + 1 - 0.04 - lead
                        if until < now + 0.05:
                            until += 1
                        while time.clock_gettime(time.CLOCK_MONOTONIC) < until:
                            t.pump(min(0.01, max(0.0, until - time.clock_gettime(time.CLOCK_MONOTONIC))))
                    sent = time.clock_gettime(time.CLOCK_MONOTONIC)
                    t.send(b" ")
                    asked = self.query_seen(t)
                    lead = asked - sent if lead is None else min(lead, asked - sent)
                    if not 0.905 <= asked % 1 <= 0.995:
                        t.close()
                        continue  # the program asked at another moment: again
                    self.wait_for_bytes(t, re.escape(outcome.encode()))
                    if fails:
                        self.assertLess(time.clock_gettime(time.CLOCK_MONOTONIC) - asked, 0.5,
                                        "waited too long for an answer, asked at %.3f s" % (asked % 1))
                        t.send(b" ")
                        self.assertEqual(t.wait_exit(seconds=3), 255)
                    else:
                        t.send(b"  ")
                        t.wait_for("Среднеквадратичное")
                        t.send(b" ")
                        self.assertEqual(t.wait_exit(seconds=3), 0)
                    break
                else:
                    self.fail("never asked in the last tenth of a second")

    def test_lone_escape_is_released_after_the_escape_timeout(self):
        # A lone Escape is a key once 50 ms have passed without more of a
        # sequence: the next stage follows the key well within 300 ms, at the
        # wait after the listing and at the failure's wait. Three runs, for a
        # busy machine.
        failure = "Ошибка инициализации графики!".encode()
        times = []
        for attempt in range(3):
            t = self.start(env={"LSQFIT_GRAPHICS": "none"})
            self.listing(t)
            self.settle(t, 0.1)
            sent = time.monotonic()
            t.send(b"\x1b")
            self.wait_for_bytes(t, re.escape(failure), seconds=5)
            to_report = time.monotonic() - sent
            self.settle(t, 0.1)
            sent = time.monotonic()
            t.send(b"\x1b")
            self.assertEqual(t.wait_exit(seconds=5), 255)
            times.append((to_report, time.monotonic() - sent))
            if max(times[-1]) < 0.3:
                break
        else:
            self.fail("a lone Escape took longer than 300 ms each time: %r" % times)

    def test_no_kitty_query_inside_tmux_or_screen(self):
        # tmux and screen would take the kitty query for a window title.
        kitty_query = b"\x1b_Gi=31"
        for env, asked in (({}, True), ({"TERM": "xterm-256color"}, True),
                           ({"TMUX": "/tmp/tmux-1000/default,4242,0"}, False),
                           ({"TERM": "screen"}, False), ({"TERM": "screen-256color"}, False),
                           ({"TERM": "screen.xterm-256color"}, False), ({"TERM": "tmux"}, False),
                           ({"TERM": "tmux-256color"}, False)):
            with self.subTest(env=env):
                t = self.start(env=env, screen=scripted(b"", b"\x1b[?62;4;6c"))
                self.listing(t)
                t.send(b" ")
                self.wait_for_bytes(t, rb"\x1b\[\?1049h.*" + SIXEL.pattern)
                self.assertIn(self.QUERY, t.raw)
                self.assertEqual(kitty_query in t.raw, asked)

    def test_late_answer_is_no_key(self):
        # Over a slow link the answer comes after the program has stopped
        # waiting for it: no picture, and the answer releases no wait.
        t = RawTerminal([LSQFIT], b"", b"\x1b[?62;4c", delay=0.4)
        self.addCleanup(t.close)
        t.wait_until(lambda: b"a15:|" in t.raw, "the listing")
        t.send(b" ")
        t.wait_until(lambda: t.answered, "the answer")
        self.settle(t, 0.5)
        self.assertIn("Ошибка инициализации графики!".encode(), t.raw)
        self.assertEqual(os.waitpid(t.pid, os.WNOHANG)[0], 0, "the late answer ended the wait")
        t.send(b"\x1b")  # a lone Escape is still a key
        self.assertEqual(t.wait_exit(seconds=3), 255)
        self.assertNotIn(ENTER, t.raw)

    def test_no_answer_releases_a_pause(self):
        # Answers again after the first has come, at once or after the wait
        # for them, and answers cut short, by silence or by the next answer:
        # none of them is a key, so the curve takes a key and the table
        # another.
        kitty, attributes = b"\x1b_Gi=31;OK\x1b\\", b"\x1b[?62;4c"
        for name, before, after in (
                ("attributes twice", b"", [attributes, attributes]),
                ("attributes again after the wait", b"", [attributes, 0.3, attributes]),
                ("kitty's answer again", kitty, [attributes, kitty]),
                ("kitty's answer again after the wait", kitty, [attributes, 0.3, kitty, b"\x1b[?62c"]),
                ("the sizes again after the wait", b"", [attributes, 0.3, b"\x1b[4;400;640t\x1b[?2;0;1000;1000S"]),
                ("an answer cut short after the wait", b"", [attributes, 0.3, b"\x1b[?62;4"]),
                ("in pieces after the wait", b"", [attributes, 0.3, b"\x1b[?6", b"2;", b"4c"]),
                ("kitty's answer cut short by the next", b"\x1b_Gi=31;OK", [attributes]),
                ("the sizes cut short by the next", b"\x1b[4;384;6\x1b[6;16\x1b[", [attributes]),
                ("cut short by the next after the wait", b"", [attributes, 0.3, b"\x1b[6;16\x1b[?62;4c"]),
                ("kitty's answer never ended, after the wait", b"", [attributes, 0.3, b"\x1b_Gi=31;OK"]),
                ("a long answer after the wait", b"", [attributes, 0.3, b"\x1b[?62;4;" + b"22;" * 30 + b"6c"])):
            with self.subTest(terminal=name):
                t = self.start(screen=scripted(before, after))
                self.listing(t)
                t.send(b" ")
                t.wait_until(lambda: ENTER in t.raw, "the picture")
                self.settle(t, 0.6)
                self.assertIsNone(t.status)
                self.assertFalse(LEAVE in t.raw, "the answers released the pauses of the picture")
                t.send(b" ")
                self.settle(t, 0.4)
                self.assertFalse(LEAVE in t.raw, "the answers released the pause after the curve")
                t.send(b" ")
                t.wait_for("Среднеквадратичное")
                t.send(b" ")
                self.assertEqual(t.wait_exit(), 0)

    def test_no_picture_without_asking(self):
        for env, cause in (({"TERM": "dumb"}, "TERM=dumb"), ({"LSQFIT_GRAPHICS": "none"}, "LSQFIT_GRAPHICS=none")):
            with self.subTest(env=env):
                t = self.start(env=env)
                self.listing(t)
                t.send(b" ")
                t.wait_for("Ошибка инициализации графики!")
                t.wait_until(lambda: cause in "".join(t.screen.display), cause)
                t.send(b" ")
                self.assertEqual(t.wait_exit(), 255)
                self.assertNotIn(self.QUERY, t.raw)
                self.assertNotIn(ENTER, t.raw)

    def test_wish_overrides_silence(self):
        t = self.start(env={"LSQFIT_GRAPHICS": "symbols"}, screen=None)
        self.listing(t)
        t.send(b" ")
        self.wait_for_bytes(t, rb"\x1b\[\?1049h.*" + "\u2584".encode())
        t.send(b"  ")
        t.wait_for("Среднеквадратичное")


def main():
    global LSQFIT, EXPECTED_PICTURE
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    LSQFIT, EXPECTED_PICTURE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    # Stops and resumes need a job-control parent, the terminal tests' own.
    terminal_test.JOB_PARENT = os.path.join(os.path.dirname(LSQFIT), "tests", "job_parent")
    rest = sys.argv[3:]
    if len(rest) >= 2 and rest[0] == "--shard":
        index, count = (int(v) for v in rest[1].split("/"))
        names = rest[2:]
        loader = unittest.TestLoader()
        suite = loader.loadTestsFromNames(names, sys.modules[__name__]) if names else \
            loader.loadTestsFromModule(sys.modules[__name__])

        def flat(s):
            for t in s:
                yield from flat(t) if isinstance(t, unittest.TestSuite) else [t]
        chosen = unittest.TestSuite(t for i, t in enumerate(flat(suite)) if i % count == index)
        result = unittest.TextTestRunner(verbosity=2).run(chosen)
        sys.exit(0 if result.wasSuccessful() and result.testsRun > 0 else 1)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
