#!/usr/bin/python3
"""Figures of the program: ln, exp and the compute of a run against the C
library's logl and expl (math_bench), the run in exact arithmetic against the
80-bit run (exact_bench), exec to the listing on a bare
pseudo-terminal beside a one-line C program (pty_bench), and, measured on real runs,
from exec to the listing on the screen, from the key after the listing to the
window with its samples (under Xvfb), from the key after the samples to the
curve's picture complete on a terminal with no display (sixel and symbols,
filling a large terminal), each picture encoder against a plain one of the
same picture (picture_bench) and the pictures' peak memory, the CPU used during a 10-second wait in the
terminal and with the window open, and the peak resident memory of a run with
the window.

With a fourth argument, the same pipeline built with the software ExtReal
(SOFT_PIPELINE_BENCH) is measured against the x87's.

Usage: run_bench.py LSQFIT PLOT_REFERENCE PIPELINE_BENCH [SOFT_PIPELINE_BENCH]
"""

import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from terminal_test import Terminal, Xvfb  # noqa: E402
import terminal_test  # noqa: E402
from picture_test import RawTerminal  # noqa: E402

LSQFIT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else sys.exit(__doc__)
REFERENCE = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else sys.exit(__doc__)
PIPELINE = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else sys.exit(__doc__)
SOFT_PIPELINE = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
# The terminal harness starts the program under its job-control parent.
terminal_test.JOB_PARENT = os.path.join(os.path.dirname(LSQFIT), "tests", "job_parent")
results = []


def report(name, value, unit, bound):
    ok = value <= bound
    results.append(ok)
    print("%-46s %9.2f %-4s (bound %g %s) %s" % (name, value, unit, bound, unit, "ok" if ok else "OVER"))


