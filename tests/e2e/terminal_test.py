#!/usr/bin/python3
"""The program as a person meets it: on a pseudo-terminal read by a VT
emulator, as a foreground job of a job-control parent that never sets the
terminal's mode (an interactive shell would put it right after every job and
hide a lost restore). Every way out, at every moment, must leave the terminal
in the mode it had, and a stopped run must be stopped in that mode too.

Usage: terminal_test.py LSQFIT FAULT_PROBE JOB_PARENT INJECT_LIBRARY [unittest options]
LSQFIT_STORM_RUNS sets the runs of each phase of the stop/continue storm.
"""

import collections
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

import pyte

LSQFIT = FAULT_PROBE = JOB_PARENT = INJECT = ""
COLUMNS, ROWS = 80, 25
DISPLAY_VARS = ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")
ESCAPE = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]")


def fresh_pty_mode():
    """The mode a new pseudo-terminal starts in, which every run must leave."""
    master, slave = pty.openpty()
    try:
        return termios.tcgetattr(slave)
    finally:
        os.close(master)
        os.close(slave)


def in_program_mode(mode):
    return not mode[3] & (termios.ECHO | termios.ICANON)


class PtyScreen:
    """What both pseudo-terminal harnesses do with the screen their program
    draws: read it, wait for text on it, type on it. A subclass has fd (the
    master side), screen (pyte's) and pump(seconds)."""

    def text(self):
        return "\n".join(line.rstrip() for line in self.screen.display)

    def row(self, r):
        return self.screen.display[r].rstrip()

    def wait_for(self, needle, seconds=10):
        self.wait_until(lambda: needle in self.text(), repr(needle), seconds)

    def wait_until(self, condition, what, seconds=10):
        end = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > end:
                raise AssertionError("%s never came; the screen:\n%s" % (what, self.text()))
            self.pump(0.02)

    def send(self, data):
        os.write(self.fd, data)

    def mode(self):
        return termios.tcgetattr(self.fd)  # the slave's mode, read through the master


class Terminal(PtyScreen):
    """A program on a pseudo-terminal of 80 x 25, its screen kept by pyte, run
    as the foreground job of the job parent, which reports its stops and end."""

    def __init__(self, argv, display=None, env=None, ignore=(), close=(), term="xterm", answering=False):
        environment = {k: v for k, v in os.environ.items() if k not in DISPLAY_VARS + ("LSQFIT_GRAPHICS",)}
        environment.update(TERM=term, LC_ALL="C.UTF-8")
        if display:
            environment["DISPLAY"] = display
        environment.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        environment.update(env or {})
        environment = {k: v for k, v in environment.items() if v is not None}  # None: unset
        command_read, self.command_fd = os.pipe()
        self.event_fd, event_write = os.pipe()
        parent = [JOB_PARENT, str(command_read), str(event_write)]
        for signo in ignore:
            parent += ["-i", str(int(signo))]
        for fd in close:
            parent += ["-c", str(fd)]
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
                os.set_inheritable(command_read, True)
                os.set_inheritable(event_write, True)
                os.execve(JOB_PARENT, parent + argv, environment)
            finally:
                os._exit(127)
        os.close(command_read)
        os.close(event_write)
        # pyte's own screen answers no query; an answering one answers
        # Primary Device Attributes as a VT102 does.
        self.screen = AnsweringScreen(self) if answering else pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()  # every byte the program wrote, as it came
        self.event_bytes = b""
        self.events = collections.deque()
        self.seen = []          # every event, in order
        self.status = None      # exit status, or minus the signal's number
        self.job = int(self.event("started").split()[1])

    def pump(self, seconds):
        """Reads what arrives within the time; returns after the first piece."""
        watched = [fd for fd in (self.fd, self.event_fd) if fd >= 0]
        ready, _, _ = select.select(watched, [], [], seconds)
        got = False
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:  # the slave side is closed: nothing more to show
                data = b""
            if not data:
                continue
            got = True
            if fd == self.event_fd:
                self.event_bytes += data
                *lines, self.event_bytes = self.event_bytes.split(b"\n")
                self.events.extend(line.decode() for line in lines)
                self.seen.extend(line.decode() for line in lines)
            else:
                self.raw += data
                self.stream.feed(data)
        return got

    def drain(self):
        while self.pump(0.05):
            pass

    def event(self, kind, seconds=10):
        """The next event of this kind; an end seen on the way is kept."""
        end = time.monotonic() + seconds
        while True:
            while self.events:
                line = self.events.popleft()
                word, _, value = line.partition(" ")
                if word == "exited":
                    self.status = int(value)
                elif word == "signaled":
                    self.status = -int(value)
                if word == kind or (kind == "end" and word in ("exited", "signaled")):
                    return line
            if time.monotonic() > end:
                raise AssertionError("no %r event; the screen:\n%s" % (kind, self.text()))
            self.pump(0.02)

    def command(self, line):
        os.write(self.command_fd, line.encode() + b"\n")

    def mark(self):
        return len(self.raw)

    def report_line(self, since):
        """The first line written after the mark, without escape sequences."""
        text = ESCAPE.sub(b"", bytes(self.raw[since:])).decode("utf-8", "replace")
        lines = [line.strip() for line in text.replace("\r", "\n").split("\n")]
        return next((line for line in lines if line), "")

    def running(self):
        """Whether the job has not ended, after reading every report so far."""
        self.drain()
        while self.events:
            self.event(self.events[0].partition(" ")[0])
        return self.status is None

    def wait_exit(self, seconds=10):
        if self.status is None:
            self.event("end", seconds)
        if self.fd >= 0:
            self.drain()
        return self.status

    def hang_up(self):
        """The terminal goes away (its window closed, the link dropped)."""
        os.close(self.fd)
        self.fd = -1

    def close(self):
        if self.command_fd >= 0:
            os.close(self.command_fd)  # the parent kills a job still running and ends
            self.command_fd = -1
            os.waitpid(self.pid, 0)
        for fd in (self.fd, self.event_fd):
            if fd >= 0:
                os.close(fd)
        self.fd = self.event_fd = -1


