#!/usr/bin/env python3
"""Resident memory when idle, side by side: `mirelo demo` in a pseudo-terminal
against a tmux server and its client in a pseudo-terminal of the same size
(default options, a shell in its one window; the shell is not counted). Each
is measured once its screen is drawn and it has been idle for a while.

Usage: bench/rss_idle_vs_tmux.py [path/to/mirelo] [--size 110x34] [--idle 2]
"""

import sys

from side_by_side import (bench_parser, OuterTerminal, TmuxServer, Workspace, mirelo_binary, print_table, require_tmux,
                          rss_kib)

BOTTOM_RIGHT = "╯".encode()


def mirelo_idle(binary, columns, rows, idle, ws):
    term = OuterTerminal([binary, "demo"], columns, rows, env=ws.env(), cwd=ws.cwd)
    try:
        term.wait_for(lambda out: BOTTOM_RIGHT in out, what="the first frame")
        term.drain(idle)
        return rss_kib(term.proc.pid)
    finally:
        term.close(quit_keys=b"\x11")  # Ctrl+Q


def tmux_idle(columns, rows, idle, ws):
    env = ws.env()
    server = TmuxServer(env)
    term = OuterTerminal(server.client_argv("sh"), columns, rows, env=env, cwd=ws.cwd)
    try:
        term.wait_for(lambda out: b"[0]" in out, what="tmux's status line")
        term.drain(idle)
        return rss_kib(term.proc.pid) + rss_kib(server.server_pid())
    finally:
        server.close()
        term.close()


def main():
    parser = bench_parser(__doc__, size="110x34")
    parser.add_argument("--idle", type=float, default=2.0, help="seconds idle before measuring")
    args = parser.parse_args()
    require_tmux()
    binary = mirelo_binary(args.binary)
    columns, rows = args.size
    with Workspace() as ws:
        ours = mirelo_idle(binary, columns, rows, args.idle, ws)
        theirs = tmux_idle(columns, rows, args.idle, ws)
    print(f"RSS idle at {columns}x{rows} ({binary}):")
    print_table([("  mirelo demo against tmux server + client", ours / 1024, theirs / 1024)], "MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
