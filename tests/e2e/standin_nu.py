#!/usr/bin/env python3
"""A stand-in for the shipped Nushell in the terminal pane, for what the real
shell cannot show on demand. MIRELO_STANDIN picks the act:

- split: a working-directory report and a prompt mark written one byte per
  write, so that they reach the client across many reads;
- flood: far more output than the pane's event queue holds, then a marker;
- queries: the four terminal queries; the answers are shown as text;
- replay: the bytes given in hex in MIRELO_STANDIN_BYTES, as one write;
- stall: raw mode, then it reads nothing until it is ended, so that what
  the client writes to the shell piles up.

Afterwards the stand-in echoes what it reads until its input ends."""

import os
import signal
import sys
import termios
import time
import tty

out = sys.stdout.buffer


def write(data: bytes):
    out.write(data)
    out.flush()


def split():
    for byte in b"\x1b]7;file://host/standin/split%20dir\x1b\\\x1b]133;A\x07":
        write(bytes([byte]))
        time.sleep(0.002)  # a write of its own reaches the client as a read of its own
    write(b"split done\r\n")


def flood():
    lines = 70 * 8192 // 20 + 1000
    write(b"".join(b"flood %07d........\r\n" % i for i in range(lines)))
    write(b"flood end %d\r\n" % lines)


def queries():
    fd = sys.stdin.fileno()
    old = termios.tcgetattr(fd)
    tty.setraw(fd)
    try:
        write(b"\x1b[3;5H\x1b[6n\x1b[c\x1b[>c\x1b[5n\x1b[?6n")
        # Until all four answers came: the test's own deadline bounds the wait.
        answers = b""
        while answers.count(b"\x1b") < 4:
            answers += os.read(fd, 1024)
    finally:
        termios.tcsetattr(fd, termios.TCSADRAIN, old)
    write(b"\r\nanswers: " + answers.replace(b"\x1b", b"ESC") + b"\r\n")


def replay():
    write(bytes.fromhex(os.environ.get("MIRELO_STANDIN_BYTES", "")))


def stall():
    tty.setraw(sys.stdin.fileno())
    write(b"stalled\r\n")
    while True:
        signal.pause()


{"split": split, "flood": flood, "queries": queries, "replay": replay, "stall": stall}.get(os.environ.get("MIRELO_STANDIN", ""), lambda: None)()
write(b"standin ready\r\n")
for line in sys.stdin.buffer:
    write(b"echo: " + line)
