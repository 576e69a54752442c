#!/usr/bin/python3
"""One build of the program against another: the software ExtReal against the
x87, or an aarch64 build under qemu against the x86 one. Each of these must be
the same bytes in both:

- the whole run on the scripted backend (tests/transcript), every stage;
- the framebuffer after the samples and after the curve (tests/plot_reference);
- the real program's output with keys on a pipe: the whole run in a window
  under Xvfb, or, when the other build runs through an emulator (which has no
  SDL2 of its kind to open), up to the graphics failure;
- the plot the real program keeps with --batch --save-plot -, decoded: the
  same pixels and palette (the cross build, which has no libpng of its kind,
  writes it with the program's own encoder).

Usage: same_run_test.py REFERENCE_DIR OTHER_DIR [RUNNER...]
Each DIR is a build directory; RUNNER is what the other build's programs run
through (qemu-aarch64 with its options).
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from terminal_test import Xvfb  # noqa: E402
from picture_test import decode_png  # noqa: E402

if len(sys.argv) < 3:
    sys.exit(__doc__)
REFERENCE, OTHER = (os.path.abspath(d) for d in sys.argv[1:3])
RUNNER = sys.argv[3:]
KEYS = b"    "  # one key for each wait of a run with the window
failures = []


def run(build, program, args=(), env=None):
    command = ([] if build == REFERENCE else RUNNER) + [os.path.join(build, program), *args]
    return subprocess.run(command, input=KEYS, capture_output=True, env=env, timeout=120)


def same(what, reference, other):
    if reference != other:
        failures.append(what)
        print("FAIL: %s differs\n--- %s\n%r\n--- %s\n%r" % (what, REFERENCE, reference[:4000], OTHER, other[:4000]))


def main():
    scripted = [run(d, "tests/transcript") for d in (REFERENCE, OTHER)]
    for r in scripted:
        if r.returncode != 0 or "Среднеквадратичное".encode("cp866") not in r.stdout:
            failures.append("scripted run")
            print("FAIL: scripted run: status %d\n%s" % (r.returncode, r.stderr.decode(errors="replace")))
    same("the scripted run's text", scripted[0].stdout, scripted[1].stdout)

    work = tempfile.mkdtemp()
    pictures = []
    for d, name in ((REFERENCE, "reference"), (OTHER, "other")):
        files = [os.path.join(work, "%s-%s.ppm" % (name, stage)) for stage in ("samples", "curve")]
        r = run(d, "tests/plot_reference", files)
        if r.returncode != 0:
            failures.append("plot_reference")
            print("FAIL: plot_reference in %s: status %d" % (d, r.returncode))
        pictures.append([open(f, "rb").read() if os.path.exists(f) else b"" for f in files])
    same("the framebuffer after the samples", pictures[0][0], pictures[1][0])
    same("the framebuffer after the curve", pictures[0][1], pictures[1][1])

    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    xvfb = None
    if not RUNNER:
        xvfb = Xvfb()
        env["DISPLAY"] = xvfb.display
    try:
        real = [run(d, "lsqfit", env=env) for d in (REFERENCE, OTHER)]
    finally:
        if xvfb:
            xvfb.stop()
    expected_status = 255 if RUNNER else 0
    for r in real:
        if r.returncode != expected_status or b"a15:|" not in r.stdout:
            failures.append("real run")
            print("FAIL: real run: status %d, not %d\n%r" % (r.returncode, expected_status, r.stdout[-2000:]))
    outputs = [r.stdout for r in real]
    if RUNNER:
        # The two fail to start graphics for causes of their own (no display,
        # no SDL2 to open); what comes before the cause must be the same.
        failed = "Ошибка инициализации графики!".encode("cp866")
        outputs = [o[:o.find(failed) + len(failed)] if failed in o else o for o in outputs]
    same("the real program's output", outputs[0], outputs[1])

    kept = [run(d, "lsqfit", ["--batch", "--save-plot", "-"], env=env) for d in (REFERENCE, OTHER)]
    images = []
    for d, r in zip((REFERENCE, OTHER), kept):
        try:
            images.append(decode_png(r.stdout) if r.returncode == 0 else None)
        except (AssertionError, KeyError, ValueError, struct.error, zlib.error) as e:
            images.append(None)
            print("FAIL: the kept plot of %s does not decode: %r" % (d, e))
        if images[-1] is None:
            failures.append("kept plot")
            print("FAIL: the kept plot of %s: status %d" % (d, r.returncode))
    if None not in images:
        same("the kept plot's pixels", images[0], images[1])

    if failures:
        sys.exit(1)
    print("same run: scripted text, framebuffers, the real program's output and its kept plot")


main()