def cpu_seconds(pid):
    """CPU time of every thread of the process, in nanosecond resolution."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
            total += int(f.read().split()[0])
    return total / 1e9


def peak_rss_mib(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    raise RuntimeError("no VmHWM")


def window_id(display):
    r = subprocess.run(["xdotool", "search", "--name", "^lsqfit$"], env=dict(os.environ, DISPLAY=display),
                       capture_output=True, text=True)
    return r.stdout.split()[0] if r.returncode == 0 and r.stdout.split() else None


def ppm_as_xwd_pixels(path):
    """A binary PPM's pixels as an X server of depth 24 gives them in a
    ZPixmap (xwd): blue, green, red, one byte of padding."""
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    rgb = fields[4][:width * height * 3]
    out = bytearray(width * height * 4)
    out[0::4], out[1::4], out[2::4] = rgb[2::3], rgb[1::3], rgb[0::3]
    return width, height, bytes(out)


def showing(display, wid, expected):
    """Whether the window's contents, read back from the server, are the
    picture, pixel for pixel (the padding byte aside)."""
    r = subprocess.run(["xwd", "-silent", "-id", wid], env=dict(os.environ, DISPLAY=display), capture_output=True)
    if r.returncode:
        return False
    header_size, width, height = (int.from_bytes(r.stdout[i:i + 4], "big") for i in (0, 16, 20))
    colours = int.from_bytes(r.stdout[76:80], "big")
    pixels = r.stdout[header_size + 12 * colours:]
    w, h, want = expected
    if (width, height) != (w, h) or len(pixels) < len(want):
        return False
    got = bytearray(pixels[:len(want)])
    got[3::4] = bytes(w * h)
    return bytes(got) == want


# How long the key after the listing comes after it: less than a person takes
# to glance at sixteen lines, and the same for both programs.
READING = 0.5


def key_to_samples(argv, display, expected):
    """From writing the key after the listing, READING seconds after it shows,
    to the first read-back of the window that shows the samples pixel for
    pixel: the end of that read-back, so the figure is an upper bound by one
    read-back."""
    t = Terminal(argv, display)
    t.wait_for("a15:|")
    end = time.monotonic() + READING
    while time.monotonic() < end:
        t.pump(end - time.monotonic())
    start = time.monotonic()
    t.send(b" ")
    while True:
        wid = window_id(display)
        if wid is not None and showing(display, wid, expected):
            break
        if time.monotonic() - start > 10:
            raise RuntimeError("%s does not show the samples" % argv[0])
    shown = time.monotonic()
    t.close()
    while window_id(display) is not None:  # gone before the next run looks
        time.sleep(0.01)
    return (shown - start) * 1000


def machine():
    model = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    return "%s, %d cores, %s" % (model, os.cpu_count(), " ".join(os.uname()[0:3:2]))


def soft_ratio():
    """The software ExtReal's pipeline against the x87's, one repetition of
    each in turn, the order swapped every round; medians of 9 rounds."""
    times = {PIPELINE: {}, SOFT_PIPELINE: {}}
    for r in range(9):
        for program in ((PIPELINE, SOFT_PIPELINE) if r % 2 == 0 else (SOFT_PIPELINE, PIPELINE)):
            out = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=1"],
                                 capture_output=True, text=True, check=True)
            for b in json.loads(out.stdout)["benchmarks"]:
                times[program].setdefault(b["run_name"], []).append(b["real_time"])
    for name, what in (("BM_Fit", "the fit"), ("BM_Pipeline", "the whole compute")):
        a, b = statistics.median(times[SOFT_PIPELINE][name]), statistics.median(times[PIPELINE][name])
        print("%s with the software ExtReal: %.0f us, with the x87's: %.0f us (medians of 9, in alternation)"
              % (what, a, b))
        report("software ExtReal / the x87's, %s" % what, a / b, "x", 10)


def bench_program(name):
    return os.path.join(os.path.dirname(PIPELINE), name)


def quiet_core():
    """The core that was idlest over half a second (from /proc/stat), among
    those this process may run on."""
    def idle():
        times = {}
        for line in open("/proc/stat"):
            f = line.split()
            if f[0].startswith("cpu") and f[0] != "cpu":
                times[int(f[0][3:])] = (int(f[4]) + int(f[5]), sum(int(x) for x in f[1:]))
        return times
    before = idle()
    time.sleep(0.5)
    after = idle()
    allowed = os.sched_getaffinity(0)

    def share(c):
        total = after[c][1] - before[c][1]
        return (after[c][0] - before[c][0]) / total if total else 0
    return max((c for c in after if c in allowed and c in before), key=share)


def math_ratios():
    core = quiet_core()
    out = subprocess.run(["taskset", "-c", str(core), bench_program("math_bench")],
                         capture_output=True, text=True, check=True)
    m = json.loads(out.stdout)
    print("on core %d, the idlest over half a second, unless said otherwise" % core)
    print("a run's calls: %d ln, %d exp; %d and %d of them take the accurate path"
          % (m["ln_calls"], m["exp_calls"], m["ln_slow"], m["exp_slow"]))
    print("ln %.1f ns, logl %.1f ns; exp %.1f ns, expl %.1f ns per call (medians of %d rounds)"
          % (m["ln_ns"], m["logl_ns"], m["exp_ns"], m["expl_ns"], m["rounds"]))
    print("ln / logl %.2f (the 21 rounds from %.2f to %.2f), exp / expl %.2f (from %.2f to %.2f) on core %d"
          % (m["ln_ratio"], m["ln_ratio_low"], m["ln_ratio_high"], m["exp_ratio"], m["exp_ratio_low"],
             m["exp_ratio_high"], core))
    # Each pair timed on one core in alternation, on every core in turn: a
    # core whose other thread is busy slows the two unequally, so the figure
    # is the median over the cores, with their spread beside it.
    per_core = {"ln": [], "exp": []}
    for c in sorted(os.sched_getaffinity(0)):
        out = subprocess.run(["taskset", "-c", str(c), bench_program("math_bench")],
                             capture_output=True, text=True, check=True)
        one = json.loads(out.stdout)
        per_core["ln"].append(one["ln_ratio"])
        per_core["exp"].append(one["exp_ratio"])
    for name, libm in (("ln", "logl"), ("exp", "expl")):
        v = per_core[name]
        report("%s / the C library's %s, per call (median of %d cores)" % (name, libm, len(v)),
               statistics.median(v), "x", 1.5)
        print("  (the cores from %.2f to %.2f)" % (min(v), max(v)))
    print("  (the accurate path: ln %.0f ns, exp %.0f ns per call)" % (m["ln_accurate_ns"], m["exp_accurate_ns"]))
    print("compute of a run: %.0f us; as it was, with logl and expl and every power afresh: %.0f us"
          % (m["compute_now_us"], m["compute_before_us"]))
    report("compute of a run / the compute as it was", m["compute_ratio"], "x", 1.0)
    print("the fit's elimination: %d subtractions, %d divisions, %d additions, %d tests of zero,"
          " %.1f us at %.2f, %.2f, %.2f, %.2f ns each (the unit's throughput, in registers)"
          % (m["elimination_subtractions"], m["elimination_divisions"], m["elimination_additions"],
             m["elimination_tests"], m["elimination_floor_us"], m["subtraction_ns"], m["division_ns"],
             m["addition_ns"], m["test_ns"]))
    print("the fit's distinct arguments: %d of ln, %d of exp; floor %.1f us, the fit %.1f us"
          % (m["fit_distinct_ln"], m["fit_distinct_exp"], m["fit_floor_us"], m["fit_us"]))
    # The floor is the unit's throughput with the values in its registers; the
    # elimination's steps wait on each other and on memory, so it runs at a
    # few times that.
    report("the fit / its floor", m["fit_floor_ratio"], "x", 4)


def exact_ratio():
    """The default run with --arithmetic exact against the 80-bit run, each
    its whole compute, on the idlest core (exact_bench)."""
    core = quiet_core()
    out = subprocess.run(["taskset", "-c", str(core), bench_program("exact_bench")],
                         capture_output=True, text=True, check=True)
    m = json.loads(out.stdout)
    print("the run in exact arithmetic: %.1f ms, in the 80-bit: %.0f us; the fit alone: %.1f ms and %.1f us"
          " (medians of %d rounds, in alternation, on core %d)"
          % (m["exact_run_ms"], m["extended_run_us"], m["exact_fit_ms"], m["extended_fit_us"], m["rounds"], core))
    report("exact run / the 80-bit run, the whole compute", m["run_ratio"], "x", 1000)
    # The elimination is where the rationals grow and nearly all of the
    # exact run's time: the fit alone, for comparison.
    print("  (the fit alone in exact arithmetic / in the 80-bit: %.0f x)" % m["fit_ratio"])


def bare_exec():
    out = subprocess.run([bench_program("pty_bench"), "100", LSQFIT, bench_program("one_line")],
                         capture_output=True, text=True, check=True)
    m = json.loads(out.stdout)
    print("exec to the last coefficient line on a bare pseudo-terminal: %.2f ms; a one-line C program: %.2f ms;"
          " %.2f ms more (medians of 100)" % (m["program_ms"], m["other_ms"], m["difference_ms"]))
    report("exec to the listing / the one-line program", m["ratio"], "x", 1.5)
    # The ratio moves with the machine's load (both sides wait on the
    # scheduler); what the program adds, in time, moves less.
    report("exec to the listing - the one-line program", m["difference_ms"], "ms", 1)


def picture_time(attributes, size):
    """From the key after the samples to the last byte of the curve's picture:
    the curve, the encoding and the writing; the median of 10 runs."""
    times = []
    for _ in range(10):
        # A terminal that takes sixel images of 2048 x 2048, as it says.
        t = RawTerminal([LSQFIT], b"\x1b[?2;0;2048;2048S", attributes, size=size)
        t.wait_until(lambda: b"a15:|" in t.raw, "the listing")
        t.send(b" ")
        t.wait_until(lambda: b"\x1b[?1049h" in t.raw, "the picture")
        while t.pump(0.1):  # the samples' picture, to its end
            pass
        start = time.monotonic()
        t.send(b" ")
        t.pump(5)
        last = time.monotonic()
        while t.pump(0.05):
            last = time.monotonic()
        times.append((last - start) * 1000)
        t.close()
    return statistics.median(times)


# What each protocol's image begins and ends with.
IMAGE_MARKS = {"kitty": (b"\x1b_Ga=T", b"\x1b_Gm=0\x1b\\"), "iterm": (b"\x1b]1337;File=", b"\a")}


def picture_bytes(protocol, size):
    """The bytes of the curve's image, and of the redraw after a resize that
    keeps its size (kitty places the image it holds)."""
    before = b"\x1b_Gi=31;OK\x1b\\" if protocol == "kitty" else b""
    env = {"LSQFIT_GRAPHICS": "iterm"} if protocol == "iterm" else None
    t = RawTerminal([LSQFIT], before, b"\x1b[?62c", size=size, env=env)
    begin, end = IMAGE_MARKS[protocol]
    t.wait_until(lambda: b"a15:|" in t.raw, "the listing")
    t.send(b" ")
    t.wait_until(lambda: end in t.raw[t.raw.find(begin):], "the samples' image")
    start = len(t.raw)
    t.send(b" ")
    t.wait_until(lambda: t.raw.find(begin, start) >= 0 and end in t.raw[t.raw.find(begin, start):], "the curve's image")
    while t.pump(0.1):
        pass
    first = t.raw.index(begin, start)
    image = t.raw.index(end, first) + len(end) - first
    start = len(t.raw)
    os.kill(t.pid, signal.SIGWINCH)
    t.pump(2)
    while t.pump(0.1):
        pass
    redraw = len(t.raw) - start
    t.close()
    return image, redraw


def picture_bytes_report():
    # 200 x 60 cells of 8 x 16 pixels: a picture of 1258 x 944.
    for protocol in ("kitty", "iterm"):
        image, redraw = picture_bytes(protocol, (200, 60, 0, 0))
        report("%s picture, 200 x 60" % protocol, image / 1024, "KB", 200)
        if protocol == "kitty":
            print("kitty redraw at the same size: %d bytes (the image placed again)" % redraw)


def key_to_samples_ratio(xvfb, work):
    """The key after the listing to the window showing the samples, beside a
    minimal SDL2 program that shows the same picture at the key: one that
    loads and starts SDL at the key, and one that has started it during the
    wait, as the program does; 10 runs of each in alternation."""
    samples = ppm_as_xwd_pixels(os.path.join(work, "samples.ppm"))
    picture = os.path.join(work, "samples.ppm")
    at_key = [bench_program("sdl_at_key"), picture]
    in_wait = [bench_program("sdl_at_key"), "--in-wait", picture]
    ours, started_at_key, started_in_wait = [], [], []
    for _ in range(10):
        ours.append(key_to_samples([LSQFIT], xvfb.display, samples))
        started_at_key.append(key_to_samples(at_key, xvfb.display, samples))
        started_in_wait.append(key_to_samples(in_wait, xvfb.display, samples))
    print("key to the samples in the window: %.1f ms; SDL2 started at the key: %.1f ms; SDL2 started"
          " during the wait: %.1f ms (medians of 10)"
          % (statistics.median(ours), statistics.median(started_at_key), statistics.median(started_in_wait)))
    report("key to samples / SDL2 started at the key", statistics.median(ours) / statistics.median(started_at_key),
           "x", 0.5)
    report("key to samples / SDL2 started during the wait",
           statistics.median(ours) / statistics.median(started_in_wait), "x", 1.25)


def key_to_samples_only():
    """LSQFIT_BENCH_ONLY=key-to-samples: that figure alone."""
    xvfb = Xvfb()
    work = tempfile.mkdtemp()
    try:
        subprocess.run([REFERENCE, os.path.join(work, "samples.ppm"), os.path.join(work, "curve.ppm")], check=True)
        key_to_samples_ratio(xvfb, work)
    finally:
        xvfb.stop()
        subprocess.run(["rm", "-rf", work])
    sys.exit(0 if all(results) else 1)


def pictures_only():
    """LSQFIT_BENCH_ONLY=pictures: the key-to-picture figures and the bytes
    of the kitty and iTerm2 pictures alone."""
    pictures()
    sys.exit(0 if all(results) else 1)


def encoder_figures():
    """The program's encoders against plain ones of the same pictures, written
    in the benchmark (picture_bench), interleaved: time and bytes per draw."""
    out = subprocess.run([bench_program("picture_bench")], capture_output=True, text=True, check=True)
    m = json.loads(out.stdout)
    names = {"sixel": "sixel", "half_blocks": "half blocks", "kitty": "kitty", "iterm": "iTerm2"}
    for size in ("200x60", "80x24"):
        for key, name in names.items():
            f = m["%s_%s" % (key, size)]
            print("%s at %s: %.0f us and %d bytes; the plain encoder %.0f us and %d bytes (medians of %d)"
                  % (name, size.replace("x", " x "), f["us"], f["bytes"], f["floor_us"], f["floor_bytes"],
                     m["rounds"]))
            report("%s draw, %s / a plain encoder, time" % (name, size.replace("x", " x ")),
                   f["us"] / f["floor_us"], "x", 2)
            report("%s draw, %s / a plain encoder, bytes" % (name, size.replace("x", " x ")),
                   f["bytes"] / f["floor_bytes"], "x", 1.2)


def picture_peak_mib(protocol, size):
    """The peak resident memory of a run that has drawn the curve's picture
    (with "none", the text screen alone, past the same keys)."""
    before = b"\x1b_Gi=31;OK\x1b\\" if protocol == "kitty" else b""
    attributes = b"\x1b[?62;4c" if protocol == "sixel" else b"\x1b[?62c"
    env = {"LSQFIT_GRAPHICS": protocol} if protocol in ("iterm", "symbols", "none") else None
    t = RawTerminal([LSQFIT], b"\x1b[?2;0;2048;2048S" + before, attributes, size=size, env=env)
    t.wait_until(lambda: b"a15:|" in t.raw, "the listing")
    peak = 0
    for _ in range(2):
        t.send(b" ")
        t.pump(5)
        while t.pump(0.2):
            pass
        try:  # the text screen alone may have come to its end: its last reading stands
            peak = max(peak, peak_rss_mib(t.pid))
        except (RuntimeError, OSError):
            break
    t.close()
    return peak


def picture_memory_report():
    """Every screen of the terminal at 200 x 60 cells; the window's is below."""
    size = (200, 60, 0, 0)
    names = (("none", "the text screen alone"), ("iterm", "iTerm2"), ("kitty", "kitty"), ("sixel", "sixel"),
             ("symbols", "half blocks"))
    peaks = {p: picture_peak_mib(p, size) for p, _ in names}
    for p, name in names:
        report("peak resident memory, %s, 200 x 60" % name, peaks[p], "MiB", 24)
    report("sixel mode's peak memory / the iTerm2 mode's", peaks["sixel"] / peaks["iterm"], "x", 1.5)
    report("half-block mode's peak memory / the iTerm2 mode's", peaks["symbols"] / peaks["iterm"], "x", 1.5)


