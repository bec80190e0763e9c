#!/usr/bin/env python3
"""Time from starting `mirelo demo` in a pseudo-terminal to its first complete
frame on that terminal: the arrival of the frame's last bytes, that is of the
frame's bottom-right corner and what follows it before the output pauses (a
frame goes out in one write, and the demo draws nothing more while idle).

Usage: bench/demo_start.py [path/to/mirelo] [--runs N] [--size 110x34]
"""

import fcntl
import os
import pty
import select
import statistics
import struct
import subprocess
import sys
import termios
import time

from side_by_side import bench_parser, mirelo_binary
BOTTOM_RIGHT = "╯".encode()
# A pause this long after the corner ends the frame.
FRAME_PAUSE = 0.1


def one_run(binary, columns, rows, timeout=10.0):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    env = dict(os.environ, TERM="xterm-256color")
    start = time.perf_counter()
    proc = subprocess.Popen([binary, "demo"], stdin=slave, stdout=slave, stderr=slave,
                            env=env, start_new_session=True, close_fds=True)
    os.close(slave)
    output = bytearray()
    elapsed = None
    last_arrival = None
    deadline = start + timeout
    try:
        while elapsed is None:
            left = deadline - time.perf_counter()
            if left <= 0:
                raise RuntimeError("no complete frame before the deadline")
            cornered = BOTTOM_RIGHT in output
            ready, _, _ = select.select([master], [], [], min(left, FRAME_PAUSE) if cornered else left)
            if not ready:
                if cornered:
                    elapsed = last_arrival - start
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:
                raise RuntimeError("mirelo ended before drawing: " + output.decode(errors="replace"))
            last_arrival = time.perf_counter()
            output += chunk
        os.write(master, b"\x11")  # Ctrl+Q
        end = time.perf_counter() + timeout
        while proc.poll() is None and time.perf_counter() < end:
            if select.select([master], [], [], 0.05)[0]:
                try:
                    os.read(master, 65536)
                except OSError:
                    break
        if proc.wait(timeout=timeout) != 0:
            raise RuntimeError(f"mirelo demo ended with status {proc.returncode}")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
    return elapsed


def main():
    parser = bench_parser(__doc__, size="110x34")
    parser.add_argument("--runs", type=int, default=30)
    args = parser.parse_args()
    columns, rows = args.size
    binary = mirelo_binary(args.binary)
    one_run(binary, columns, rows)  # warm the page cache
    times = sorted(one_run(binary, columns, rows) * 1000 for _ in range(args.runs))
    p90 = times[min(len(times) - 1, int(len(times) * 0.9))]
    print(f"mirelo demo, first complete frame at {columns}x{rows}, {args.runs} runs: "
          f"min {times[0]:.2f} ms, median {statistics.median(times):.2f} ms, p90 {p90:.2f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
