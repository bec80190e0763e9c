#!/usr/bin/env python3
"""Bytes written to the outer terminal per character typed into the shell,
side by side: the Nushell pane of `mirelo demo` (opened with F6) against the
same Nushell inside tmux (status line off), both in a pseudo-terminal of the
same size, the same keystrokes one at a time. After each keystroke everything
that arrives until the output has been quiet for a while is counted.

Usage: bench/pane_keystroke_bytes_vs_tmux.py [path/to/mirelo] [--size 110x34]
       [--text 'echo hello world | str upcase']
"""

import os
import statistics
import sys

from side_by_side import (bench_parser, OuterTerminal, TmuxServer, Workspace, mirelo_binary, print_table, require_tmux)

F6 = b"\x1b[17~"
BOTTOM_RIGHT = "╯".encode()


def type_each(term, text, quiet):
    """Bytes the outer terminal receives for each character of `text`."""
    counts = []
    for ch in text:
        before = term.total
        term.write(ch.encode())
        term.settle(quiet)
        counts.append(term.total - before)
    return counts


def mirelo_pane(binary, columns, rows, text, quiet, ws):
    term = OuterTerminal([binary, "demo"], columns, rows, env=ws.env(), cwd=ws.cwd)
    try:
        term.wait_for(lambda out: BOTTOM_RIGHT in out, what="the first frame")
        term.settle(quiet)
        mark = len(term.output)
        term.write(F6)
        # The prompt shows the working folder; the status line says when the
        # shell is ready.
        term.wait_for(lambda out: ws.tag.encode() in out[mark:] and b"Ready" in out[mark:],
                      what="the shell's prompt in the pane")
        term.settle(quiet * 2)
        return type_each(term, text, quiet)
    finally:
        term.close(quit_keys=b"\x11")  # Ctrl+Q (the pane's shell ends with the client)


def tmux_pane(nu, columns, rows, text, quiet, ws):
    env = ws.env()
    server = TmuxServer(env, ["set-option -g status off"])
    term = OuterTerminal(server.client_argv(nu), columns, rows, env=env, cwd=ws.cwd)
    try:
        term.wait_for(lambda out: ws.tag.encode() in out, what="the shell's prompt in tmux")
        term.settle(quiet * 2)
        return type_each(term, text, quiet)
    finally:
        server.close()
        term.close()


def main():
    parser = bench_parser(__doc__, size="110x34")
    parser.add_argument("--text", default="echo hello world | str upcase")
    parser.add_argument("--quiet", type=float, default=0.25, help="seconds without output that end a keystroke")
    args = parser.parse_args()
    require_tmux()
    binary = mirelo_binary(args.binary)
    nu = os.path.join(os.path.dirname(binary), "mirelo-nu")
    if not os.access(nu, os.X_OK):
        raise SystemExit(f"no mirelo-nu beside {binary}")
    columns, rows = args.size
    with Workspace() as ws:
        ours = mirelo_pane(binary, columns, rows, args.text, args.quiet, ws)
        theirs = tmux_pane(os.path.realpath(nu), columns, rows, args.text, args.quiet, ws)
    print(f"bytes to the outer terminal per character typed into Nushell, {len(args.text)} characters "
          f"{args.text!r} at {columns}x{rows} ({binary}):")
    print_table([("  mean", statistics.mean(ours), statistics.mean(theirs)),
                 ("  median", statistics.median(ours), statistics.median(theirs))], "bytes")
    print(f"  per character, mirelo: {ours}")
    print(f"  per character, tmux:   {theirs}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
