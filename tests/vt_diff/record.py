"""Records the output of real programs for the differential test: each runs
in a pseudo-terminal of a fixed size (TERM=xterm-256color, as in the pane),
is sent its keys, and what it writes is saved as recordings/NAME.COLSxROWS.vt.
Full-screen programs are stopped while they show their screen, so that the
test compares what they drew.
Run once by hand (python3 tests/vt_diff/record.py [NAME...]); the test only
replays the files. Timings matter here, not in the test.
"""

import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
NU = os.path.join(ROOT, ".deps/node_modules/@nushell/linux-x64/bin/nu")
SAMPLE = os.path.join(ROOT, "src/vt/state.cpp")

# name, cols, rows, command, keys: (seconds to wait first, bytes) in turn.
RECORDINGS = [
    ("top-batch", 80, 24, ["top", "-b", "-n", "1", "-w", "80"], []),
    ("top", 45, 25, ["top", "-d", "0.5"], [(1.2, b"")]),
    ("vim", 80, 24, ["vim", "-u", "NONE", "-N", "-n", "-c", "syntax on", SAMPLE],
     [(0.8, b"30j"), (0.3, b"\x06"), (0.3, b"Ohello \xe4\xbd\xa0\xe5\xa5\xbd \xc3\xa9\x1b"), (0.3, b"dd"),
      (0.3, b"/grid\r"), (0.3, b"")]),
    ("vim-split", 60, 20, ["vim", "-u", "NONE", "-N", "-n", "-o", SAMPLE, os.path.join(ROOT, "src/vt/grid.cpp")],
     [(0.8, b"\x17j"), (0.3, b"10jzz"), (0.3, b"")]),
    ("less", 80, 24, ["less", SAMPLE], [(0.6, b" "), (0.3, b"/cursor\r"), (0.3, b"")]),
    ("ls-color", 80, 24, ["ls", "--color=always", "-la", "/etc"], []),
    ("ls-color-columns", 100, 30, ["ls", "--color=always", "-C", "/usr/share"], []),
    ("grep-color", 45, 25, ["grep", "--color=always", "-n", "cols_\\|row()", SAMPLE], []),
    ("git-log-graph", 90, 30, ["git", "-C", ROOT, "log", "--graph", "--color=always", "--oneline", "--decorate",
                               "-n", "40", "419e7ab"], []),
    ("nu-table", 80, 24, [NU, "--no-config-file", "-c", "ls " + os.path.join(ROOT, "src/vt") + " | select name size"],
     []),
    ("nu-prompt", 60, 20, [NU, "--no-config-file"],
     [(1.5, b"echo '\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\xa8\xe0\xa5\x8d\xe0\xa4\xa6\xe0\xa5\x80'"), (0.5, b"\r"),
      (0.8, b"[[name size]; [\xe4\xbd\xa0\xe5\xa5\xbd 2] [caf\xc3\xa9 3]]\r"), (0.8, b"exit\r")]),
]


def record(name, cols, rows, command, keys):
    env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    home = tempfile.mkdtemp()
    env["HOME"] = home
    for var in ("LESS", "LS_COLORS", "GREP_COLORS", "VIMINIT", "EXINIT"):
        env.pop(var, None)
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        os.chdir(ROOT)
        os.execvpe(command[0], command, env)
    out = bytearray()
    pending = list(keys)
    due = time.monotonic() + (pending[0][0] if pending else 0)
    end = time.monotonic() + 20
    while time.monotonic() < end:
        timeout = max(0.0, due - time.monotonic()) if pending else 0.5
        ready, _, _ = select.select([fd], [], [], timeout)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            out += data
        elif pending:
            os.write(fd, pending.pop(0)[1])  # an empty key: only the wait
            if pending:
                due = time.monotonic() + pending[0][0]
        elif os.waitpid(pid, os.WNOHANG)[0] == pid:
            break
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass
    shutil.rmtree(home, ignore_errors=True)
    path = os.path.join(HERE, "recordings", f"{name}.{cols}x{rows}.vt")
    with open(path, "wb") as f:
        f.write(out)
    print(f"{path}: {len(out)} bytes")


def main():
    wanted = set(sys.argv[1:])
    for name, cols, rows, command, keys in RECORDINGS:
        if not wanted or name in wanted:
            record(name, cols, rows, command, keys)


if __name__ == "__main__":
    main()
