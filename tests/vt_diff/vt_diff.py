"""The pane's emulator against tmux, cell for cell.

Every case (the recorded output of real programs in recordings/, and the
cases of cases.py) is fed to our emulator through the vt_cells tool and to a
tmux pane of the same size on a private server; the history and screen rows
are compared cell by cell (text, width, colours, attributes), with the
cursor and the modes. tmux's side is read back with capture-pane and
display-message; capture-pane leaves out the cells after a row's last
written one, so those of the screen are read as a tmux client draws them
(`view`), which shows the background of erased cells at a row's end. (The
history's and the main screen's rows, behind an alternate one, have no
client to show them: there that background is not compared.) QUIRKS.md
lists where we depart from tmux on purpose; no case here shows one.

Usage: python3 vt_diff.py [NAME_FILTER]   (VT_CELLS names the tool)
A recording is recordings/NAME.COLSxROWS.vt, the bytes a program wrote.
"""

import concurrent.futures
import ctypes
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

import cases  # noqa: E402
from harness import DEADLINE, wait_until  # noqa: E402

SOCKET = f"mirelo-vt-diff-{os.getpid()}"
VIEW_SOCKET = f"mirelo-vt-view-{os.getpid()}"
VIEW_MIN_COLS = 40
SYNC = b"\x18\x1b[c"  # CAN ends any sequence; tmux answers DA after the rest

# tmux places characters by the C library's wcwidth, as our emulator does;
# the capture is cut into cells by the same rule.
_libc = ctypes.CDLL(None)
_libc.setlocale.restype = ctypes.c_char_p
_libc.setlocale.argtypes = [ctypes.c_int, ctypes.c_char_p]
_libc.wcwidth.argtypes = [ctypes.c_int32]
LC_CTYPE = 0
if not _libc.setlocale(LC_CTYPE, b"C.UTF-8"):
    sys.exit("vt_diff: the C.UTF-8 locale is missing")


def wcwidth(ch):
    return _libc.wcwidth(ord(ch))


# The DEC special graphics our emulator shows for 0x5F..0x7E.
DEC_GRAPHICS = dict(zip(range(0x5F, 0x7F), (
    "\u00a0\u25c6\u2592\u2409\u240c\u240d\u240a\u00b0\u00b1\u2424\u240b\u2518\u2510\u250c\u2514\u253c"
    "\u23ba\u23bb\u2500\u23bc\u23bd\u251c\u2524\u2534\u252c\u2502\u2264\u2265\u03c0\u2260\u00a3\u00b7")))

BOLD, DIM, ITALIC, UNDERLINE, BLINK, INVERSE, HIDDEN, STRIKE = (1 << i for i in range(8))
SGR_ON = {1: BOLD, 2: DIM, 3: ITALIC, 4: UNDERLINE, 5: BLINK, 6: BLINK, 7: INVERSE, 8: HIDDEN, 9: STRIKE,
          21: UNDERLINE}
SGR_OFF = {22: BOLD | DIM, 23: ITALIC, 24: UNDERLINE, 25: BLINK, 27: INVERSE, 28: HIDDEN, 29: STRIKE}
TMUX_ENV = dict(os.environ, LC_ALL="C.UTF-8")
TMUX_ENV.pop("TMUX", None)  # a private server of our own, also when the test runs inside tmux


def tmux(*args, check=True, socket=SOCKET):
    result = subprocess.run(["tmux", "-L", socket, *args], capture_output=True, timeout=DEADLINE, env=TMUX_ENV)
    if check and result.returncode != 0:
        raise RuntimeError(f"tmux {' '.join(args)}: {result.stderr.decode(errors='replace').strip()}")
    return result.stdout


# ------------------------------------------------------------------ cases

def recordings():
    folder = os.path.join(HERE, "recordings")
    for name in sorted(os.listdir(folder)):
        m = re.fullmatch(r"(.+)\.(\d+)x(\d+)\.vt", name)
        if not m:
            continue
        with open(os.path.join(folder, name), "rb") as f:
            yield cases.Case(f"recording {m.group(1)} ({m.group(2)}x{m.group(3)})", int(m.group(3)),
                             int(m.group(2)), [f.read()])


def case_file(case):
    """The case as the tool and the feeder read it."""
    out = b"size %d %d\n" % (case.rows, case.cols)
    for step in case.steps:
        if isinstance(step, tuple):
            out += b"resize %d %d\n" % step
        else:
            data = step + SYNC
            out += b"bytes %d\n" % len(data) + data
    return out


# ------------------------------------------------------------------ tmux's side

