#!/usr/bin/env python3
"""Ctrl+Q while the terminal pane floods: the time from the key to the end of
`mirelo demo` (and to the restore of its terminal), against the time tmux's
client takes to detach (Ctrl+B d) under the same flood in a window of the
pane's size, in one run.

The pane's shell is a stand-in (a small sh script copied beside a copy of the
client as its mirelo-nu) that waits for Enter and then floods without end:
  rep     a wide character followed by CSI 65535 b (REP), 6,554 times, that
          is 72 KB, written again and again;
  scroll  a scroll region of rows 2 to 60 and line feeds at its bottom, 1 MB
          (the emulator's slowest input per byte), again and again;
  cat     a 10 MB text of mixed lines with colour, again and again.
The terminal's output processing is off (stty -opost), so that the line feeds
reach the emulator at the pty's full speed. The key is pressed after --lead
seconds of flooding. Each trial starts afresh.

Usage: bench/pane_quit_latency.py [path/to/mirelo] [--size 250x80] [--trials 3]
       [--lead 1.0] [--inputs rep,scroll,cat]
"""

import os
import select
import statistics
import subprocess
import sys
import threading
import time

from side_by_side import (bench_parser, OuterTerminal, TmuxServer, Workspace, installed_copy, mirelo_binary,
                          ratio, require_tmux)

F6 = b"\x1b[17~"
CTRL_Q = b"\x11"
TMUX_DETACH = b"\x02d"
READY = b"%&%&%&%&"
LEAVE_ALTERNATE_SCREEN = b"\x1b[?1049l"
DEADLINE = 60.0


def rep_flood():
    return ("\u4e2d\x1b[65535b" * 6554).encode()


def scroll_flood(size=1_000_000):
    return b"\x1b[2;60r\x1b[60;1H" + b"x\n" * (size // 2)


def text_flood(size=10_000_000):
    line = "drwxr-xr-x 2 user group  4096 Dec 14 07:00 \x1b[1;34msrc\x1b[0m  some/longer/path/name.cpp: ok\r\n"
    out, n = [], 0
    total = 0
    while total < size:
        piece = f"{n} {line}"
        out.append(piece)
        total += len(piece)
        n += 1
    return "".join(out).encode()


STANDIN = """#!/bin/sh
stty size > "$MIRELO_BENCH_DIR/size"
printf '%s\\r\\n' '{ready}'
IFS= read -r _
stty -opost
while :; do cat "$MIRELO_BENCH_FILE"; done
"""


class Watched:
    """An outer terminal whose output is read on a thread (so that the program
    never waits on its writes) and whose process end is noted on another."""

    def __init__(self, term):
        self.term = term
        self.tail = b""
        self.seen = {}
        self.ended_at = None
        self.lock = threading.Lock()
        self.stop = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.waiter = threading.Thread(target=self._wait, daemon=True)
        self.reader.start()
        self.waiter.start()

    def _read(self):
        fd = self.term.master
        while not self.stop:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 1 << 16)
            except OSError:
                return
            if not chunk:
                return
            now = time.monotonic()
            with self.lock:
                window = self.tail + chunk
                for mark in (READY, LEAVE_ALTERNATE_SCREEN):
                    if mark not in self.seen and mark in window:
                        self.seen[mark] = now
                self.tail = window[-64:]

    def _wait(self):
        self.term.proc.wait()
        self.ended_at = time.monotonic()

    def when(self, mark):
        with self.lock:
            return self.seen.get(mark)

    def wait_mark(self, mark, timeout=DEADLINE):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.when(mark) is not None:
                return
            if self.ended_at is not None:
                raise RuntimeError("the program ended before " + repr(mark))
            time.sleep(0.005)
        raise RuntimeError(f"timed out waiting for {mark!r}; last output: {self.tail!r}")

    def forget(self, mark):
        with self.lock:
            self.seen.pop(mark, None)
            self.tail = b""

    def wait_end(self, timeout=DEADLINE):
        deadline = time.monotonic() + timeout
        while self.ended_at is None and time.monotonic() < deadline:
            time.sleep(0.001)
        return self.ended_at

    def close(self):
        self.stop = True
        self.reader.join()
        self.term.close()


