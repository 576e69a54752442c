#!/usr/bin/python3
"""The pictures on the terminal under an address-space limit, on the picture
tests' pseudo-terminal: every run ends as a run does, in the graphics failure
saying "out of memory", or with "lsqfit: out of memory" and status 1, the
terminal put back; a stack overflow in a library's thread is the run-time
error stop. A test of its own, so that it runs beside the picture tests.

Usage: memory_limit_test.py LSQFIT EXPECTED_PICTURE [unittest options]
"""

import os
import re
import resource
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import picture_test  # noqa: E402
import terminal_test  # noqa: E402
from picture_test import ENTER, LEAVE, RawTerminal  # noqa: E402


class MemoryLimits(picture_test.Case):
    """Under an address-space limit every picture ends as a run does, or in
    the graphics failure saying "out of memory", or with the one line
    "lsqfit: out of memory" and status 1; never as a crash, and the terminal
    is always put back. Not under the sanitizers, whose own memory a limit
    breaks."""

    PROTOCOLS = {"sixel": (picture_test.Pixels.SIXEL_LIMIT, b"\x1b[?62;4c"), "symbols": (b"", b"\x1b[?62c"),
                 "kitty": (b"\x1b_Gi=31;OK\x1b\\", b"\x1b[?62c"), "iterm": (b"", b"\x1b[?62c")}
    FAILURE = "Ошибка инициализации графики!".encode()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        with open(picture_test.LSQFIT, "rb") as f:
            if b"__asan_init" in f.read():
                raise unittest.SkipTest("the sanitizers' memory is no program's")

    def run_limited(self, protocol, argv=None, room=None, env=None):
        """A run to its end, a key every 0.3 s; with room, the limit set once the
        listing is shown to the memory mapped then and room bytes more. The
        way it ended: "run", "failure" or "no memory"."""
        t = RawTerminal(argv or [picture_test.LSQFIT], *self.PROTOCOLS[protocol], size=(160, 61, 1280, 976),
                        env=dict(env or {}, LSQFIT_GRAPHICS=protocol))
        self.addCleanup(t.close)
        self.wait_for_bytes(t, rb"a15:\|")
        if room is not None:
            self.settle(t, 0.3)  # the library is loaded while the listing waits
            with open("/proc/%d/status" % t.pid) as f:
                mapped = next(int(line.split()[1]) for line in f if line.startswith("VmSize:")) * 1024
            resource.prlimit(t.pid, resource.RLIMIT_AS, (mapped + room, mapped + room))
        end = time.monotonic() + 30
        while True:
            pid, status = os.waitpid(t.pid, os.WNOHANG)
            if pid:
                t.status = os.waitstatus_to_exitcode(status)
                return t
            self.assertLess(time.monotonic(), end, "the run did not end")
            try:
                t.send(b" ")
            except OSError:
                pass
            self.settle(t, 0.3)

    def outcome(self, t, what):
        status = t.wait_exit()
        raw = bytes(t.raw)
        self.assertNotIn(b"Runtime error", raw, what)
        self.assertNotIn(b"GLib", raw, what)
        self.assertEqual(t.mode(), self.user_mode, "terminal mode after " + what)
        if ENTER in raw:
            after = raw[raw.rindex(ENTER):]
            self.assertIn(LEAVE, after, "the alternate screen is not left after " + what)
            self.assertIn(b"\x1b[?25h", after[after.index(LEAVE):], "the cursor is hidden after " + what)
        if status == 0:
            self.assertIn("Среднеквадратичное".encode(), raw, what)
            return "run"
        if status == 255:
            self.assertRegex(raw, re.escape(self.FAILURE) + rb"\r*\n[^\n]*out of memory", what)
            return "failure"
        self.assertEqual(status, 1, what)
        self.assertRegex(raw, rb"lsqfit: out of memory\r*\n", what)
        return "no memory"

    def test_address_space_limits(self):
        for protocol in self.PROTOCOLS:
            for mib in (512, 256, 64, 32):
                with self.subTest(protocol=protocol, limit=mib):
                    argv = ["/bin/sh", "-c", 'ulimit -v %d && exec "$0"' % (mib * 1024), picture_test.LSQFIT]
                    t = self.run_limited(protocol, argv=argv)
                    self.outcome(t, "%s under %d MiB" % (protocol, mib))
                    t.close()

    def test_little_room_left(self):
        # The limit set at the memory the run holds at the listing, or a
        # little above: the memory runs out as the picture opens or while it
        # is drawn.
        for protocol in self.PROTOCOLS:
            ways = []
            for room in (0, 1 << 18, 1 << 20, 4 << 20):
                with self.subTest(protocol=protocol, room=room):
                    t = self.run_limited(protocol, room=room)
                    ways.append(self.outcome(t, "%s with %d bytes to spare" % (protocol, room)))
                    t.close()
            self.assertTrue({"failure", "no memory"} & set(ways), "%s never ran out of memory" % protocol)

    def test_stack_overflow_in_a_library_thread(self):
        # Each thread a library starts overflows its stack as soon as its fault
        # stack is in force: the run-time error stop, the terminal put back.
        # Without such threads nothing of this can happen, and the run ends.
        env = {"LD_PRELOAD": os.path.join(os.path.dirname(picture_test.LSQFIT), "tests", "libinject.so"),
               "LSQFIT_INJECT": "overflow-in-library-thread"}
        for protocol in self.PROTOCOLS:
            with self.subTest(protocol=protocol):
                t = self.run_limited(protocol, env=env)
                status, raw = t.wait_exit(), bytes(t.raw)
                if b"a library thread begins" in raw:
                    self.assertEqual(status, 216)
                    self.assertRegex(raw[raw.rfind(LEAVE) + 1:], rb"Runtime error 216 at [0-9A-F]{4}:[0-9A-F]{4}\.")
                else:
                    self.assertEqual(status, 0)
                if ENTER in raw or LEAVE in raw:
                    self.assert_left_picture(t, "a stack overflow in a library thread", flushed=True)
                self.assertEqual(t.mode(), self.user_mode)
                t.close()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    picture_test.LSQFIT = os.path.abspath(sys.argv[1])
    picture_test.EXPECTED_PICTURE = os.path.abspath(sys.argv[2])
    terminal_test.JOB_PARENT = os.path.join(os.path.dirname(picture_test.LSQFIT), "tests", "job_parent")
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