class AnsweringScreen(pyte.Screen):
    def __init__(self, terminal):
        super().__init__(COLUMNS, ROWS)
        self.terminal = terminal

    def write_process_input(self, data):
        os.write(self.terminal.fd, data.encode())


class SilentXServer:
    """An X server that takes every connection and never says a word: a
    listening socket where the display's is, its connections held open."""

    def __init__(self):
        self.number = free_display_number()
        self.display = ":%d" % self.number
        self.path = "/tmp/.X11-unix/X%d" % self.number
        os.makedirs("/tmp/.X11-unix", exist_ok=True)
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.bind(self.path)
        self.socket.listen(16)
        self.held = []
        threading.Thread(target=self.take, daemon=True).start()

    def take(self):
        while True:
            try:
                self.held.append(self.socket.accept()[0])
            except OSError:  # stopped
                return

    def stop(self):
        os.unlink(self.path)
        self.socket.shutdown(socket.SHUT_RDWR)
        self.socket.close()
        for connection in self.held:
            connection.close()


class Xvfb:
    """A virtual X server on a free display number, for the window."""

    def __init__(self, screen="1024x768x24"):
        # Xvfb picks a free display number itself and reports it on a pipe,
        # so that tests running side by side never share one.
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        while select.select([read_end], [], [], 10)[0]:
            chunk = os.read(read_end, 16)
            number += chunk
            if not chunk or chunk.endswith(b"\n"):
                break
        os.close(read_end)
        if not number.strip():
            self.process.kill()
            raise RuntimeError("cannot start Xvfb")
        self.display = ":" + number.decode().strip()

    def window(self, seconds=10):
        """The id of the program's window once it is shown."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            found = subprocess.run(["xdotool", "search", "--name", "^lsqfit$"], capture_output=True,
                                   text=True, env=dict(os.environ, DISPLAY=self.display))
            if found.returncode == 0 and found.stdout.split():
                return found.stdout.split()[0]
            time.sleep(0.05)
        raise AssertionError("no window on " + self.display)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGCONT)
            self.process.terminate()
        self.process.wait()


class TerminalCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb()
        cls.user_mode = fresh_pty_mode()

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()

    def start(self, argv=None, display=True, xvfb=None, **options):
        display = (xvfb or self.xvfb).display if display else None
        t = Terminal(argv or [LSQFIT], display, **options)
        self.addCleanup(t.close)
        return t

    def own_xvfb(self):
        xvfb = Xvfb()
        self.addCleanup(xvfb.stop)
        return xvfb

    def scratch(self):
        """A folder of the test's own, removed after it."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def assert_mode_restored(self, t, what):
        self.assertEqual(t.mode(), self.user_mode, "terminal mode after " + what)

    def assert_way_out(self, t, status, report, since, what, mode=True):
        """One row of the table: the exit status, the first line of the report
        (a pattern; "" for none), the terminal mode before = after."""
        self.assertEqual(t.wait_exit(), status, "exit status after %s; the screen:\n%s" % (what, t.text()))
        line = t.report_line(since)
        if report:
            self.assertRegex(line, report, "report after " + what)
        else:
            self.assertEqual(line, "", "report after " + what)
        if mode:
            self.assert_mode_restored(t, what)

    def stop_and_continue(self, t, stop, what):
        stop()
        word, signo, mode = t.event("stopped").split()
        self.assertEqual(mode, "same", "mode while stopped by " + what)
        self.assert_mode_restored(t, "stopped by " + what)
        t.command("fg")
        return int(signo)

    def listing(self, t):
        """Waits for the coefficient listing and checks what it shows."""
        t.wait_until(lambda: re.match(r"^a15:\| -?\d+\.\d{3}$", t.row(16)), "the last coefficient line")
        self.assertEqual(t.row(0), "")  # the empty line at the top of the cleared screen
        for i in range(16):
            self.assertRegex(t.row(1 + i), r"^a%d:\| -?\d+\.\d{3}$" % i)
        self.assertEqual(t.row(1), "a0:| 4.886")

    def run_to_wait(self, wait, **options):
        """A run at one of its four waits; waits 2 and 3 are in the graphics stage."""
        t = self.start(**options)
        self.listing(t)
        for _ in range(wait - 1):
            t.send(b" ")
            time.sleep(0.15)
        if wait == 4:
            t.wait_for("Среднеквадратичное")
        return t

    def finish(self, t, wait):
        """Keys for the waits from this one on; the run ends normally."""
        for _ in range(5 - wait):
            t.send(b" ")
            time.sleep(0.15)


TABLE = r"^0 : 1\.000 ->"  # the first line after the graphics stage


