#!/usr/bin/env python3
"""A resize of the terminal pane with a full history: the CPU the client
spends on it and the time a key typed right after it takes to echo, against
tmux (history-limit 4000) resizing a window of the pane's size the same way,
in one run.

`mirelo demo` runs in a terminal of --size (250x60: a 99-column pane), its
pane shell a stand-in (a small Python script copied beside a copy of the
client as its mirelo-nu) that prints an input and then lets the terminal echo
what is typed. The inputs fill the history:
  lines     4,100 lines as wide as the pane, each ended by CR LF;
  one-line  the same text without line ends: one line that autowrap cuts.
Then the terminal is narrowed until the pane is --narrower columns narrower,
and widened back; on each resize "§" is typed at once. CPU is the client's
(for tmux, its server's and client's) from the resize until the screen is
quiet, less what the idle program spends in the same time; echo is the time
from the resize to the "§" on the screen. The table gives the medians of
--trials runs and the ratio of the CPU times.

Usage: bench/pane_resize_vs_tmux.py [path/to/mirelo] [--size 250x60] [--trials 3]
       [--narrower 4] [--inputs lines,one-line]
"""

import fcntl
import glob
import os
import signal
import statistics
import struct
import sys
import termios
import time

from side_by_side import (bench_parser, OuterTerminal, TmuxServer, Workspace, installed_copy, mirelo_binary,
                          ratio, require_tmux)

F6 = b"\x1b[17~"
READY = b"%&%&ready%&%&"
DONE = b"%&%&done%&%&"
KEY = "\u00a7".encode()
HISTORY_LINES = 4100
DEADLINE = 60.0
QUIET = 0.5

# Reports the terminal's size on every change, prints the input after Enter,
# then reads without end, so that the terminal echoes each key.
STANDIN = r'''#!/usr/bin/env python3
import fcntl, os, signal, struct, sys, termios
folder = os.environ["MIRELO_BENCH_DIR"]
def report(*_):
    rows, cols = struct.unpack("HHHH", fcntl.ioctl(0, termios.TIOCGWINSZ, bytes(8)))[:2]
    with open(folder + "/size.tmp", "w") as f:
        f.write(f"{cols} {rows}\n")
    os.replace(folder + "/size.tmp", folder + "/size")
signal.signal(signal.SIGWINCH, report)
report()
def write(data):
    while data:
        data = data[os.write(1, data):]
# A first character beyond ASCII, so that what a program does once for the
# first of them (mirelo reads its width table) is not counted as the echo's.
write("\u00e9 READY\r\n".encode())
sys.stdin.buffer.readline()
attrs = termios.tcgetattr(1)
attrs[1] &= ~termios.OPOST
termios.tcsetattr(1, termios.TCSANOW, attrs)
with open(os.environ["MIRELO_BENCH_FILE"], "rb") as f:
    write(f.read())
write(b"DONE")
while os.read(0, 4096):
    pass
'''.replace("READY", READY.decode()).replace("DONE", DONE.decode())


def history_input(name, columns):
    lines = [f"L{i}".ljust(columns, "x") for i in range(HISTORY_LINES)]
    if name == "lines":
        return "".join(line + "\r\n" for line in lines).encode()
    return "".join(lines).encode()


def cpu_ns(pids):
    """CPU time of the processes so far, all their threads, in nanoseconds."""
    total = 0
    for pid in pids:
        for stat in glob.glob(f"/proc/{pid}/task/*/schedstat"):
            try:
                with open(stat) as f:
                    total += int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass  # a thread that ended meanwhile
    return total


def pane_size(ws):
    try:
        with open(os.path.join(ws.root, "size")) as f:
            columns, rows = (int(v) for v in f.read().split())
        return columns, rows
    except (OSError, ValueError):
        return None


def wait_pane_size(term, ws, predicate, what):
    """Reads the outer terminal until the pane's size, as the stand-in reports
    it, satisfies `predicate`."""
    deadline = time.monotonic() + DEADLINE
    while True:
        size = pane_size(ws)
        if size and predicate(size):
            return size
        if time.monotonic() > deadline:
            raise RuntimeError(f"the pane never reached {what} (last {size})")
        term.drain(0.02)


class Program:
    """One program in its outer terminal, and the processes whose CPU counts."""

    def __init__(self, term, pids):
        self.term, self.pids = term, pids

    def fill(self):
        self.term.write(b"\r")
        self.term.wait_for_text(DONE, timeout=DEADLINE)
        self.term.settle(QUIET, timeout=DEADLINE)

    def idle_rate(self, seconds=1.0):
        """CPU per second while nothing happens."""
        before, start = cpu_ns(self.pids), time.monotonic()
        self.term.drain(seconds)
        return (cpu_ns(self.pids) - before) / (time.monotonic() - start)

    def resize(self, columns, rows):
        """Resizes, types the key at once; (CPU ms, echo ms)."""
        idle = self.idle_rate()
        seen = len(self.term.output)
        before, start = cpu_ns(self.pids), time.monotonic()
        resize(self.term, columns, rows)
        self.term.write(KEY)
        self.term.wait_for(lambda out: KEY in out[seen:], timeout=DEADLINE, what="the echo")
        echo = time.monotonic() - start
        self.term.settle(QUIET, timeout=DEADLINE)
        spent = cpu_ns(self.pids) - before - idle * (time.monotonic() - start)
        self.term.write(b"\x7f")  # the key goes again, so that every trial types into the same line
        self.term.settle(QUIET, timeout=DEADLINE)
        return max(spent, 0) / 1e6, echo * 1000


