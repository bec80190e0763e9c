#!/usr/bin/env python3
"""Typing into the composer, seen from the outer terminal: the bytes written
per typed character and the time from a key's bytes to the end of the output
they cause, for `mirelo demo` and, in the same run, for tmux with a shell at
its prompt. Each program runs in a pseudo-terminal of the same size made by
this script, gets the same keystrokes one at a time, and everything it writes
to that terminal is counted.

A key's output is what arrives until the terminal stays quiet for the quiet
window; "first byte" and "output done" are measured from the write of the
key to the first and to the last read of that output (so they include the
pseudo-terminal's hand-over and this script's own reading).

Usage: bench/composer_typing.py [path/to/mirelo] [--size 110x34] [--runs 3]
           [--text TEXT] [--quiet-ms 40]
"""

import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import tempfile
import termios
import time

from side_by_side import bench_parser, mirelo_binary
DEFAULT_TEXT = "the quick brown fox jumps over the lazy dog 0123456789"


class PtyProgram:
    """One program in a pseudo-terminal of its own."""

    def __init__(self, argv, columns, rows, env):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env,
                                     start_new_session=True, close_fds=True)
        os.close(slave)

    def read_until_quiet(self, quiet, limit=10.0):
        """Reads until nothing arrives for `quiet` seconds; returns (bytes,
        time of the first read, time of the last read)."""
        data = bytearray()
        first = last = None
        end = time.perf_counter() + limit
        while time.perf_counter() < end:
            ready, _, _ = select.select([self.master], [], [], quiet)
            if not ready:
                break
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                break
            now = time.perf_counter()
            if not chunk:
                break
            first = first or now
            last = now
            data += chunk
        return bytes(data), first, last

    def settle(self, quiet, limit=10.0):
        """Waits for the start-up output to end."""
        data, _, _ = self.read_until_quiet(quiet * 5, limit)
        return data

    def close(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        os.close(self.master)


def type_text(program, text, quiet):
    """Types `text` one key at a time; per key (bytes, first-byte seconds,
    done seconds)."""
    results = []
    for ch in text:
        sent = time.perf_counter()
        os.write(program.master, ch.encode())
        data, first, last = program.read_until_quiet(quiet)
        results.append((len(data), (first - sent) if first else None, (last - sent) if last else None))
    return results


def base_env(columns, rows):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
    env.update(TERM="xterm-256color", LC_ALL="C.UTF-8", COLUMNS=str(columns), LINES=str(rows))
    return env


def run_mirelo(binary, columns, rows, text, quiet):
    program = PtyProgram([binary, "demo"], columns, rows, base_env(columns, rows))
    try:
        start = program.settle(quiet)
        if not start:
            raise RuntimeError("mirelo demo wrote nothing")
        return type_text(program, text, quiet)
    finally:
        os.write(program.master, b"\x11")  # Ctrl+Q
        program.close()


def run_tmux(columns, rows, text, quiet):
    folder = tempfile.mkdtemp(prefix="mirelo-bench-tmux-")
    config = os.path.join(folder, "tmux.conf")
    with open(config, "w") as f:
        f.write("set -g status off\nset -g escape-time 0\n")
    socket = f"mirelo-bench-{os.getpid()}"
    env = base_env(columns, rows)
    env.update(PS1="$ ", HOME=folder)
    shell = ["bash", "--norc", "--noprofile", "-i"] if shutil.which("bash") else ["sh", "-i"]
    program = PtyProgram(["tmux", "-L", socket, "-f", config, "new-session", *shell], columns, rows, env)
    try:
        if not program.settle(quiet):
            raise RuntimeError("tmux wrote nothing")
        return type_text(program, text, quiet)
    finally:
        subprocess.run(["tmux", "-L", socket, "kill-server"], env=env, capture_output=True)
        program.close()
        shutil.rmtree(folder, ignore_errors=True)


def summary(runs):
    keys = [k for run in runs for k in run]
    total = sum(b for b, _, _ in keys)
    firsts = [f for _, f, _ in keys if f is not None]
    dones = [d for _, _, d in keys if d is not None]
    silent = sum(1 for b, _, _ in keys if b == 0)

    def pct(values, q):
        if not values:
            return None
        values = sorted(values)
        return values[min(len(values) - 1, int(q * len(values)))] * 1000

    return {"keys": len(keys), "bytes_per_key": total / len(keys) if keys else 0.0, "silent": silent,
            "first_p50": pct(firsts, 0.5), "done_p50": pct(dones, 0.5), "done_p90": pct(dones, 0.9),
            "done_mean": statistics.fmean(dones) * 1000 if dones else None}


def ms(value):
    return "—" if value is None else f"{value:.2f}"


def main():
    parser = bench_parser(__doc__, size="110x34")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--text", default=DEFAULT_TEXT)
    parser.add_argument("--quiet-ms", type=float, default=40.0)
    args = parser.parse_args()
    columns, rows = args.size
    binary = mirelo_binary(args.binary)
    quiet = args.quiet_ms / 1000

    results = {}
    for name, run in (("mirelo demo", lambda: run_mirelo(binary, columns, rows, args.text, quiet)),
                      ("tmux + shell", lambda: run_tmux(columns, rows, args.text, quiet))):
        results[name] = summary([run() for _ in range(args.runs)])

    print(f"Typing {len(args.text)} characters, {args.runs} runs, {columns}x{rows}, quiet window {args.quiet_ms:g} ms")
    print(f"{'':14} {'bytes/char':>10} {'silent keys':>11} {'first byte ms':>13} "
          f"{'done p50 ms':>11} {'done p90 ms':>11}")
    for name, s in results.items():
        print(f"{name:14} {s['bytes_per_key']:10.1f} {s['silent']:>5}/{s['keys']:<5} {ms(s['first_p50']):>13} "
              f"{ms(s['done_p50']):>11} {ms(s['done_p90']):>11}")
    ours, theirs = results["mirelo demo"], results["tmux + shell"]
    if theirs["bytes_per_key"] > 0:
        print(f"bytes per character, mirelo / tmux: {ours['bytes_per_key'] / theirs['bytes_per_key']:.2f} (goal ≤ 2)")
    if ours["silent"] == ours["keys"]:
        print("note: mirelo wrote nothing for any key: typed characters do not reach the composer in this build")
    elif ours["silent"]:
        print(f"note: {ours['silent']} keys caused no output from mirelo")


if __name__ == "__main__":
    main()
