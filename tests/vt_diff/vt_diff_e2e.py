"""The terminal pane as its user sees it, against tmux as its user sees it.

`mirelo demo` runs in a window of a tmux server of its own (so TMUX is set
in its environment) with the terminal pane open (F6) on the shipped
Nushell. A feeder typed at the prompt (feeder.py --pane) writes a case's
bytes into the pane and waits without a word, so that no prompt comes back.
The pane's cell area, read from that window with capture-pane, is compared
cell by cell with a tmux pane of the same size fed the same bytes, drawn by
a tmux client (vt_diff.view): each cell's text, width, colours (the pane's
own foreground and panel colours are its default ones), bold, italic,
underline and inverse (the pane shows no other attribute, and concealed
text as blanks), and the cursor.

The cases: the recordings, every case of cases.py with non-ASCII text, and
cases.PANE_CASES; each at the pane's size, which is at least the case's,
and without its resizes (the vt-only run holds those). The bytes start
with a full reset, which clears what the shell drew before the feeder.

Usage: python3 vt_diff_e2e.py [NAME_FILTER]   (MIRELO_BIN names the binary)
"""

import math
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import cases  # noqa: E402
import vt_diff  # noqa: E402
from harness import BIN, GET_NU, NU, TempDir, Tmux, require, wait_until  # noqa: E402
from vt_diff import BOLD, DEADLINE, HIDDEN, INVERSE, ITALIC, UNDERLINE, columns  # noqa: E402

RESET = b"\x1bc\x1b[3J"
SHOWN = (BOLD, ITALIC, UNDERLINE, INVERSE)  # the attributes the pane draws
LABEL = "Nushell · local"
MARK = "vt-diff-fed"  # the working directory the feeder reports last
# Every case plays in a pane of at least this size, the demo's window so
# wide that the pane stands beside the chat.
MIN_ROWS, MIN_COLS = 10, 40
WORKERS = 4


# Cases a tmux client draws otherwise than tmux holds them, where the pane
# draws what tmux holds: a blank cell that a joiner and a space joined takes
# two columns in a client's drawing, and moves the rest of its row.
CLIENT_DRAWS_OTHERWISE = {"a joiner taken by an inserted ASCII character"}


def end_to_end_cases(wanted=""):
    """The recordings, the cases with non-ASCII text and the pane's cases."""
    chosen = list(vt_diff.recordings()) + cases.PANE_CASES + [
        c for c in cases.CASES if c not in cases.PANE_CASES and any(
            not isinstance(step, tuple) and max(step, default=0) >= 0x80 for step in c.steps)]
    return [c for c in chosen if wanted in c.name and c.name not in CLIENT_DRAWS_OTHERWISE]


def played(case, rows, cols):
    """The case as both sides play it: at the pane's size, after a full
    reset, without its resizes."""
    return cases.Case(case.name, rows, cols,
                      [RESET + b"".join(step for step in case.steps if not isinstance(step, tuple))])


def outer_size(rows, cols):
    """A window whose pane is at least rows x cols: the pane takes 42 % of
    the body beside the chat, less its borders and margins."""
    return max(math.ceil((cols + 4) / 0.42) + 6, 112), max(rows + 18, 28)


def find(screen, text):
    """(row, column) where `text` starts on the captured screen."""
    for y, row in enumerate(screen):
        cells = columns(row)
        for i in range(len(cells)):
            if "".join(c[0] for _, c in cells[i:i + len(text)]) == text:
                return y, cells[i][0]
    return None


def region(screen, top, left, rows, cols):
    return [[c for x, c in columns(screen[top + r]) if left <= x < left + cols] for r in range(rows)]


def feed_pane(outer, folder, case):
    """Opens the pane and has a feeder typed at its prompt write the case's
    bytes (the feeder takes no size from it); gives the pane's size, which
    the feeder reports first."""
    outer.wait_for_text("Demo", DEADLINE)
    outer.send_keys("F6")
    outer.wait_for_text("Ready · ", DEADLINE)
    case_path, size_path = os.path.join(folder, "case"), os.path.join(folder, "size")
    with open(case_path, "wb") as f:
        f.write(vt_diff.case_file(case))
    # Pasted whole: typed keys would fill the pane's input queue.
    outer.paste(f"^{sys.executable} -B {os.path.join(HERE, 'feeder.py')} --pane {case_path} {size_path} {MARK}")
    outer.send_keys("Enter")

    def size():
        try:
            with open(size_path) as f:
                return tuple(map(int, f.read().split()))
        except FileNotFoundError:
            return None
    return wait_until(size, DEADLINE, message="the feeder to start in the pane")