def color(params, i):
    """The colour of SGR 38/48 at params[i]; (colour, parameters used)."""
    kind = params[i + 1] if i + 1 < len(params) else ""
    if kind == "5":
        return ("i", int(params[i + 2])), 3
    if kind == "2":
        return ("rgb", int(params[i + 2]), int(params[i + 3]), int(params[i + 4])), 5
    raise ValueError(f"colour {params[i:]}")


def apply_sgr(pen, text):
    params = text.split(";") if text else ["0"]
    i = 0
    while i < len(params):
        p = params[i]
        if ":" in p:  # tmux writes styled underlines as 4:N, overline as 5:3
            code, sub = p.split(":", 1)
            if code == "4":
                pen["attrs"] = pen["attrs"] | UNDERLINE if sub != "0" else pen["attrs"] & ~UNDERLINE
            i += 1
            continue
        n = int(p or 0)
        if n == 0:
            pen.update(fg=None, bg=None, attrs=0)
        elif n in SGR_ON:
            pen["attrs"] |= SGR_ON[n]
        elif n in SGR_OFF:
            pen["attrs"] &= ~SGR_OFF[n]
        elif 30 <= n <= 37:
            pen["fg"] = ("i", n - 30)
        elif 40 <= n <= 47:
            pen["bg"] = ("i", n - 40)
        elif 90 <= n <= 97:
            pen["fg"] = ("i", n - 82)
        elif 100 <= n <= 107:
            pen["bg"] = ("i", n - 92)
        elif n == 39:
            pen["fg"] = None
        elif n == 49:
            pen["bg"] = None
        elif n in (38, 48, 58):
            c, used = color(params, i)
            if n != 58:
                pen["fg" if n == 38 else "bg"] = c
            i += used
            continue
        i += 1


def parse_capture(data):
    """capture-pane -e output (bytes or text) as rows of cells [text, width,
    fg, bg, attrs]."""
    rows = [[]]
    pen = {"fg": None, "bg": None, "attrs": 0}
    acs = False
    text = data.decode("utf-8") if isinstance(data, bytes) else data
    i = 0
    while i < len(text):
        ch = text[i]
        if ch == "\x1b":
            m = re.match(r"\x1b\[([0-9;:]*)m", text[i:])
            if not m:
                raise ValueError(f"capture: unknown sequence {text[i:i + 12]!r}")
            apply_sgr(pen, m.group(1))
            i += m.end()
            continue
        i += 1
        if ch == "\n":
            rows.append([])
            continue
        if ch in "\x0e\x0f":
            acs = ch == "\x0e"
            continue
        row = rows[-1]
        if acs and 0x5F <= ord(ch) <= 0x7E:
            ch = DEC_GRAPHICS[ord(ch)]
        w = wcwidth(ch)
        # A character joins the cell before it when it takes no column, or
        # when it follows a zero width joiner (as tmux joins them).
        if row and (w == 0 or row[-1][0].endswith("\u200d")):
            row[-1][0] += ch
            continue
        row.append([ch, max(w, 1), pen["fg"], pen["bg"], pen["attrs"]])
    if rows and not rows[-1]:
        rows.pop()  # the text ends with a line feed
    return rows


def feed_tmux(case, path, name):
    """Starts the case's session and feeds it every step; the caller kills
    the session."""
    feeder = shlex.join([sys.executable, "-B", os.path.join(HERE, "feeder.py"), path, SOCKET, name])
    tmux("new-session", "-d", "-s", name, "-x", str(case.cols), "-y", str(case.rows), feeder, ";",
         "set", "-w", "-t", name, "window-size", "manual")
    for k, step in enumerate(case.steps):
        tmux("wait-for", f"{name}-{k}")
        if isinstance(step, tuple):
            tmux("resize-window", "-t", name, "-x", str(step[1]), "-y", str(step[0]))
            tmux("wait-for", "-S", f"{name}-{k}-go")