def flood_then_press(watched, key, lead, who):
    """Starts the flood (Enter to the stand-in), presses `key` after `lead`
    seconds and waits for the program to end: the two times."""
    watched.term.write(b"\r")
    time.sleep(lead)
    pressed = time.monotonic()
    watched.term.write(key)
    ended = watched.wait_end()
    if ended is None:
        raise RuntimeError(f"{who} did not end within {DEADLINE:.0f} s of the key")
    return pressed, ended


def mirelo_trial(client, columns, rows, flood_file, lead, ws):
    env = ws.env(MIRELO_BENCH_FILE=flood_file, MIRELO_BENCH_DIR=ws.root,
                 MIRELO_CONFIG_DIR=os.path.join(ws.root, "mirelo-config"))
    watched = Watched(OuterTerminal([client, "demo"], columns, rows, env=env, cwd=ws.cwd))
    try:
        time.sleep(0.5)  # the first frame
        watched.term.write(F6)
        watched.wait_mark(READY)
        watched.forget(LEAVE_ALTERNATE_SCREEN)
        pressed, ended = flood_then_press(watched, CTRL_Q, lead, "mirelo")
        restored = watched.when(LEAVE_ALTERNATE_SCREEN)
        return (restored - pressed if restored else float("nan")), ended - pressed
    finally:
        watched.close()


def pane_size(ws):
    with open(os.path.join(ws.root, "size")) as f:
        rows, columns = (int(v) for v in f.read().split())
    return columns, rows


def tmux_trial(shell, columns, rows, flood_file, lead, ws):
    env = ws.env(MIRELO_BENCH_FILE=flood_file, MIRELO_BENCH_DIR=ws.root)
    server = TmuxServer(env, ["set-option -g status off", "set-option -g history-limit 4000"])
    watched = Watched(OuterTerminal(server.client_argv("sh", shell), columns, rows, env=env, cwd=ws.cwd))
    try:
        watched.wait_mark(READY)
        pressed, ended = flood_then_press(watched, TMUX_DETACH, lead, "tmux")
        return ended - pressed
    finally:
        server.close()
        watched.close()


def summary(values):
    """Median and maximum of the times seen (a mark can be lost when the
    program ends right after writing it: those count as missing)."""
    seen = [v for v in values if v == v]
    if not seen:
        return "not seen"
    missing = f" ({len(values) - len(seen)} of {len(values)} not seen)" if len(seen) < len(values) else ""
    return f"median {statistics.median(seen) * 1000:7.1f} ms, max {max(seen) * 1000:7.1f} ms{missing}"


def main():
    parser = bench_parser(__doc__, size="250x80")
    parser.add_argument("--trials", type=int, default=3)
    parser.add_argument("--lead", type=float, default=1.0, help="seconds of flooding before the key")
    parser.add_argument("--inputs", default="rep,scroll,cat", help="comma-separated: rep, scroll, cat")
    args = parser.parse_args()
    require_tmux()
    binary = mirelo_binary(args.binary)
    columns, rows = args.size
    floods = {"rep": rep_flood, "scroll": scroll_flood, "cat": text_flood}
    with Workspace() as ws:
        client, shell = installed_copy(binary, ws.root, STANDIN.format(ready=READY.decode()))
        print(f"Ctrl+Q in mirelo at {columns}x{rows} against Ctrl+B d in tmux at the pane's size, "
              f"after {args.lead:.1f} s of flooding, {args.trials} trials ({binary}):")
        for name in args.inputs.split(","):
            flood_file = os.path.join(ws.root, f"flood-{name}")
            with open(flood_file, "wb") as f:
                f.write(floods[name]())
            restore, end, detach = [], [], []
            for _ in range(args.trials):
                r, e = mirelo_trial(client, columns, rows, flood_file, args.lead, ws)
                restore.append(r)
                end.append(e)
            pane_columns, pane_rows = pane_size(ws)
            for _ in range(args.trials):
                detach.append(tmux_trial(shell, pane_columns, pane_rows, flood_file, args.lead, ws))
            print(f"{name} (pane {pane_columns}x{pane_rows}):")
            print(f"  mirelo, terminal restored: {summary(restore)}")
            print(f"  mirelo, process ended:     {summary(end)}")
            print(f"  tmux, client detached:     {summary(detach)}")
            print(f"  ratio of the medians (ended / detached): "
                  f"{ratio(statistics.median(end), statistics.median(detach)):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
