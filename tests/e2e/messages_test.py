#!/usr/bin/env python3
"""Every message that shows text from outside (an argument, a path, an
environment variable, and what a library says of it) shows it on one line,
with no byte a terminal takes for a control, as a table of messages times
hostile values: each value must appear in the escaped form written out here
by hand.

Usage: messages_test.py LSQFIT [unittest arguments]
"""
import os
import re
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor
import subprocess

LSQFIT = None

# Each value, and how a message must show it.
VALUES = (
    ("a window title", b"\x1b]0;pwned\x07", rb"\e]0;pwned\a"),
    ("a screen clear", b"\x1b[2J", rb"\e[2J"),
    ("a newline", b"one\ntwo", rb"one\ntwo"),
    ("a CR", b"one\rtwo", rb"one\rtwo"),
    ("a tab and a backspace", b"a\tb\x08", rb"a\tb\b"),
    ("a C1 CSI as a byte", b"\x9b" b"2J", rb"\x9b2J"),
    ("a C1 CSI as a character", b"\xc2\x9b" b"2J", rb"\u009b2J"),
    ("DEL", b"a\x7fb", rb"a\x7fb"),
    ("bytes that are no UTF-8", b"\xff\xfe\xd0", rb"\xff\xfe\xd0"),
    ("a line separator", "one\u2028two".encode(), rb"one\u2028two"),
    ("a backslash", b"a\\e", rb"a\\e"),
)

# Plain text in UTF-8 stays as it is where the message is UTF-8 (standard
# error); the text screen shows code page 866, where it is not checked.
PLAIN = ("Cyrillic", "график".encode(), "график".encode())

HINT = b'Try "lsqfit --help" for the usage.'
SCREENS = b"window, sixel, kitty, iterm, symbols, none"


def run(argv, env, stream):
    """The program's standard error or output (CR LF ends as LF), with no
    terminal, no display and standard input ended."""
    environment = {k: v for k, v in os.environb.items()
                   if k not in (b"DISPLAY", b"WAYLAND_DISPLAY", b"SDL_VIDEODRIVER", b"LSQFIT_GRAPHICS")}
    environment.update(env)
    p = subprocess.run([LSQFIT.encode()] + argv, env=environment, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    out = p.stdout if stream == "out" else p.stderr
    return out.replace(b"\r\n", b"\n")


class Messages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        nowhere = os.path.join(cls.work, "nowhere").encode()
        # Each message: how it is made with the value v, whether it goes to
        # standard error or is the text screen's, and its lines with the
        # value shown as s; on the text screen, the line that holds it.
        cls.messages = (
            ("unknown argument", lambda v: ([v], {}), "err",
             lambda s: [b'lsqfit: unknown argument "' + s + b'"', HINT]),
            ("unexpected argument", lambda v: ([b"--help", v], {}), "err",
             lambda s: [b'lsqfit: unexpected argument "' + s + b'"', HINT]),
            ("the plot not written", lambda v: ([b"--batch", b"--save-plot", nowhere + b"/" + v], {}), "err",
             lambda s: [b"lsqfit: cannot write " + nowhere + b"/" + s + b": No such file or directory"]),
            ("a value out of its range", lambda v: ([b"--degree", b"x" + v], {}), "err",
             lambda s: [b'lsqfit: --degree takes a whole number from 0 to 68, not "x' + s + b'"', HINT]),
            ("own data not opened", lambda v: ([b"--batch", b"--data", nowhere + b"/" + v], {}), "err",
             lambda s: [b"lsqfit: " + nowhere + b"/" + s + b": cannot be opened: No such file or directory"]),
            ("LSQFIT_GRAPHICS names no screen", lambda v: ([], {b"LSQFIT_GRAPHICS": b"x" + v}), "err",
             lambda s: [b'lsqfit: LSQFIT_GRAPHICS="x' + s + b'" is none of ' + SCREENS
                        + b"; the screen is chosen as without it"]),
            ("DISPLAY on the text screen", lambda v: ([], {b"DISPLAY": b"x" + v}), "out",
             lambda s: b"cannot open display x" + s),
            ("WAYLAND_DISPLAY on the text screen", lambda v: ([], {b"WAYLAND_DISPLAY": b"x" + v}), "out",
             lambda s: b"cannot open Wayland display x" + s),
            # SDL's own words name the driver again: they are shown the same way.
            ("SDL_VIDEODRIVER on the text screen", lambda v: ([], {b"SDL_VIDEODRIVER": b"x" + v}), "out",
             lambda s: b"cannot start the SDL video driver x" + s + b": x" + s),
        )

    @classmethod
    def tearDownClass(cls):
        os.rmdir(cls.work)

    def assert_shown(self, out, lines, stream):
        if stream == "err":
            self.assertEqual(out.split(b"\n"), lines + [b""], "the lines of standard error")
            shown = out
        else:
            found = [line for line in out.split(b"\n") if line.startswith(lines)]
            self.assertEqual(len(found), 1, "the report's line; the screen ends %r" % out[-120:])
            shown = found[0] + b"\n"
        self.assertIsNone(re.search(rb"[\x00-\x09\x0b-\x1f\x7f]", shown), "a raw control byte")
        text = shown.decode("utf-8")  # fails on a byte that is no UTF-8
        self.assertIsNone(re.search("[\u0080-\u009f\u2028\u2029]", text), "a raw C1 control or separator")

    def test_every_message_with_every_value(self):
        rows = [(m, v) for m in self.messages for v in VALUES + ((PLAIN,) if m[2] == "err" else ())]
        with ThreadPoolExecutor(max_workers=8) as pool:
            outs = list(pool.map(lambda row: run(*row[0][1](row[1][1]), row[0][2]), rows))
        for ((name, _, stream, lines), (value, _, shown)), out in zip(rows, outs):
            with self.subTest(message=name, value=value):
                self.assert_shown(out, lines(shown), stream)


def main():
    global LSQFIT
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    LSQFIT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)


if __name__ == "__main__":
    main()