def resize(term, columns, rows):
    """Gives the outer terminal a new size and tells its program (which has
    no controlling terminal, so the kernel's SIGWINCH would not reach it)."""
    fcntl.ioctl(term.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    os.kill(term.proc.pid, signal.SIGWINCH)


def start_mirelo(client, columns, rows, flood_file, ws):
    """`mirelo demo` with its pane open and the stand-in waiting for Enter."""
    env = ws.env(MIRELO_BENCH_FILE=flood_file, MIRELO_BENCH_DIR=ws.root,
                 MIRELO_CONFIG_DIR=os.path.join(ws.root, "mirelo-config"))
    term = OuterTerminal([client, "demo"], columns, rows, env=env, cwd=ws.cwd)
    try:
        term.settle(QUIET, timeout=DEADLINE)  # the first frame
        term.write(F6)
        term.wait_for_text(READY, timeout=DEADLINE)
    except BaseException:
        term.close()
        raise
    return term


def learn_pane(client, columns, rows, narrower, ws):
    """The pane's size in a terminal of `columns` x `rows`, and the terminal
    width at which the pane is `narrower` columns narrower."""
    term = start_mirelo(client, columns, rows, os.devnull, ws)
    try:
        pane = wait_pane_size(term, ws, lambda s: True, "a size")
        want = pane[0] - narrower
        for width in range(columns - 1, 0, -1):
            resize(term, width, rows)
            # A width may leave the pane as it was, and then no report comes:
            # the screen going quiet tells that the resize is done.
            term.settle(QUIET, timeout=DEADLINE)
            got = pane_size(ws)
            if got[0] == want:
                return pane, width
            if got[0] < want:
                break
        raise RuntimeError(f"no terminal width gives a pane of {want} columns")
    finally:
        term.close()


def mirelo_trials(client, columns, rows, narrow, flood_file, trials, ws):
    results = []
    for _ in range(trials):
        term = start_mirelo(client, columns, rows, flood_file, ws)
        try:
            program = Program(term, [term.proc.pid])
            program.fill()
            results.append((program.resize(narrow, rows), program.resize(columns, rows)))
        finally:
            term.close()
    return results


def tmux_trials(shell, pane, narrower, flood_file, trials, ws):
    env = ws.env(MIRELO_BENCH_FILE=flood_file, MIRELO_BENCH_DIR=ws.root)
    columns, rows = pane
    results = []
    for _ in range(trials):
        server = TmuxServer(env, ["set-option -g status off", "set-option -g history-limit 4000"])
        term = OuterTerminal(server.client_argv(shell), columns, rows, env=env, cwd=ws.cwd)
        try:
            term.wait_for_text(READY, timeout=DEADLINE)
            program = Program(term, [term.proc.pid, server.server_pid()])
            program.fill()
            results.append((program.resize(columns - narrower, rows), program.resize(columns, rows)))
        finally:
            server.close()
            term.close()
    return results


def main():
    parser = bench_parser(__doc__, size="250x60")
    parser.add_argument("--trials", type=int, default=3)
    parser.add_argument("--narrower", type=int, default=4, help="columns the pane loses and gets back")
    parser.add_argument("--inputs", default="lines,one-line", help="comma-separated: lines, one-line")
    args = parser.parse_args()
    require_tmux()
    binary = mirelo_binary(args.binary)
    columns, rows = args.size
    with Workspace() as ws:
        client, shell = installed_copy(binary, ws.root, STANDIN)
        pane, narrow = learn_pane(client, columns, rows, args.narrower, ws)
        wide_label = f"{pane[0]}->{pane[0] - args.narrower}"
        back_label = f"{pane[0] - args.narrower}->{pane[0]}"
        print(f"One resize with a full history: mirelo at {columns}x{rows} (pane {pane[0]}x{pane[1]}; "
              f"{narrow} columns for the narrower pane) against tmux at the pane's size; "
              f"medians of {args.trials} trials ({binary}):")
        print(f"{'input':9} {'resize':8} {'mirelo CPU':>11} {'tmux CPU':>9} {'ratio':>6} "
              f"{'mirelo echo':>12} {'tmux echo':>10}")
        for name in args.inputs.split(","):
            flood_file = os.path.join(ws.root, f"input-{name}")
            with open(flood_file, "wb") as f:
                f.write(history_input(name, pane[0]))
            ours = mirelo_trials(client, columns, rows, narrow, flood_file, args.trials, ws)
            theirs = tmux_trials(shell, pane, args.narrower, flood_file, args.trials, ws)
            for step, label in ((0, wide_label), (1, back_label)):
                cpu_ours = statistics.median(r[step][0] for r in ours)
                cpu_theirs = statistics.median(r[step][0] for r in theirs)
                echo_ours = statistics.median(r[step][1] for r in ours)
                echo_theirs = statistics.median(r[step][1] for r in theirs)
                print(f"{name:9} {label:8} {cpu_ours:8.1f} ms {cpu_theirs:6.1f} ms "
                      f"{ratio(cpu_ours, cpu_theirs):6.2f} {echo_ours:9.1f} ms {echo_theirs:7.1f} ms",
                      flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
