"""The terminal is given back on every way out: raw mode off, the alternate
screen and bracketed paste left, after a normal end, an error, an uncaught
exception and fatal signals. Driven through a real pseudo-terminal."""

import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import termios
import unittest

from harness import BUILD_DIR, TempDir, wait_until

PROBE = os.path.join(BUILD_DIR, "mirelo_terminal_probe")


class Probe:
    """The probe program on the slave side of a fresh pseudo-terminal."""

    def __init__(self, mode, tmp):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.original = termios.tcgetattr(self.slave)
        self.report = os.path.join(tmp, "keys.txt")
        self.output = b""
        self.proc = subprocess.Popen([PROBE, mode, self.report], stdin=self.slave, stdout=self.slave,
                                     stderr=self.slave, start_new_session=True)

    def pump(self):
        while select.select([self.master], [], [], 0)[0]:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.output += data

    def lflag(self):
        return termios.tcgetattr(self.slave)[3]

    def wait_ready(self):
        def ready():
            self.pump()
            return b"probe ready" in self.output and os.path.exists(self.report)
        wait_until(ready, message="the probe's first frame")
        self.assertion_raw = not (self.lflag() & (termios.ICANON | termios.ECHO))

    def send(self, data):
        os.write(self.master, data)

    def reported(self):
        try:
            with open(self.report) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def finish(self):
        def ended():
            self.pump()
            return self.proc.poll() is not None
        wait_until(ended, message="the probe to end")
        self.pump()
        return self.proc.returncode

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)


class TerminalRestoreTest(unittest.TestCase):
    def run_probe(self, mode, leave):
        with TempDir() as tmp:
            probe = Probe(mode, tmp)
            try:
                probe.wait_ready()
                self.assertTrue(probe.assertion_raw, "raw mode was not entered")
                leave(probe)
                status = probe.finish()
                self.assertEqual(termios.tcgetattr(probe.slave), probe.original, "terminal settings not restored")
                return status, probe.output, probe.reported()
            finally:
                probe.close()

    def assert_screens_left(self, output):
        for on, off in ((b"\x1b[?1049h", b"\x1b[?1049l"), (b"\x1b[?2004h", b"\x1b[?2004l")):
            self.assertIn(on, output)
            self.assertGreater(output.rfind(off), output.rfind(on), f"{off!r} missing at the end")

    def test_every_way_out_restores_the_terminal(self):
        enter = lambda probe: probe.send(b"\r")
        cases = [
            ("normal", enter, 0),
            ("error", enter, 1),
            ("exception", enter, -signal.SIGABRT),
            ("segv", enter, -signal.SIGSEGV),
            ("abort", enter, -signal.SIGABRT),
            ("normal", lambda probe: probe.proc.send_signal(signal.SIGTERM), -signal.SIGTERM),
            ("normal", lambda probe: probe.proc.send_signal(signal.SIGHUP), -signal.SIGHUP),
        ]
        for mode, leave, expected in cases:
            with self.subTest(mode=mode, expected=expected):
                status, output, _ = self.run_probe(mode, leave)
                self.assertEqual(status, expected)
                self.assert_screens_left(output)

    def test_closed_standard_output_still_leaves_raw_mode(self):
        status, _, reported = self.run_probe("closed-stdout", lambda probe: probe.send(b"\r"))
        self.assertEqual(status, 0)
        self.assertEqual(reported[-1], "done")

    def test_keys_from_a_real_terminal(self):
        def keys(probe):
            # A lone Esc is decided once nothing follows it.
            probe.send(b"\x1b")
            wait_until(lambda: len(probe.reported()) == 1, message="the Esc key")
            probe.send(b"\x1b[1;5C\x1bx\x1b[200~one\r\ntwo\x1b[201~\x7f\r")
        status, _, reported = self.run_probe("normal", keys)
        self.assertEqual(status, 0)
        # "key" code character function-number modifiers, as the probe reports them.
        self.assertEqual(reported, [
            "key 17 0 0 0",    # Esc
            "key 3 0 0 2",     # Ctrl+Right
            "key 15 120 0 4",  # Alt+x
            "paste 8",         # one CR LF two, unchanged
            "key 0 0 0 0",     # Backspace
            "key 1 0 0 0",     # Enter
            "done",
        ])

    def setUp(self):
        self.assertTrue(os.path.exists(PROBE), f"{PROBE} is not built")


if __name__ == "__main__":
    unittest.main()