class Run(TerminalCase):
    def test_whole_run_through_the_window(self):
        t = self.start()
        self.listing(t)
        t.send(b"\x1b")  # a lone Escape is one key
        time.sleep(0.2)
        t.send(b" ")     # the wait after the samples, from the terminal
        time.sleep(0.2)
        t.send(b"\x1b[A")  # Up is two characters: the wait after the curve and the last one
        self.assertEqual(t.wait_exit(), 0)
        # The residual table starts at the top of the blank screen graphics left.
        for i in range(11):
            self.assertRegex(t.row(i), r"^%d : %.3f ->  \d\.\d{14}E-\d{4}$" % (i, 1 + 0.3 * i))
        self.assertRegex(t.row(11), r"^Дисперсия равна:  \d\.\dE-\d{4}$")
        self.assertRegex(t.row(12), r"^Среднеквадратичное отклонение равно:  \d\.\dE-\d{4}$")
        self.assert_mode_restored(t, "the normal end")

    def test_no_display(self):
        t = self.start(display=False)
        self.listing(t)
        t.send(b" ")
        t.wait_for("Ошибка инициализации графики!")
        t.wait_for("DISPLAY")  # the cause, on the next line
        self.assertEqual(t.row(17), "Ошибка инициализации графики!")
        self.assertIn("DISPLAY", t.row(18))
        t.send(b"q")
        self.assertEqual(t.wait_exit(), 255)
        self.assertNotIn("->", t.text())
        self.assert_mode_restored(t, "the graphics failure")

    def test_extended_key_releases_two_waits(self):
        # Without a display there are two waits: after the listing and after
        # the failure report. An extended key is two characters, so it
        # releases both; a plain key only the first.
        for name, key in (("Up", b"\x1b[A"), ("F2, SS3", b"\x1bOQ"), ("F1, Linux console", b"\x1b[[A"),
                          ("F12", b"\x1b[24~"), ("Ctrl-Delete", b"\x1b[3;5~")):
            with self.subTest(key=name):
                t = self.start(display=False)
                self.listing(t)
                t.send(key)
                self.assertEqual(t.wait_exit(seconds=5), 255)
                # The emulator answers no query: no picture in the terminal either.
                self.assertEqual(t.row(18), "DISPLAY and WAYLAND_DISPLAY are not set; the terminal does not answer")
        t = self.start(display=False)
        self.listing(t)
        t.send(b"x")
        t.wait_for("DISPLAY and WAYLAND_DISPLAY are not set")
        time.sleep(0.3)
        self.assertTrue(t.running(), "a plain key released two waits")
        t.send(b"y")
        self.assertEqual(t.wait_exit(), 255)

    def test_characters_of_each_key(self):
        # The characters the real terminal's keyboard gives, as the probe
        # writes their codes: an extended key is a zero and its PC scan code.
        cases = (
            ("a", b"a", "97"),
            ("Up", b"\x1b[A", "0 72"),
            ("F1, SS3", b"\x1bOP", "0 59"),
            ("F1, Linux console", b"\x1b[[A", "0 59"),
            ("PgDn", b"\x1b[6~", "0 81"),
            ("Ctrl-Right", b"\x1b[1;5C", "0 77"),
            ("F12", b"\x1b[24~", "0 134"),
            ("Cyrillic Я", "Я".encode(), "159"),
            ("Enter", b"\r", "13"),
        )
        t = self.start([FAULT_PROBE, "keys"], display=False)
        t.wait_for("keys:")
        expected = []
        for name, key, codes in cases:
            t.send(key)
            expected.append(codes)
            t.wait_until(lambda: t.row(1).strip().endswith(" ".join(expected)), name)
        t.send(b"q")
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(t.row(1), "keys: " + " ".join(expected) + " end")

    def test_ended_input_never_hangs(self):
        # Input that is at its end, or ends during the run (the other side of
        # a pipe goes away), releases every wait at once, in the window too.
        env = {k: v for k, v in os.environ.items() if k not in DISPLAY_VARS}
        env["DISPLAY"] = self.xvfb.display
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        done = subprocess.run([LSQFIT], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=env, timeout=20)
        self.assertEqual(done.returncode, 0)
        self.assertIn("Среднеквадратичное".encode(), done.stdout)
        run = subprocess.Popen([LSQFIT], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        try:
            listing = b""
            while b"a15:|" not in listing:
                chunk = os.read(run.stdout.fileno(), 4096)
                self.assertTrue(chunk, "the output ended before the listing")
                listing += chunk
            run.stdin.close()  # at the first wait
            rest = run.stdout.read()
            self.assertEqual(run.wait(timeout=20), 0)
            self.assertIn("Среднеквадратичное".encode(), rest)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()

    def test_keys_typed_ahead_are_one_per_wait(self):
        t = self.start()
        self.listing(t)
        t.send(b"abc")  # three of the four waits
        t.wait_for("Среднеквадратичное")
        time.sleep(0.3)
        self.assertTrue(t.running(), "ended before the last key")
        t.send(b"d")
        self.assertEqual(t.wait_exit(), 0)


class TerminalTypes(TerminalCase):
    def test_clear_sequence_follows_term(self):
        # The bytes as written, before any emulator reads them.
        for term, clear in (("xterm", b"\x1b[H\x1b[2J"), ("vt100", b"\x1b[H\x1b[J"),
                            ("lsqfit-no-such-terminal", b"\x1b[H\x1b[2J"), ("dumb", None)):
            with self.subTest(term=term):
                # The window alone: the terminal is not asked about pictures.
                t = self.start(display=False, term=term, env={"LSQFIT_GRAPHICS": "window"})
                self.listing(t)
                t.send(b" ")
                t.wait_for("DISPLAY and WAYLAND_DISPLAY are not set")
                t.send(b" ")
                self.assertEqual(t.wait_exit(), 255)
                if clear is None:
                    self.assertNotIn(b"\x1b", t.raw, "an escape sequence for TERM=dumb")
                else:
                    self.assertTrue(t.raw.startswith(clear), "TERM=%s began with %r" % (term, bytes(t.raw[:16])))
                    self.assertEqual(t.raw.count(b"\x1b"), clear.count(b"\x1b"), "other escape sequences")


# Signals whose default action ends a process; each ends the run the same way
# after the terminal is put back. The faults among them are sent, not raised
# by an instruction, so they are no run-time error.
TERMINATING = [signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGABRT, signal.SIGUSR1,
               signal.SIGUSR2, signal.SIGALRM, signal.SIGPROF, signal.SIGVTALRM, signal.SIGXCPU,
               signal.SIGXFSZ, signal.SIGTRAP, signal.SIGSYS, signal.SIGPWR, signal.SIGIO,
               signal.SIGSTKFLT, signal.SIGILL, signal.SIGSEGV, signal.SIGFPE, signal.SIGBUS,
               signal.SIGRTMIN, signal.SIGRTMAX]


class WaysOut(TerminalCase):
    def test_ctrl_c_at_every_wait(self):
        for wait in range(1, 5):
            with self.subTest(wait=wait):
                t = self.run_to_wait(wait)
                since = t.mark()
                t.send(b"\x03")
                self.assert_way_out(t, 255, r"^\^C$", since, "Ctrl-C at wait %d" % wait)
                t.close()

    def test_terminating_signals(self):
        for i, sig in enumerate(TERMINATING):
            wait = 1 + i % 4
            with self.subTest(signal=sig.name, wait=wait):
                t = self.run_to_wait(wait)
                since = t.mark()
                os.kill(t.job, sig)
                self.assert_way_out(t, -sig, "", since, "%s at wait %d" % (sig.name, wait))
                t.close()

    def test_ignored_interrupt_stays_ignored(self):
        t = self.run_to_wait(1, ignore=[signal.SIGINT])
        since = t.mark()
        t.send(b"\x03")  # taken by the terminal as the signal, which is ignored
        time.sleep(0.3)
        self.assertTrue(t.running())
        self.finish(t, 1)
        self.assert_way_out(t, 0, TABLE, since, "Ctrl-C with SIGINT ignored")

    def test_output_into_a_pipe_that_closes(self):
        # A shell without job control, which leaves the mode alone, runs the pipe.
        started = time.monotonic()
        t = self.start(["/bin/bash", "-c", LSQFIT + ' | head -1; exit "${PIPESTATUS[0]}"'], display=False)
        self.assertEqual(t.wait_exit(seconds=5), 128 + signal.SIGPIPE, "did not end like a filter")
        self.assertLess(time.monotonic() - started, 3, "the run hung on a closed pipe")
        self.assert_mode_restored(t, "the pipe closed")


class Stops(TerminalCase):
    """Ctrl-Z and the other stop signals: stopped with the user's mode, on in
    the program's after fg, and at the end the user's again."""

    def test_stop_and_fg_at_every_wait(self):
        stops = [(signal.SIGTSTP, lambda t: t.send(b"\x1a"))] * 4
        stops += [(signal.SIGTTIN, lambda t: os.kill(t.job, signal.SIGTTIN)),
                  (signal.SIGTTOU, lambda t: os.kill(t.job, signal.SIGTTOU))]
        for i, (sig, stop) in enumerate(stops):
            wait = 1 + i % 4
            with self.subTest(signal=sig.name, wait=wait):
                t = self.run_to_wait(wait)
                what = "%s at wait %d" % (sig.name, wait)
                self.assertEqual(self.stop_and_continue(t, lambda: stop(t), what), sig)
                t.wait_until(lambda: in_program_mode(t.mode()), "program mode after fg")
                since = t.mark()
                self.finish(t, wait)
                self.assert_way_out(t, 0, TABLE if wait < 4 else "", since, what)
                t.close()

    def test_stop_during_the_exit(self):
        # A library's destructor stops the run after its own restore at exit.
        t = self.run_to_wait(4, env={"LD_PRELOAD": INJECT, "LSQFIT_INJECT": "stop-at-exit",
                                     "ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0"})
        since = t.mark()
        self.stop_and_continue(t, lambda: t.send(b" "), "SIGTSTP during the exit")
        self.assert_way_out(t, 0, "", since, "SIGTSTP during the exit")


class SessionBus(TerminalCase):
    """SDL asks for the session bus when the window opens. A desktop has one;
    a machine with dbus-x11 and none starts one for the display through
    dbus-launch; a machine without dbus-x11 has none at all. Each way, a stop
    during the exit (which once stopped dbus-launch too, and hung both) ends
    as it should, and nothing the run started outlives it."""

    def survivors(self, marker):
        """Live processes whose environment carries the run's marker."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % pid) as f:
                    if f.read().rpartition(")")[2].split()[0] == "Z":
                        continue
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if marker.encode() in f.read().split(b"\0"):
                        with open("/proc/%s/cmdline" % pid, "rb") as c:
                            found.append(c.read().replace(b"\0", b" ").decode(errors="replace"))
            except OSError:
                continue
        return found

    def own_bus(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(bus.wait)
        self.addCleanup(bus.terminate)
        return bus.stdout.readline().strip()

    def test_stop_during_the_exit_with_and_without_a_bus(self):
        launch = os.path.exists("/usr/bin/dbus-launch")
        # What the run itself starts: a bus for the display, where it can.
        rows = (("no bus named; dbus-launch " + ("present" if launch else "absent here"), None, "", launch),
                ("no bus named; no dbus-launch", None, ",no-dbus-launch", False),
                ("a session bus of its own", self.own_bus(), "", False),
                ("a bus named that is not there", "unix:path=/nonexistent/bus", "", False))
        for what, address, inject, launched in rows:
            with self.subTest(what):
                marker = "LSQFIT_TEST_RUN=%d-%s" % (os.getpid(), what.replace(" ", "-"))
                name, _, value = marker.partition("=")
                xvfb = Xvfb()
                try:
                    env = {"LD_PRELOAD": INJECT, "LSQFIT_INJECT": "stop-at-exit" + inject,
                           "ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0",
                           "DBUS_SESSION_BUS_ADDRESS": address, name: value}
                    t = self.run_to_wait(4, xvfb=xvfb, env=env)
                    started = any("dbus-daemon" in p for p in self.survivors(marker))
                    self.assertEqual(started, launched, "a bus started for the display with " + what)
                    since = t.mark()
                    self.stop_and_continue(t, lambda: t.send(b" "), "SIGTSTP during the exit")
                    self.assert_way_out(t, 0, "", since, "SIGTSTP during the exit, " + what)
                    t.close()
                finally:
                    xvfb.stop()
                end = time.monotonic() + 5
                while self.survivors(marker) and time.monotonic() < end:
                    time.sleep(0.05)
                self.assertEqual(self.survivors(marker), [], "left behind with " + what)


class Faults(TerminalCase):
    def probe(self, fault, **options):
        t = self.start([FAULT_PROBE, fault], display=False, **options)
        t.wait_for("probe ready")
        since = t.mark()
        t.send(b" ")
        return t, since

    def test_run_time_error_stop_in_the_main_thread(self):
        for fault, code in (("ln", 207), ("div", 200), ("exp", 205), ("null", 216)):
            with self.subTest(fault=fault):
                t, since = self.probe(fault)
                report = r"^pending Runtime error %d at [0-9A-F]{4}:[0-9A-F]{4}\.$" % code
                self.assert_way_out(t, code, report, since, "fault " + fault)
                t.close()

    def test_location_is_the_faulting_instruction(self):
        t, since = self.probe("null")
        t.wait_exit()
        found = re.search(r"Runtime error 216 at ([0-9A-F]{4}):([0-9A-F]{4})\.", t.report_line(since))
        self.assertIsNotNone(found, t.text())
        offset = int(found.group(1), 16) << 16 | int(found.group(2), 16)
        symbols = subprocess.run(["nm", "-C", "-S", FAULT_PROBE], capture_output=True, text=True, check=True)
        line = next(l for l in symbols.stdout.splitlines() if "store_through_null()" in l)
        start, size = (int(v, 16) for v in line.split()[:2])
        self.assertTrue(start <= offset < start + size,
                        "%X is not inside store_through_null at %X, %X bytes" % (offset, start, size))

    def test_uncaught_exception_and_abort(self):
        # The pending text is not the stop's: nothing flushes it.
        for fault, report in (("throw", r"^terminate called after throwing"), ("abort", "")):
            with self.subTest(fault=fault):
                t, since = self.probe(fault)
                self.assert_way_out(t, -signal.SIGABRT, report, since, fault)
                t.close()

    def test_in_the_watcher_thread(self):
        env = {"LD_PRELOAD": INJECT, "ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0"}
        for fault, status, report in (("watcher-segv", 216, r"^Runtime error 216 at [0-9A-F]{4}:[0-9A-F]{4}\.$"),
                                      ("watcher-fpe", 200, r"^Runtime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\.$"),
                                      ("watcher-x87", 0, TABLE)):  # masked there: no fault
            with self.subTest(fault=fault):
                t = self.run_to_wait(1, env=dict(env, LSQFIT_INJECT=fault))
                since = t.mark()
                self.finish(t, 1)  # the watcher starts watching at the second wait
                self.assert_way_out(t, status, report, since, fault)
                t.close()


class Display(TerminalCase):
    """The display goes away under the window, or does not answer at all."""

    LOST = r"^lsqfit: lost the connection to display :\d+: the server went away$"
    LOST_WINDOW = r"^lsqfit: lost the window on display :\d+: BadWindow"

    def test_x_server_ends(self):
        xvfb = self.own_xvfb()
        t = self.run_to_wait(2, xvfb=xvfb)
        xvfb.window()
        since = t.mark()
        xvfb.process.kill()
        self.assert_way_out(t, 255, self.LOST, since, "the X server killed")

    def test_window_gone(self):
        # Its client killed (xkill), or the window destroyed under it.
        for what, wait, command, report in (("xkill", 3, ["xkill", "-id"], self.LOST),
                                            ("the window destroyed", 2, ["xdotool", "windowclose"],
                                             self.LOST_WINDOW)):
            with self.subTest(what):
                xvfb = self.own_xvfb()
                t = self.run_to_wait(wait, xvfb=xvfb)
                window = xvfb.window()
                since = t.mark()
                subprocess.run(command + [window], env=dict(os.environ, DISPLAY=xvfb.display),
                               capture_output=True, check=True)
                self.assert_way_out(t, 255, report, since, what)
                t.close()

    def test_late_error_at_the_close(self):
        # The answer to a request made before the window closed can come as
        # late as the closing of the connection, after SDL has put Xlib's own
        # handler back: it must not end the run.
        env = {"LD_PRELOAD": INJECT, "LSQFIT_INJECT": "late-x-error",
               "ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0"}
        t = self.run_to_wait(3, env=env)
        t.send(b" ")
        t.wait_until(lambda: re.search(r"Среднеквадратичное отклонение равно:  \d\.\dE-\d{4}", t.text()),
                     "the standard deviation")
        since = t.mark()
        t.send(b" ")
        self.assert_way_out(t, 0, "", since, "an X error read at the close")

    def test_ctrl_c_while_the_display_does_not_answer(self):
        xvfb = self.own_xvfb()
        xvfb.process.send_signal(signal.SIGSTOP)
        t = self.run_to_wait(1, xvfb=xvfb)
        t.send(b" ")
        time.sleep(0.5)  # the graphics start is blocked on the server
        self.assertTrue(t.running())
        since = t.mark()
        started = time.monotonic()
        t.send(b"\x03")
        self.assert_way_out(t, 255, r"^\^C$", since, "Ctrl-C during a blocked graphics start")
        self.assertLess(time.monotonic() - started, 2)

    def test_picture_in_place_of_the_window_says_why(self):
        # With a display named the user expects a window: the picture that
        # takes its place says why, in one line on standard error, the names
        # from outside with their control characters shown as escapes. With
        # none named, or the picture asked for, nothing is said.
        number = free_display_number()
        why = "lsqfit: no window, the plot is shown in the terminal: "
        for env, line in (
                ({}, None),
                ({"DISPLAY": ":%d" % number}, why + "cannot open display :%d" % number),
                ({"WAYLAND_DISPLAY": "lsqfit-none"}, why + "cannot open Wayland display lsqfit-none"),
                ({"DISPLAY": ":%d" % number, "WAYLAND_DISPLAY": "lsqfit-none"},
                 why + "cannot open display :%d or Wayland display lsqfit-none" % number),
                ({"WAYLAND_DISPLAY": "lsqfit-\x1b]0;x\x07\x7f"},
                 why + "cannot open Wayland display lsqfit-\\e]0;x\\a\\x7f"),
                ({"DISPLAY": ":%d" % number, "LSQFIT_GRAPHICS": "symbols"}, None)):
            with self.subTest(env=env):
                errors = os.path.join(self.scratch(), "stderr")
                command = ["/bin/sh", "-c", 'exec "$0" 2>"$1"', LSQFIT, errors]
                t = self.start(command, display=False, env=env, answering=True)
                self.listing(t)
                t.send(b" ")
                t.wait_until(lambda: b"\x1b[?1049h" in t.raw, "the picture on the terminal")
                self.finish(t, 2)
                self.assertEqual(t.wait_exit(), 0)
                with open(errors, encoding="utf-8") as f:
                    self.assertEqual(f.read(), line + "\n" if line else "")

    def test_display_that_never_answers(self):
        # Given up within the bound, found while the listing waits or at the
        # key: the choice goes on as for a display that cannot be opened, to
        # the picture on a terminal that answers, else to the failure report.
        server = SilentXServer()
        self.addCleanup(server.stop)
        silent = "cannot open display %s: it did not answer" % server.display
        for what, env, answering, ahead, cause in (
                ("after the listing", {}, False, False, silent + "; the terminal does not answer"),
                ("typed ahead", {}, False, True, silent + "; the terminal does not answer"),
                ("the window asked for", {"LSQFIT_GRAPHICS": "window"}, False, False, silent),
                ("a terminal that answers", {}, True, False, None)):
            with self.subTest(what):
                t = self.start(display=False, env=dict(env, DISPLAY=server.display), answering=answering)
                if ahead:
                    t.send(b" ")
                    key = time.monotonic()
                self.listing(t)
                if not ahead:
                    time.sleep(0.3)
                    self.assertTrue(t.running())
                    t.send(b" ")
                    key = time.monotonic()
                if cause is None:
                    t.wait_until(lambda: b"\x1b[?1049h" in t.raw, "the picture on the terminal", 12)
                else:
                    t.wait_for("Ошибка инициализации графики!", 12)
                    t.wait_for(cause, 1)
                    self.assertEqual((t.row(17), t.row(18)), ("Ошибка инициализации графики!", cause))
                self.assertLess(time.monotonic() - key, 12, "given up %s" % what)
                time.sleep(0.3)
                self.assertTrue(t.running(), "the wait after the graphics start was released without a key")
                if cause is None:
                    self.finish(t, 3)
                    t.wait_until(lambda: re.match(TABLE, t.row(0)), "the residual table")
                t.send(b" ")
                self.assertEqual(t.wait_exit(), 0 if cause is None else 255)
                self.assert_mode_restored(t, "a display that never answers, " + what)
                t.close()

    def test_window_under_memory_limits(self):
        # Under an address-space limit the window's run ends as a run does, in
        # the graphics failure saying "out of memory", or with "lsqfit: out of
        # memory" and status 1; never as a crash, and the terminal is put
        # back. Not under the sanitizers, whose own memory a limit breaks.
        with open(LSQFIT, "rb") as f:
            if b"__asan_init" in f.read():
                self.skipTest("the sanitizers' memory is no program's")
        ways = set()
        for mib in (512, 64, 32, 16):
            with self.subTest(limit=mib):
                argv = ["/bin/sh", "-c", 'ulimit -v %d && exec "$0"' % (mib * 1024), LSQFIT]
                t = self.start(argv=argv, env={"LSQFIT_GRAPHICS": "window"})
                end = time.monotonic() + 30
                while t.running():
                    self.assertLess(time.monotonic(), end, "the run did not end")
                    t.send(b" ")
                    time.sleep(0.3)
                text = ESCAPE.sub(b"", bytes(t.raw)).decode("utf-8", "replace").replace("\r", "")
                self.assertNotIn("Runtime error", text)
                self.assert_mode_restored(t, "a window under %d MiB" % mib)
                if t.status == 0:
                    self.assertIn("Среднеквадратичное", text)
                elif t.status == 255:
                    self.assertRegex(text, r"Ошибка инициализации графики!\n[^\n]*out of memory")
                    ways.add("failure")
                else:
                    self.assertEqual((t.status, text.rstrip().rsplit("\n", 1)[-1]), (1, "lsqfit: out of memory"))
                    ways.add("no memory")
                t.close()
        self.assertTrue(ways, "the window never ran out of memory")


def free_display_number():
    """An X display number with no server behind it."""
    number = 59
    while os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
        number += 1
    return number


class Prepared(TerminalCase):
    """The graphics screen is made ready during the wait after the listing:
    the key finds it so, and nothing of it shows, fails or gets in the way
    before the key."""

    SETTLED = 0.5  # long enough for any preparation to have ended

    def loaded(self, t, library):
        with open("/proc/%d/maps" % t.job) as f:
            return library in f.read()

    def has_socket(self, t):
        fds = "/proc/%d/fd" % t.job
        return any(os.readlink(os.path.join(fds, fd)).startswith("socket:") for fd in os.listdir(fds))

    def test_only_what_will_be_used_is_ready_at_the_first_wait(self):
        # The window's: SDL loaded and connected to the display; a picture's:
        # libchafa; neither for LSQFIT_GRAPHICS=none or TERM=dumb.
        for display, env, term, window, picture in (
                (True, {}, "xterm", True, False),
                (True, {"LSQFIT_GRAPHICS": "window"}, "xterm", True, False),
                (True, {"LSQFIT_GRAPHICS": "none"}, "xterm", False, False),
                (True, {"LSQFIT_GRAPHICS": "sixel"}, "xterm", False, True),
                (False, {}, "xterm", False, True),
                (False, {}, "dumb", False, False)):
            with self.subTest(display=display, env=env, term=term):
                t = self.start(display=display, env=env, term=term)
                t.wait_for("a15:|")
                time.sleep(self.SETTLED)
                self.assertEqual(self.loaded(t, "libSDL2"), window, "SDL2 loaded")
                self.assertEqual(self.has_socket(t), window, "a connection to the display")
                self.assertEqual(self.loaded(t, "libchafa"), picture, "libchafa loaded")
                t.close()

    def test_nothing_shown_or_reported_before_the_key(self):
        # With no display the failure is found while the first wait waits,
        # and reported only after the key, in the words of a start at the key.
        number = free_display_number()
        for env, cause in (({}, "DISPLAY and WAYLAND_DISPLAY are not set; the terminal does not answer"),
                           ({"DISPLAY": ":%d" % number}, "cannot open display :%d; the terminal does not answer"
                            % number),
                           ({"LSQFIT_GRAPHICS": "window"}, "DISPLAY and WAYLAND_DISPLAY are not set")):
            with self.subTest(env=env):
                t = self.start(display=False, env=env)
                self.listing(t)
                since = t.mark()
                time.sleep(self.SETTLED)
                t.drain()
                self.assertEqual(t.report_line(since), "", "written before the key")
                self.assertEqual([t.row(r) for r in range(17, ROWS)], [""] * (ROWS - 17))
                self.assertTrue(t.running())
                t.send(b" ")
                t.wait_for("Ошибка инициализации графики!")
                t.wait_for(cause)
                self.assertEqual((t.row(17), t.row(18)), ("Ошибка инициализации графики!", cause))
                time.sleep(0.3)
                self.assertTrue(t.running(), "the failure's wait was released without a key")
                t.send(b" ")
                self.assertEqual(t.wait_exit(), 255)
                t.close()

    def stalled_preparation(self):
        """A run at its first wait while its display does not answer: the
        preparation is blocked on the server, which the caller continues."""
        xvfb = self.own_xvfb()
        xvfb.process.send_signal(signal.SIGSTOP)
        t = self.start(xvfb=xvfb)
        self.listing(t)
        time.sleep(0.3)
        self.assertTrue(t.running())
        return xvfb, t

    def test_key_typed_during_the_preparation(self):
        # The key waits for the preparation's end, no longer, and then shows
        # the window: it is not lost, and each later wait takes one key.
        xvfb, t = self.stalled_preparation()
        t.send(b" ")
        time.sleep(0.3)
        self.assertTrue(t.running())
        continued = time.monotonic()
        xvfb.process.send_signal(signal.SIGCONT)
        xvfb.window(seconds=3)
        self.assertLess(time.monotonic() - continued, 3)
        for wait in (2, 3):
            time.sleep(0.3)
            self.assertTrue(t.running(), "ended before the key of wait %d" % wait)
            self.assertNotRegex(t.text(), TABLE[1:], "the table before the key of wait %d" % wait)
            t.send(b" ")
        t.wait_until(lambda: re.match(TABLE, t.row(0)), "the residual table")
        t.wait_for("Среднеквадратичное")
        time.sleep(0.3)
        self.assertTrue(t.running(), "ended before the last key")
        t.send(b" ")
        self.assertEqual(t.wait_exit(), 0)

    def test_ways_out_during_the_preparation(self):
        for what, act, status, report in (
                ("Ctrl-C", lambda t: t.send(b"\x03"), 255, r"^\^C$"),
                ("SIGTERM", lambda t: os.kill(t.job, signal.SIGTERM), -signal.SIGTERM, "")):
            with self.subTest(way=what):
                xvfb, t = self.stalled_preparation()
                since = t.mark()
                started = time.monotonic()
                act(t)
                self.assert_way_out(t, status, report, since, what + " during the preparation")
                self.assertLess(time.monotonic() - started, 2)
                xvfb.process.send_signal(signal.SIGCONT)
                t.close()

    def test_stop_during_the_preparation(self):
        # Stopped in the user's mode, on after fg; the preparation goes on and
        # the run ends normally.
        xvfb, t = self.stalled_preparation()
        t.send(b"\x1a")
        _, signo, mode = t.event("stopped").split()
        self.assertEqual((int(signo), mode), (signal.SIGTSTP, "same"))
        self.assert_mode_restored(t, "stopped during the preparation")
        t.command("fg")
        t.wait_until(lambda: in_program_mode(t.mode()), "program mode after fg")
        xvfb.process.send_signal(signal.SIGCONT)
        t.send(b" ")
        xvfb.window(seconds=3)
        since = t.mark()
        self.finish(t, 2)
        self.assert_way_out(t, 0, TABLE, since, "a stop during the preparation")


class Descriptors(TerminalCase):
    def test_closed_standard_descriptors(self):
        listing = r"^a0:\| -?\d+\.\d{3}$"  # its first line; the digits are pinned above
        for fd, status, report in ((0, 0, listing),  # ended input: every wait returns
                                   (1, 1, r"^lsqfit: standard output is closed$"),
                                   (2, 0, listing)):
            with self.subTest(closed=fd):
                t = self.start(close=[fd])
                if fd == 2:
                    self.listing(t)
                    self.finish(t, 1)
                self.assert_way_out(t, status, report, 0, "descriptor %d closed" % fd)
                t.close()

    def test_hangup_ignored_as_nohup_does(self):
        t = self.run_to_wait(1, display=False, ignore=[signal.SIGHUP])
        t.hang_up()
        # The input ends with the terminal: the run goes on to the graphics
        # failure, as with its input at its end, instead of dying of SIGHUP.
        self.assertEqual(t.wait_exit(), 255)


class Storm(TerminalCase):
    """SIGTSTP and SIGCONT 1 ms apart at each wait and during the exit: never
    stopped in the program's mode, in it again after the last fg, and ended in
    the user's."""

    RUNS = int(os.environ.get("LSQFIT_STORM_RUNS", "2"))
    CYCLES = 30

    def storm(self, t):
        t.command("storm %d" % self.CYCLES)
        _, stops, changed = t.event("storm", seconds=30).split()
        self.assertEqual(int(changed), 0, "stopped in the program's mode %s of %s times" % (changed, stops))

    def run_phase(self, phase):
        for run in range(self.RUNS):
            with self.subTest(phase=phase, run=run):
                t = self.run_to_wait(min(phase, 4))
                if phase == 5:  # during the exit
                    t.send(b" ")
                    self.storm(t)
                else:
                    time.sleep(0.05)
                    self.storm(t)
                    t.wait_until(lambda: in_program_mode(t.mode()), "program mode after the storm", 3)
                    self.finish(t, phase)
                self.assertEqual(t.wait_exit(), 0)
                late = [e for e in t.seen if e.startswith("stopped") and not e.endswith("same")]
                self.assertEqual(late, [], "stopped in the program's mode")
                self.assert_mode_restored(t, "the storm in phase %d" % phase)
                t.close()

    def test_at_every_wait_and_the_exit(self):
        phase = os.environ.get("LSQFIT_STORM_PHASE")
        for p in [int(phase)] if phase else range(1, 6):
            self.run_phase(p)


class InAShell(TerminalCase):
    """Keys left over at the end must not reach the shell that reads next."""

    def shell(self, display=True):
        t = self.start(["/bin/bash", "--norc", "--noprofile", "-i"], display=display)
        t.send(b"PS1='$ '; stty sane; unset HISTFILE; clear\r")
        t.wait_for("$")
        time.sleep(0.1)
        self.shell_mode = t.mode()
        return t

    def command(self, t, line):
        t.send(line.encode() + b"\r")

    def assert_type_ahead_discarded(self, t, what):
        """The keys left over were typed as a command: the shell must not run it."""
        self.command(t, "echo done''marker")
        t.wait_for("donemarker")
        self.assertNotIn("LEFTOVER", t.text(), "keys typed ahead reached the shell after " + what)

    def test_type_ahead_discarded_at_every_end(self):
        leftover = b"echo LEFT''OVER\r"
        ends = (
            ("the normal end", LSQFIT, True, b"    ", 0),
            ("the graphics failure", LSQFIT, False, b"  ", 255),
            ("Ctrl-C", LSQFIT, True, b"\x03", 255),
            ("the run-time error stop", FAULT_PROBE + " ln", False, b" ", 207),
        )
        for what, command, display, keys, status in ends:
            with self.subTest(end=what):
                t = self.shell(display=display)
                self.command(t, command)
                t.wait_for("a15:|" if command == LSQFIT else "probe ready")
                t.send(keys + leftover)  # all at once: the rest is unread at the end
                t.wait_until(lambda: t.row(t.screen.cursor.y) == "$", "the prompt after the run")
                self.command(t, "echo status=$?")
                self.assert_type_ahead_discarded(t, what)
                self.assertIn("status=%d" % status, t.text())
                self.assertEqual(t.mode(), self.shell_mode, "terminal mode after " + what)
                t.close()

    def test_help_and_version_leave_the_terminal_alone(self):
        # Keys typed while they run stay for the next program: the mode is
        # never touched, and the screen is not cleared.
        for option in ("--help", "--version"):
            with self.subTest(option=option):
                t = self.shell()
                # The keys arrive while the shell waits, before the program starts.
                self.command(t, "echo wai''ting; sleep 1; %s %s; read -r line; echo got=$line" % (LSQFIT, option))
                t.wait_for("waiting")
                start = len(t.raw)
                t.send(b"kept\r")
                t.wait_for("got=kept", seconds=5)
                self.assertNotIn(b"\x1b[H", t.raw[start:], "the screen was cleared")
                self.assertIn(b"lsqfit", t.raw[start:])
                t.close()


def main():
    global LSQFIT, FAULT_PROBE, JOB_PARENT, INJECT
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    LSQFIT, FAULT_PROBE, JOB_PARENT, INJECT = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)


if __name__ == "__main__":
    main()
