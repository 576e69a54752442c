#!/usr/bin/python3
"""The plot as a sixel picture in a real terminal: xterm -ti vt340 under Xvfb,
with no display for the program itself. Screenshots of the terminal must show
the samples and then the curve where the framebuffer has them.

Usage: xterm_test.py LSQFIT EXPECTED_PICTURE [SAVE_PNG]
       xterm_test.py --tmux LSQFIT SAVE_PNG
With SAVE_PNG the screenshot after the curve is kept there. With --tmux the
program runs in tmux in xterm, and only the screenshot of its coloured
blocks after the curve is taken.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from picture_test import nearest_index, read_ppm, samples_centres  # noqa: E402
from terminal_test import Xvfb  # noqa: E402


def fail(message):
    sys.exit("FAIL: " + message)


def screenshot(display, wid, work):
    png, ppm = os.path.join(work, "shot.png"), os.path.join(work, "shot.ppm")
    env = dict(os.environ, DISPLAY=display)
    if subprocess.run(["import", "-window", wid, png], env=env, capture_output=True).returncode:
        return None
    subprocess.run(["convert", png, "-depth", "8", ppm], check=True)
    return png, read_ppm(ppm)


def indices(image):
    w, h, pixels = image
    return [[nearest_index(pixels[y][x]) for x in range(w)] for y in range(h)]


def bounding_box(grid, wanted):
    points = [(x, y) for y, row in enumerate(grid) for x, v in enumerate(row) if v in wanted]
    if not points:
        return None
    return min(p[0] for p in points), min(p[1] for p in points), max(p[0] for p in points), max(p[1] for p in points)


def present(grid, x, y, colour, reach):
    return any(0 <= y + dy < len(grid) and 0 <= x + dx < len(grid[0]) and grid[y + dy][x + dx] == colour
               for dy in range(-reach, reach + 1) for dx in range(-reach, reach + 1))


def tmux_screenshot(lsqfit, save):
    xvfb = Xvfb()
    work = tempfile.mkdtemp()
    xterm = None
    try:
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "LSQFIT_GRAPHICS",
                                                               "TMUX")}
        env["DISPLAY"] = xvfb.display
        socket = "lsqfit-shot-%d" % os.getpid()
        command = "tmux -L %s -f /dev/null new-session 'env -u DISPLAY %s'" % (socket, lsqfit)
        xterm = subprocess.Popen(["xterm", "-bg", "black", "-fg", "white", "-geometry", "100x32+0+0",
                                  "-e", "sh", "-c", command], env=env, stderr=subprocess.DEVNULL)
        wid = None
        for _ in range(100):
            out = subprocess.run(["xdotool", "search", "--pid", str(xterm.pid)], env=env, capture_output=True,
                                 text=True).stdout.split()
            if out:
                wid = out[0]
                break
            time.sleep(0.1)
        if not wid:
            fail("no xterm")
        subprocess.run(["xdotool", "windowfocus", wid], env=env, capture_output=True)
        for _ in range(2):
            time.sleep(1.5)
            subprocess.run(["xdotool", "key", "space"], env=env, check=True)
        time.sleep(1.5)
        shot = screenshot(xvfb.display, wid, work)
        if not shot or not any(12 in row for row in indices(shot[1])):
            fail("no red curve in tmux")
        shutil.copy(shot[0], save)
        for _ in range(2):
            subprocess.run(["xdotool", "key", "space"], env=env, check=True)
            time.sleep(0.5)
    finally:
        if xterm:
            xterm.kill()
            xterm.wait()
        subprocess.run(["tmux", "-L", "lsqfit-shot-%d" % os.getpid(), "kill-server"], capture_output=True)
        xvfb.stop()
        shutil.rmtree(work)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--tmux":
        tmux_screenshot(os.path.abspath(sys.argv[2]), sys.argv[3])
        return
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    lsqfit, reference = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    save = sys.argv[3] if len(sys.argv) > 3 else None
    # A large xterm too: its picture must stay within the largest sixel image
    # it shows, 1000 x 1000 by default, or it shows nothing.
    for geometry in ("120x45", "200x60"):
        in_xterm(lsqfit, reference, geometry, save)
        print("xterm test passed at " + geometry)


def in_xterm(lsqfit, reference, geometry, save):
    work = tempfile.mkdtemp()
    xvfb = Xvfb(screen="1600x1200x24")
    xterm = None
    try:
        samples_ppm, curve_ppm = os.path.join(work, "samples.ppm"), os.path.join(work, "curve.ppm")
        subprocess.run([reference, samples_ppm, curve_ppm], check=True)
        samples = indices(read_ppm(samples_ppm))
        curve = indices(read_ppm(curve_ppm))
        status_file = os.path.join(work, "status")
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "LSQFIT_GRAPHICS")}
        env["DISPLAY"] = xvfb.display
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        # The program runs in xterm without a display of its own.
        command = "env -u DISPLAY %s; echo $? > %s; sleep 60" % (lsqfit, status_file)
        xterm = subprocess.Popen(["xterm", "-ti", "vt340", "-bg", "black", "-fg", "white", "-geometry", geometry + "+0+0",
                                  "-e", "sh", "-c", command], env=env, stderr=subprocess.DEVNULL)

        def xdotool(*args):
            return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True, text=True)

        # A loaded machine slows xterm down, never what it must show: the
        # waits are for the state, with room for the load.
        def wait_until(condition, what, seconds=30):
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                value = condition()
                if value:
                    return value
                time.sleep(0.1)
            fail(what)

        wid = wait_until(lambda: (xdotool("search", "--pid", str(xterm.pid)).stdout.split() or [None])[0], "no xterm")
        # A key goes to the window with the focus: until the focus has come,
        # a key typed would go nowhere.
        xdotool("windowfocus", wid)
        wait_until(lambda: xdotool("getwindowfocus").stdout.strip() == wid, "xterm never got the focus")

        def showing(colour):
            """The screenshot as colour indices once it shows the colour."""
            shot = screenshot(xvfb.display, wid, work)
            grid = shot and indices(shot[1])
            return grid if grid and any(colour in row for row in grid) else None

        def text_shown():
            shot = screenshot(xvfb.display, wid, work)
            return shot and any(any(row) for row in shot[1][2])

        # The listing is up once text is on the screen; then the key.
        wait_until(text_shown, "no listing")
        time.sleep(0.3)
        xdotool("key", "space")
        wait_until(lambda: showing(10), "the samples never appeared")
        time.sleep(0.5)
        first = indices(screenshot(xvfb.display, wid, work)[1])

        # Where the picture lies: the samples' green and yellow, matched with the framebuffer's.
        fb_box, shot_box = bounding_box(samples, {10, 14}), bounding_box(first, {10, 14})
        if not shot_box:
            fail("no picture after the samples at " + geometry)
        scale = (shot_box[2] - shot_box[0]) / (fb_box[2] - fb_box[0])
        scale_y = (shot_box[3] - shot_box[1]) / (fb_box[3] - fb_box[1])
        if abs(scale - scale_y) > 0.02 * scale:
            fail("the picture is not 4:3: %.3f x %.3f" % (scale, scale_y))

        def place(x, y):
            return round(shot_box[0] + (x - fb_box[0]) * scale), round(shot_box[1] + (y - fb_box[1]) * scale)

        reach = 1  # a pixel of rounding either way
        for (x, y) in samples_centres(read_ppm(samples_ppm)[2]):
            if not present(first, *place(x, y), 10, reach):
                fail("no green at the sample at %d,%d" % (x, y))
        if any(12 in row for row in first):
            fail("red before the curve key")

        xdotool("key", "space")
        wait_until(lambda: showing(12), "the curve never appeared")
        time.sleep(0.5)
        png, image = screenshot(xvfb.display, wid, work)
        after = indices(image)
        red = [(x, y) for y, row in enumerate(curve) for x, v in enumerate(row) if v == 12]
        missing = [p for p in red if not present(after, *place(*p), 12, reach)]
        if len(missing) > 0.02 * len(red):
            fail("%d of the curve's %d red pixels are not red in xterm" % (len(missing), len(red)))
        stray = [(x, y) for y, row in enumerate(after) for x, v in enumerate(row) if v == 12 and
                 not present(curve, round(fb_box[0] + (x - shot_box[0]) / scale),
                             round(fb_box[1] + (y - shot_box[1]) / scale), 12, 2)]
        if stray:
            fail("%d red pixels where the framebuffer has none" % len(stray))
        if save:
            shutil.copy(png, save)

        xdotool("key", "space")
        time.sleep(0.3)
        xdotool("key", "space")
        wait_until(lambda: os.path.exists(status_file) and open(status_file).read().strip(), "the run did not end")
        status = open(status_file).read().strip()
        if status != "0":
            fail("exit status " + status)
    finally:
        if xterm:
            xterm.kill()
            xterm.wait()
        xvfb.stop()
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
