"""A long run of the pane's emulator against tmux 3.3a on random sequences
(not a test): cases are drawn from the pieces programs write (text of every
width, controls, cursor moves, erases, edits, scroll regions, SGR, modes,
character sets, OSC strings, resizes), compared as tests/vt_diff compares
them, and every case that differs is cut down to the fewest pieces that
still differ and printed, ready for tests/vt_diff/cases.py. The departures
listed in tests/vt_diff/QUIRKS.md are left out of the draw.

Usage: python3 bench/vt_diff_random.py [CASES] [SEED]
(VT_CELLS names the vt_cells tool; default build/mirelo_vt_cells)
"""

import os
import random
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "vt_diff"))
os.environ.setdefault("VT_CELLS", os.path.join(ROOT, "build", "mirelo_vt_cells"))

import vt_diff  # noqa: E402
from cases import Case  # noqa: E402

CSI = "\x1b["
TEXT = ["a", "word", "0123456789", " ", "  ", "你", "好世", "\U0001f642", "e\u0301", "\u0301", "\u0308",
        "\u200d", "\U0001f468\u200d\U0001f469", "\u2764\ufe0f", "\ufe0f", "\u0939\u093f", "\U0001f1eb\U0001f1f7",
        "\u00e9", "\u0378", "\u00ad", "\u200b", "\u1100\u1161"]
CONTROLS = ["\r", "\n", "\r\n", "\t", "\b", "\x0b", "\x0c", "\x0e", "\x0f", "\x07"]
SGR = ["0", "1", "2", "3", "4", "5", "7", "8", "9", "21", "22", "23", "24", "25", "27", "28", "29", "31", "42",
       "93", "104", "39", "49", "38;5;200", "48;5;17", "38;2;1;2;3", "48:2::4:5:6", "38:5:9", "4:3", "4:0", "",
       "38;5", "38;2;1", "58;5;1", "53"]
DEC_MODES = ["1", "6", "7", "25", "2004"]
ALT_MODES = ["47", "1047", "1048", "1049"]


def number():
    return str(random.choice([0, 1, 1, 2, 3, 5, 8, 13, 40, 999]))


def params(n):
    return ";".join(random.choice([number(), ""]) for _ in range(n))


def piece(rows, cols, alt_ok):
    """One piece of output, and whether it switches screens."""
    kind = random.choices(["text", "control", "move", "erase", "edit", "region", "sgr", "mode", "esc", "osc"],
                          [30, 10, 14, 8, 8, 4, 10, 5, 6, 2])[0]
    if kind == "text":
        return "".join(random.choice(TEXT) for _ in range(random.randint(1, 4))), False
    if kind == "control":
        return random.choice(CONTROLS), False
    if kind == "move":
        final = random.choice("ABCDEFGHd`f")  # not HPR, VPR or CHT (QUIRKS.md, 2)
        return CSI + params(random.randint(0, 2)) + final, False
    if kind == "erase":
        return CSI + random.choice(["", "0", "1", "2", "3"]) + random.choice("JK") if random.random() < 0.7 \
            else CSI + params(1) + "X", False
    if kind == "edit":
        # Not IL or DL, which tmux carries out as no standard says (QUIRKS.md,
        # 1); insertions short of the row's end (QUIRKS.md, 9).
        final = random.choice("@PSTZb")
        return CSI + (str(random.randint(1, 3)) if final == "@" else params(1)) + final, False
    if kind == "region":
        # Margins from 1: tmux reads a 0 as 1; and not in origin mode (QUIRKS.md, 8).
        return CSI + "?6l" + CSI + f"{random.randint(1, rows)};{random.randint(1, rows)}r", False
    if kind == "sgr":
        return CSI + ";".join(random.choice(SGR) for _ in range(random.randint(0, 3))) + "m", False
    if kind == "mode":
        if alt_ok and random.random() < 0.3:
            return CSI + "?" + random.choice(ALT_MODES) + random.choice("hl"), True
        if random.random() < 0.3:
            return CSI + "4" + random.choice("hl"), False
        return CSI + "?" + random.choice(DEC_MODES) + random.choice("hl"), False
    if kind == "esc":
        return "\x1b" + random.choice(["7", "8", "D", "E", "M", "H", "(0", "(B", ")0", "#8"]), False
    return "\x1b]" + random.choice(["0;title", "7;file://host/tmp", "2;x"]) + random.choice(["\x07", "\x1b\\"]), False


def random_case(n):
    rows, cols = random.randint(2, 10), random.randint(4, 24)
    alt_ok = random.random() < 0.5
    steps = []
    switched = False
    for _ in range(random.randint(3, 30)):
        if not switched and random.random() < 0.05:
            # No resize once the alternate screen was used (QUIRKS.md, 7).
            steps.append((random.randint(2, 10), random.randint(4, 24)))
            continue
        text, alt = piece(rows, cols, alt_ok)
        switched = switched or alt
        steps.append(text.encode())
    return Case(f"random {n}", rows, cols, steps)


def merged(case):
    """The case with the pieces between resizes as one write: tmux joins a
    zero width joiner to what follows only within one read (QUIRKS.md, 10)."""
    steps = []
    for step in case.steps:
        if steps and not isinstance(step, tuple) and not isinstance(steps[-1], tuple):
            steps[-1] += step
        else:
            steps.append(step)
    return case._replace(steps=steps)


def differs(case):
    found = vt_diff.differences(merged(case))
    return bool(found) and "QUIRKS.md" not in found[0], found


def minimise(case):
    """Drops pieces while the case still differs."""
    steps = list(case.steps)
    chunk = max(1, len(steps) // 2)
    while chunk >= 1:
        i = 0
        while i < len(steps):
            trial = steps[:i] + steps[i + chunk:]
            if trial and any(not isinstance(s, tuple) for s in trial) and \
                    differs(case._replace(steps=trial))[0]:
                steps = trial
            else:
                i += chunk
        chunk //= 2
    return case._replace(steps=steps)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    random.seed(seed)
    vt_diff.start_server()
    found_cases = 0
    try:
        for n in range(count):
            case = random_case(n)
            bad, found = differs(case)
            if not bad:
                continue
            found_cases += 1
            small = minimise(case)
            print(f"DIFFERS: {small.name}, {small.rows} rows x {small.cols} columns")
            print(f"    steps: {merged(small).steps!r}")
            for line in vt_diff.differences(merged(small)):
                print(f"    {line}")
            sys.stdout.flush()
    finally:
        vt_diff.stop_server()
    print(f"{count} random cases (seed {seed}), {found_cases} different from tmux")
    return 1 if found_cases else 0


if __name__ == "__main__":
    sys.exit(main())
