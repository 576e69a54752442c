#!/usr/bin/python3
"""The program as a person meets it: on a pseudo-terminal read by a VT
emulator, in a shell with job control, interrupted, killed, piped, and with
and without a display. Every way out must leave the terminal as it was.

Usage: terminal_test.py LSQFIT FAULT_PROBE [unittest options]
"""

import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time
import unittest

import pyte

LSQFIT = ""
FAULT_PROBE = ""
COLUMNS, ROWS = 80, 25
DISPLAY_VARS = ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")


def fresh_pty_mode():
    """The mode a new pseudo-terminal starts in, which every run must leave."""
    master, slave = pty.openpty()
    try:
        return termios.tcgetattr(slave)
    finally:
        os.close(master)
        os.close(slave)


class Terminal:
    """A program on a pseudo-terminal of 80 x 25, its screen kept by pyte."""

    def __init__(self, argv, display=None, term="xterm"):
        env = {k: v for k, v in os.environ.items() if k not in DISPLAY_VARS}
        env["TERM"] = term
        env["LC_ALL"] = "C.UTF-8"
        if display:
            env["DISPLAY"] = display
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
            os.execve(argv[0], argv, env)
        self.screen = pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()  # every byte the program wrote, as it came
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
        if not data:
            return False
        self.raw += data
        self.stream.feed(data)
        return True

    def drain(self):
        while self.pump(0.05):
            pass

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
                raise AssertionError("%s never appeared; the screen:\n%s" % (what, self.text()))
            self.pump(0.02)

    def send(self, data):
        os.write(self.fd, data)

    def mode(self):
        return termios.tcgetattr(self.fd)  # the slave's mode, read through the master

    def wait_exit(self, seconds=10):
        end = time.monotonic() + seconds
        while self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                break
            if time.monotonic() > end:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
                raise AssertionError("the run did not end; the screen:\n" + self.text())
            self.pump(0.02)
        self.drain()
        return self.status

    def close(self):
        if self.fd < 0:
            return
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except ProcessLookupError:
                pass
        os.close(self.fd)
        self.fd = -1


class Xvfb:
    """A virtual X server on a free display number, for the window."""

    def __init__(self):
        # Xvfb picks a free display number itself and reports it on a pipe,
        # so that tests running side by side never share one.
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        ready, _, _ = select.select([read_end], [], [], 10)
        while ready:
            chunk = os.read(read_end, 16)
            if not chunk or chunk.endswith(b"\n"):
                number += chunk
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            self.process.kill()
            raise RuntimeError("cannot start Xvfb")
        self.display = ":" + number.decode().strip()

    def stop(self):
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

    def start(self, argv=None, display=True, term="xterm"):
        t = Terminal(argv or [LSQFIT], self.xvfb.display if display else None, term)
        self.addCleanup(t.close)
        return t

    def assert_mode_restored(self, t, what):
        self.assertEqual(t.mode(), self.user_mode, "terminal mode after " + what)

    def listing(self, t):
        """Waits for the coefficient listing and checks what it shows."""
        t.wait_until(lambda: re.match(r"^a15:\| -?\d+\.\d{3}$", t.row(16)), "the last coefficient line")
        self.assertEqual(t.row(0), "")  # the empty line at the top of the cleared screen
        for i in range(16):
            self.assertRegex(t.row(1 + i), r"^a%d:\| -?\d+\.\d{3}$" % i)
        self.assertEqual(t.row(1), "a0:| 4.886")


class Run(TerminalCase):
    def test_whole_run_through_the_window(self):
        t = self.start()
        self.listing(t)
        t.send(b"\x1b")  # a lone Escape is one key
        time.sleep(0.2)
        t.send(b" ")     # the wait after the samples, from the terminal
        time.sleep(0.2)
        t.send(b"\x1b[A")  # Up is two characters: the wait after the curve and the last one
        self.assertEqual(os.waitstatus_to_exitcode(t.wait_exit()), 0)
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
        self.assertEqual(os.waitstatus_to_exitcode(t.wait_exit()), 255)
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
                self.assertEqual(os.waitstatus_to_exitcode(t.wait_exit(seconds=5)), 255)
                self.assertEqual(t.row(18), "DISPLAY and WAYLAND_DISPLAY are not set")
        t = self.start(display=False)
        self.listing(t)
        t.send(b"x")
        t.wait_for("DISPLAY and WAYLAND_DISPLAY are not set")
        time.sleep(0.3)
        self.assertEqual(os.waitpid(t.pid, os.WNOHANG)[0], 0, "a plain key released two waits")
        t.send(b"y")
        self.assertEqual(os.waitstatus_to_exitcode(t.wait_exit()), 255)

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
        time.sleep(0.5)
        self.assertIsNone(t.status)
        t.wait_for("Среднеквадратичное")
        self.assertEqual(os.waitpid(t.pid, os.WNOHANG)[0], 0, "ended before the last key")
        t.send(b"d")
        self.assertEqual(os.waitstatus_to_exitcode(t.wait_exit()), 0)


