"""Runs inside the tmux pane of the differential test: writes a case's bytes
to the pane's terminal unchanged (raw mode). Each step of bytes ends with a
device-attributes query, and the feeder waits for tmux's answer, which tmux
sends only once it has read everything before it. It then tells the test through `tmux wait-for`:
"NAME-K" after step K; before a resize it waits for "NAME-K-go" in turn.

Usage (as the pane's command): python3 feeder.py CASE_FILE SOCKET NAME
"""

import os
import signal
import subprocess
import sys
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


def main():
    case_file, socket, name = sys.argv[1:4]
    tty.setraw(0)
    for k, (kind, data) in enumerate(steps(case_file)):
        if kind == "bytes":
            os.write(1, data)
            answer = b""
            while not answer.endswith(b"c"):
                answer += os.read(0, 64)
            subprocess.run(["tmux", "-L", socket, "wait-for", "-S", f"{name}-{k}"], check=True)
        else:
            subprocess.run(["tmux", "-L", socket, "wait-for", "-S", f"{name}-{k}"], check=True)
            subprocess.run(["tmux", "-L", socket, "wait-for", f"{name}-{k}-go"], check=True)
    signal.pause()  # the pane stays until the test kills its session


if __name__ == "__main__":
    main()