def view(name, rows, cols):
    """The session's screen as a user of tmux sees it: a tmux client attached
    to it draws it in a pane of the viewing server, with the session's
    status line below it showing a mark. The client asks its terminal what
    it is and draws everything again once the answers come; only then is
    the mark set, and once it shows, the rows above it are drawn (a client
    draws the panes before the status line). The pane is at least
    VIEW_MIN_COLS wide, so that the whole mark shows. Gives the rows of
    cells and the cursor (row, column, or None while hidden): the session's,
    which the client places after the mark, as the client draws it, within
    the screen."""
    mark = f"shown:{name}"
    tmux("set", "-t", name, "status", "on", ";", "set", "-t", name, "status-left", "")
    # The client takes the viewing pane's terminal for tmux's own, with
    # 24-bit colour and the attributes our emulator keeps; its size sizes
    # no window.
    client = (f"exec env -u TMUX TERM=tmux-256color tmux -u -L {SOCKET} -T RGB,strikethrough "
              f"attach -f ignore-size,read-only -t {name}")
    tmux("new-session", "-d", "-s", name, "-x", str(max(cols, VIEW_MIN_COLS)), "-y", str(rows + 1), client,
         socket=VIEW_SOCKET)
    try:
        # The terminal type comes with the last answer.
        wait_until(lambda: tmux("list-clients", "-t", name, "-F", "#{client_termtype}").strip(), DEADLINE,
                   message=f"the tmux client of {name} to learn its terminal")
        tmux("set", "-t", name, "status-left", mark)

        def drawn():
            screen = parse_capture(tmux("capture-pane", "-p", "-e", "-N", "-t", name, socket=VIEW_SOCKET))
            if len(screen) <= rows or not "".join(c[0] for c in screen[rows]).startswith(mark):
                return None
            # Right of a narrower window the client draws a border and dots.
            return [[c for x, c in columns(row) if x < cols] for row in screen[:rows]]
        screen = wait_until(drawn, DEADLINE, message=f"a tmux client to draw {name}")
        x, y, visible = map(int, tmux("display-message", "-p", "-t", name,
                                      "#{cursor_x} #{cursor_y} #{cursor_flag}").split())
        return screen, ((y, min(x, cols - 1)) if visible else None)
    finally:
        tmux("kill-session", "-t", name, check=False, socket=VIEW_SOCKET)


def columns(row):
    """(column, cell) for each cell of a captured row."""
    out, col = [], 0
    for cell in row:
        out.append((col, cell))
        col += cell[1]
    return out


def read_tmux(name):
    """The case's session after its steps: the size, the cursor, the modes,
    the history and the screen (the main screen too while the alternate one
    is in use)."""
    info = tmux("display-message", "-p", "-t", name,
                "#{cursor_x} #{cursor_y} #{history_size} #{alternate_on} #{cursor_flag} #{insert_flag} "
                "#{keypad_cursor_flag} #{wrap_flag} #{origin_flag} #{scroll_region_upper} "
                "#{scroll_region_lower} #{pane_width} #{pane_height}").decode().split()
    x, y, hist, alt, cursor_flag, insert, keypad, wrap, origin, top, bottom, width, height = map(int, info)
    lines = parse_capture(tmux("capture-pane", "-p", "-e", "-N", "-t", name, "-S", "-", "-E", "-"))
    out = {
        "rows": height, "cols": width, "cursor": [y, x], "alternate": alt == 1,
        "modes": {"cursor_visible": cursor_flag == 1, "insert": insert == 1, "application_cursor": keypad == 1,
                  "autowrap": wrap == 1, "origin": origin == 1, "scroll_top": top, "scroll_bottom": bottom},
        "history": lines[:hist], "captured": lines[hist:],
    }
    if alt:
        out["main"] = parse_capture(tmux("capture-pane", "-p", "-e", "-N", "-a", "-t", name))
    # A row wider than the pane: tmux kept a wide character that was
    # written over, beside what overwrote it.
    out["overlap"] = any(sum(c[1] for c in row) > width for key in ("history", "captured", "main")
                         for row in out.get(key, []))
    # The cells past a row's last written one, as a client draws them: the
    # background of erased cells at a row's end, which capture-pane leaves
    # out. The rest stays as captured, so that how a client draws a cell
    # (a blank a joiner joined shows as a plain blank) is not taken for
    # what tmux holds.
    viewed, _ = view(name, height, width)
    captured = out.pop("captured")
    out["screen"] = []
    for r, row in enumerate(viewed):
        held = captured[r] if r < len(captured) else []
        end = sum(c[1] for c in held)
        out["screen"].append(held + [c for x, c in columns(row) if x >= end])
    return out


def run_tmux(case, path, name):
    feed_tmux(case, path, name)
    try:
        return read_tmux(name)
    finally:
        tmux("kill-session", "-t", name, check=False)


# ------------------------------------------------------------------ our side

def run_ours(path):
    result = subprocess.run([os.environ["VT_CELLS"], path], capture_output=True, check=True, timeout=DEADLINE)
    out = json.loads(result.stdout)
    for key in ("history", "screen", "main"):
        if key in out:
            out[key] = [[[c[0] or " ", c[1], c[2] and tuple(c[2]), c[3] and tuple(c[3]), c[4]]
                         for c in row if c[1] != 0] for row in out[key]]
    return out