class TerminalTypes(TerminalCase):
    def test_clear_sequence_follows_term(self):
        # The bytes as written, before any emulator reads them.
        for term, clear in (("xterm", b"\x1b[H\x1b[2J"), ("vt100", b"\x1b[H\x1b[J"),
                            ("lsqfit-no-such-terminal", b"\x1b[H\x1b[2J"), ("dumb", None)):
            with self.subTest(term=term):
                t = self.start(display=False, term=term)
                self.listing(t)
                t.send(b" ")
                t.wait_for("DISPLAY and WAYLAND_DISPLAY are not set")
                t.send(b" ")
                self.assertEqual(os.waitstatus_to_exitcode(t.wait_exit()), 255)
                if clear is None:
                    self.assertNotIn(b"\x1b", t.raw, "an escape sequence for TERM=dumb")
                else:
                    self.assertTrue(t.raw.startswith(clear), "TERM=%s began with %r" % (term, bytes(t.raw[:16])))
                    self.assertEqual(t.raw.count(b"\x1b"), clear.count(b"\x1b"), "other escape sequences")


class WaysOut(TerminalCase):
    """Each way out at each of the four waits; waits 2 and 3 are in the graphics stage."""

    def run_to_wait(self, wait):
        t = self.start()
        self.listing(t)
        for _ in range(wait - 1):
            t.send(b" ")
            time.sleep(0.15)
        if wait == 4:
            t.wait_for("Среднеквадратичное")
        return t

    def test_ctrl_c(self):
        for wait in range(1, 5):
            with self.subTest(wait=wait):
                t = self.run_to_wait(wait)
                t.send(b"\x03")
                self.assertEqual(os.waitstatus_to_exitcode(t.wait_exit()), 255)
                self.assertIn("^C", t.text())
                self.assert_mode_restored(t, "Ctrl-C at wait %d" % wait)

    def test_signals(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            for wait in range(1, 5):
                with self.subTest(signal=sig.name, wait=wait):
                    t = self.run_to_wait(wait)
                    os.kill(t.pid, sig)
                    status = t.wait_exit()
                    self.assertTrue(os.WIFSIGNALED(status), "did not die of %s" % sig.name)
                    self.assertEqual(os.WTERMSIG(status), sig)
                    self.assert_mode_restored(t, "%s at wait %d" % (sig.name, wait))

    def test_run_time_error_stop(self):
        for fault, code in (("ln", 207), ("div", 200), ("exp", 205), ("segv", 216)):
            with self.subTest(fault=fault):
                t = self.start([FAULT_PROBE, fault], display=False)
                t.wait_for("probe ready")
                t.send(b" ")
                self.assertEqual(os.waitstatus_to_exitcode(t.wait_exit()), code)
                self.assertRegex(t.row(1), r"^pending Runtime error %d at [0-9A-F]{4}:[0-9A-F]{4}\.$" % code)
                self.assert_mode_restored(t, "the run-time error stop")


class InAShell(TerminalCase):
    """Job control and pipes need a shell as the terminal's session leader."""

    def shell(self, display=True):
        t = self.start(["/bin/bash", "--norc", "--noprofile", "-i"], display=display)
        t.send(b"PS1='$ '; stty sane; unset HISTFILE; clear\r")
        t.wait_for("$")
        time.sleep(0.1)
        self.shell_mode = t.mode()
        return t

    def command(self, t, line):
        t.send(line.encode() + b"\r")

    def test_suspend_and_resume_at_every_wait(self):
        for wait in range(1, 5):
            with self.subTest(wait=wait):
                t = self.shell()
                self.command(t, LSQFIT)
                t.wait_for("a15:|")
                for _ in range(wait - 1):
                    t.send(b" ")
                    time.sleep(0.15)
                t.send(b"\x1a")  # Ctrl-Z
                t.wait_for("Stopped")
                self.command(t, "echo us''able")  # typed, echoed and run while suspended
                t.wait_for("usable")
                self.command(t, "fg")
                time.sleep(0.3)
                for _ in range(5 - wait):  # the run goes on to its end
                    t.send(b" ")
                    time.sleep(0.15)
                t.wait_for("Среднеквадратичное")
                time.sleep(0.2)
                self.command(t, "echo status=$?")  # what fg reports: the run's status
                t.wait_for("status=0")
                time.sleep(0.1)
                self.assertEqual(t.mode(), self.shell_mode, "terminal mode after suspend at wait %d" % wait)
                t.close()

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

    def test_output_into_a_pipe_that_closes(self):
        t = self.shell(display=False)
        started = time.monotonic()
        self.command(t, LSQFIT + " | head -1; echo piped=${PIPESTATUS[0]}")
        t.wait_for("piped=1", seconds=5)
        self.assertLess(time.monotonic() - started, 3, "the run hung on a closed pipe")
        self.assertIn("piped=141", t.text())  # died of SIGPIPE, like any filter
        self.assertEqual(t.mode(), self.shell_mode, "terminal mode after the pipe closed")


def main():
    global LSQFIT, FAULT_PROBE
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    LSQFIT, FAULT_PROBE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
