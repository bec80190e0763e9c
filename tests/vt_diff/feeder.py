"""Writes a case's bytes to a terminal unchanged (raw mode), for the
differential tests.

In a tmux pane of the test's own server (python3 feeder.py CASE_FILE SOCKET
NAME): each step of bytes ends with a device-attributes query, and the
feeder waits for tmux's answer, which tmux sends only once it has read
everything before it. It then tells the test through `tmux wait-for`:
"NAME-K" after step K; before a resize it waits for "NAME-K-go" in turn.

In the terminal pane of mirelo, typed at its shell's prompt (python3
feeder.py --pane CASE_FILE SIZE_FILE MARK): writes the pane's size as "ROWS
COLS" to SIZE_FILE, then every step of bytes (a resize step is left out),
then MARK as the working directory the pane shows (OSC 7); once the pane
shows that, it has drawn what came before.

Either way the feeder then waits without a word until it is killed, so that
no prompt comes back.
"""

import fcntl
import os
import signal
import struct
import subprocess
import sys
import termios
import tty


def steps(path):
    with open(path, "rb") as f:
        data = f.read()
    lines = data.split(b"\n", 1)
    rest = lines[1]
    while rest:
        head, rest = rest.split(b"\n", 1)
        word, *args = head.split()
        if word == b"bytes":
            n = int(args[0])
            yield "bytes", rest[:n]
            rest = rest[n:]
        else:
            yield "resize", None


def write_all(data):
    while data:
        data = data[os.write(1, data):]


def in_tmux(case_file, socket, name):
    for k, (kind, data) in enumerate(steps(case_file)):
        if kind == "bytes":
            write_all(data)
            answer = b""
            while not answer.endswith(b"c"):
                answer += os.read(0, 64)
            subprocess.run(["tmux", "-L", socket, "wait-for", "-S", f"{name}-{k}"], check=True)
        else:
            subprocess.run(["tmux", "-L", socket, "wait-for", "-S", f"{name}-{k}"], check=True)
            subprocess.run(["tmux", "-L", socket, "wait-for", f"{name}-{k}-go"], check=True)


def in_pane(case_file, size_file, mark):
    rows, cols = struct.unpack("HHHH", fcntl.ioctl(0, termios.TIOCGWINSZ, bytes(8)))[:2]
    with open(size_file + ".part", "w") as f:
        f.write(f"{rows} {cols}")
    os.rename(size_file + ".part", size_file)
    for kind, data in steps(case_file):
        if kind == "bytes":
            write_all(data)
    write_all(b"\x1b]7;file://localhost/" + mark.encode() + b"\x07")


def main():
    tty.setraw(0)
    if sys.argv[1] == "--pane":
        in_pane(*sys.argv[2:5])
    else:
        in_tmux(*sys.argv[1:4])
    signal.pause()  # the terminal stays until the test ends it


if __name__ == "__main__":
    main()