# ------------------------------------------------------------------ comparing

def visible(row, backgrounds=True):
    """The row without its trailing blanks of the default colours; without
    `backgrounds` the blanks' background is not looked at (tmux's
    capture-pane leaves out the background of erased cells at a row's end)."""
    row = list(row)
    while (row and row[-1][0] == " " and row[-1][2] is None and (row[-1][3] is None or not backgrounds)
           and row[-1][4] & ~HIDDEN == 0):
        row.pop()
    return [tuple(c[:2]) + (c[2], c[3], c[4]) for c in row]


def row_differences(key, ours, theirs, backgrounds=True):
    """Where the rows differ, one line each (at most nine)."""
    found = []
    for n, (ra, rb) in enumerate(zip(ours, theirs)):
        va, vb = visible(ra, backgrounds), visible(rb, backgrounds)
        if va != vb:
            at = next((i for i, (ca, cb) in enumerate(zip(va, vb)) if ca != cb), min(len(va), len(vb)))
            found.append(f"{key} line {n}: ours {show(va)!r}, tmux {show(vb)!r}; first difference at cell {at}: "
                         f"ours {va[at] if at < len(va) else None}, tmux {vb[at] if at < len(vb) else None}")
            if len(found) > 8:
                break
    return found


def show(row):
    return "".join(c[0] for c in row)


def differences(case):
    name = f"c{abs(hash(case.name)) % 10**8}-{time.monotonic_ns() % 10**6}"
    with tempfile.NamedTemporaryFile(suffix=".case", delete=False) as f:
        f.write(case_file(case))
        path = f.name
    try:
        theirs = run_tmux(case, path, name)
        ours = run_ours(path)
    finally:
        os.unlink(path)
    if theirs["overlap"]:
        return ["tmux holds a wide character beside what overwrote its half (QUIRKS.md, 6)"]
    found = []
    for key in ("rows", "cols", "cursor", "alternate", "modes"):
        if ours[key] != theirs[key]:
            found.append(f"{key}: ours {ours[key]}, tmux {theirs[key]}")
    for key in ("history", "screen", "main"):
        a, b = ours.get(key, []), theirs.get(key, [])
        if key == "screen" or key == "main":
            a = a + [[]] * (len(b) - len(a))
            b = b + [[]] * (len(a) - len(b))
        if len(a) != len(b):
            found.append(f"{key}: ours {len(a)} lines, tmux {len(b)}")
        found += row_differences(key, a, b, backgrounds=key == "screen")
        if len(found) > 8:
            break
    return found


def start_server():
    # A session that keeps each server up; the options hold for the cases'
    # sessions, and for the viewing server's panes. A window keeps the size
    # it was made with: the viewing clients ignore-size, and "smallest" then
    # finds no client to size it by ("latest" could take another case's
    # client; "manual" as a global option makes tmux 3.3a crash).
    for socket in (SOCKET, VIEW_SOCKET):
        tmux("-f", "/dev/null", "new-session", "-d", "-s", "keep", "sleep 100000", ";",
             "set", "-g", "history-limit", "4000", ";", "set", "-g", "status", "off", ";",
             "set", "-g", "status-left-length", "100", ";", "set", "-g", "status-right", "", ";",
             "set", "-g", "status-style", "default", ";", "set", "-wg", "window-status-format", "", ";",
             "set", "-wg", "window-status-current-format", "", ";", "set", "-wg", "window-size", "smallest",
             socket=socket)


def stop_server():
    for socket in (SOCKET, VIEW_SOCKET):
        tmux("kill-server", check=False, socket=socket)


def compare_all(chosen, compare, workers=4):
    """Runs `compare` (a case's differences) over the cases, `workers` at a
    time, on our tmux servers; prints each case that differs (a step that
    fails fails its case, and the others go on). Gives the number of those."""
    start_server()
    failed = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            runs = [pool.submit(compare, case) for case in chosen]
            for case, run in zip(chosen, runs):
                try:
                    found = run.result()
                except Exception as e:
                    found = [f"{type(e).__name__}: {e}"]
                if found:
                    failed += 1
                    print(f"DIFFERS: {case.name}", flush=True)
                    for line in found:
                        print(f"    {line}", flush=True)
    finally:
        stop_server()
    return failed


def main():
    wanted = sys.argv[1] if len(sys.argv) > 1 else ""
    all_cases = [c for c in list(recordings()) + cases.CASES if wanted in c.name]
    failed = compare_all(all_cases, differences)
    print(f"{len(all_cases)} cases, {len(all_cases) - failed} the same as tmux, {failed} different")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