def pictures():
    # A terminal of 160 x 61 cells of 8 x 16 pixels: a picture of 1280 x 960.
    large = (160, 61, 1280, 976)
    report("key to sixel picture, 1280 x 960 (median of 10)", picture_time(b"\x1b[?62;4c", large), "ms", 50)
    report("key to symbols picture, 160 x 61 (median of 10)", picture_time(b"\x1b[?62c", large), "ms", 50)
    picture_bytes_report()
    encoder_figures()
    picture_memory_report()


def main():
    if os.environ.get("LSQFIT_BENCH_ONLY") == "key-to-samples":
        key_to_samples_only()
    if os.environ.get("LSQFIT_BENCH_ONLY") == "pictures":
        pictures_only()
    print("machine: " + machine())
    math_ratios()
    exact_ratio()
    bare_exec()
    if SOFT_PIPELINE:
        soft_ratio()
    pictures()
    xvfb = Xvfb()
    work = tempfile.mkdtemp()
    try:
        subprocess.run([REFERENCE, os.path.join(work, "samples.ppm"), os.path.join(work, "curve.ppm")], check=True)

        # Exec to the listing on the emulated screen, 20 runs of each in
        # alternation, for comparison only: the harness's own cost (the same
        # for /bin/echo's line) is most of either figure, so the bound is on
        # the bare pseudo-terminal's figure above.
        shown, echo = [], []
        for _ in range(20):
            for argv, times in (([LSQFIT], shown), (["/bin/echo", "a15:|"], echo)):
                start = time.monotonic()
                t = Terminal(argv)
                t.wait_for("a15:|")
                times.append((time.monotonic() - start) * 1000)
                t.close()
        print("exec to the listing on an emulated screen: %.2f ms; /bin/echo's line: %.2f ms (medians of 20)"
              % (statistics.median(shown), statistics.median(echo)))

        key_to_samples_ratio(xvfb, work)

        # CPU during 10-second waits, then the peak memory of that whole run.
        t = Terminal([LSQFIT], xvfb.display)
        t.wait_for("a15:|")
        time.sleep(0.2)
        before = cpu_seconds(t.job)
        time.sleep(10)
        report("CPU during a 10 s wait in the terminal", (cpu_seconds(t.job) - before) * 1000, "ms", 10)
        t.send(b" ")
        while window_id(xvfb.display) is None:
            time.sleep(0.02)
        time.sleep(0.5)
        before = cpu_seconds(t.job)
        time.sleep(10)
        report("CPU during a 10 s wait with the window open", (cpu_seconds(t.job) - before) * 1000, "ms", 10)
        t.send(b" ")
        time.sleep(0.3)
        t.send(b" ")
        t.wait_for("Среднеквадратичное")
        report("peak resident memory of a run with the window", peak_rss_mib(t.job), "MiB", 24)
        t.send(b" ")
        t.wait_exit()
        t.close()
    finally:
        xvfb.stop()
        subprocess.run(["rm", "-rf", work])
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