def pane_side(outer, rows, cols):
    """The pane's cells and cursor once it shows the mark, its default
    colours read as the default."""
    def fed():
        screen = vt_diff.parse_capture("\n".join(outer.screen(escapes=True)))
        return screen if find(screen, "/" + MARK) else None
    screen = wait_until(fed, DEADLINE, message=f"the pane to show {MARK}")
    label_y, left = find(screen, LABEL)
    top = label_y + 2
    status_y = find(screen, "/" + MARK)[0]
    if status_y != top + rows + 1:
        raise AssertionError(f"the pane's status row is row {status_y}, not {top + rows + 1}")
    # The status row ends in the pane's blank fill: its default colours.
    fill = region(screen, status_y, left, 1, cols)[0][-1]
    if fill[0] != " ":
        raise AssertionError(f"the pane's status row does not end in a blank: {fill}")
    foreground, panel = fill[2], fill[3]
    cells = region(screen, top, left, rows, cols)
    for row in cells:
        for cell in row:
            cell[2] = None if cell[2] == foreground else cell[2]
            cell[3] = None if cell[3] == panel else cell[3]
            cell[4] = sum(a for a in SHOWN if cell[4] & a)
    x, y, visible = map(int, outer._tmux("display-message", "-p", "-t", "t",
                                         "#{cursor_x} #{cursor_y} #{cursor_flag}").stdout.split())
    return cells, ((y - top, x - left) if visible else None)


def tmux_side(case, name):
    """tmux's cells and cursor as a client draws them, with only what the
    pane shows of their attributes."""
    with tempfile.NamedTemporaryFile(suffix=".case", delete=False) as f:
        f.write(vt_diff.case_file(case))
        path = f.name
    try:
        vt_diff.feed_tmux(case, path, name)
        screen, cursor = vt_diff.view(name, case.rows, case.cols)
    finally:
        vt_diff.tmux("kill-session", "-t", name, check=False)
        os.unlink(path)
    for row in screen:
        for cell in row:
            if cell[4] & HIDDEN:
                cell[0] = " "
            cell[4] = sum(a for a in SHOWN if cell[4] & a)
    return screen, cursor


def differences(case, name):
    rows, cols = max(case.rows, MIN_ROWS), max(case.cols, MIN_COLS)
    width, height = outer_size(rows, cols)
    with TempDir() as folder, Tmux([BIN, "demo"], width=width, height=height, cwd=folder) as outer:
        try:
            prows, pcols = feed_pane(outer, folder, played(case, rows, cols))
            if prows < rows or pcols < cols:
                return [f"the pane is {prows}x{pcols}, smaller than the case's {rows}x{cols}"]
            ours, our_cursor = pane_side(outer, prows, pcols)
        except AssertionError as e:
            raise AssertionError(f"{e}\nthe window shows:\n" + "\n".join(outer.screen())) from None
    theirs, their_cursor = tmux_side(played(case, prows, pcols), name)
    found = []
    if our_cursor != their_cursor:
        found.append(f"cursor: the pane's {our_cursor}, tmux's {their_cursor}")
    return found + vt_diff.row_differences("screen", ours, theirs)


def main():
    require(NU, GET_NU)
    chosen = end_to_end_cases(sys.argv[1] if len(sys.argv) > 1 else "")
    names = {id(case): f"e{i:04d}" for i, case in enumerate(chosen)}
    started = time.monotonic()
    failed = vt_diff.compare_all(chosen, lambda case: differences(case, names[id(case)]), WORKERS)
    print(f"{len(chosen)} cases end to end, {len(chosen) - failed} the same as tmux, {failed} different "
          f"({time.monotonic() - started:.0f} s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
