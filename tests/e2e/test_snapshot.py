"""`mirelo snapshot` as a user runs it: the text on standard output or in the
--output file, the refusals with nothing written, the golden files of every
visual state, and the live `mirelo demo` screen in tmux cell for cell."""

import filecmp
import os
import subprocess
import sys
import unittest

from harness import BIN, SOURCE_DIR, TempDir, Tmux, run, wait_until

UTC = {"TZ": "UTC"}
SIZE_ERROR = "mirelo: Snapshot dimensions must be 45\u2013300 columns and 14\u2013120 rows\n"
READER_ERROR = "mirelo: Choose a demo message: 41, 42, 43, 44, or ai:demo-private\n"
UPDATE_GOLDENS = os.path.join(SOURCE_DIR, "scripts", "update-goldens")
GOLDEN_DIR = os.path.join(SOURCE_DIR, "tests", "golden", "snapshot")


def snapshot(*args):
    return run(["snapshot", *args], env=UTC)


class SnapshotCommandTest(unittest.TestCase):
    def test_defaults_write_the_demo_screen_to_stdout(self):
        r = snapshot()
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        text = r.stdout.decode()
        rows = text.split("\n")
        self.assertEqual(rows[-1], "", "the text ends with the last row's line feed")
        self.assertEqual(len(rows) - 1, 34)
        self.assertIn("mirelo   Workbench Edition", rows[3])
        self.assertTrue(rows[3].endswith("Demo  \u2502 "), rows[3])
        self.assertIn("[Enter] send  [\u2191] messages  [F6] terminal", rows[30])

    def test_html_page_in_the_chosen_theme(self):
        for theme, background in (("dusk", "#141a17"), ("daylight", "#ebeade")):
            r = run(["--theme", theme, "snapshot", "--html", "--width", "45", "--height", "14"], env=UTC)
            self.assertEqual(r.returncode, 0)
            page = r.stdout.decode()
            self.assertTrue(page.startswith("<!doctype html><meta charset=\"utf-8\">"))
            self.assertIn(f"background:{background}}}pre{{", page)
            self.assertTrue(page.endswith("</span>\n</pre>"))
            self.assertEqual(page.count("\n"), 14)
            # At 45 x 14 only the size notice shows, on the theme's background.
            self.assertIn(">M</span>", page)

    def test_output_file_holds_the_same_text(self):
        with TempDir() as tmp:
            out = os.path.join(tmp, "screen.html")
            with open(out, "w") as f:
                f.write("an older, longer text " * 100000)
            r = snapshot("--html", "--state", "reference", "--output", out)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))
            with open(out, "rb") as f:
                self.assertEqual(f.read(), snapshot("--html", "--state", "reference").stdout)

    def test_refusals_write_nothing(self):
        with TempDir() as tmp:
            out = os.path.join(tmp, "screen.txt")
            cases = [
                (["--width", "44"], SIZE_ERROR),
                (["--width", "301"], SIZE_ERROR),
                (["--height", "13"], SIZE_ERROR),
                (["--height", "121", "--reader", "zz"], SIZE_ERROR),
                (["--state", "reference", "--reader", "44"], READER_ERROR),
                (["--reader", "zz"], READER_ERROR),
            ]
            for args, message in cases:
                with self.subTest(args=args):
                    r = snapshot(*args)
                    self.assertEqual((r.returncode, r.stdout, r.stderr.decode()), (1, b"", message))
                    r = snapshot(*args, "--output", out)
                    self.assertEqual((r.returncode, r.stdout, r.stderr.decode()), (1, b"", message))
                    self.assertFalse(os.path.exists(out))
            for width, height in (("45", "14"), ("300", "120")):
                self.assertEqual(snapshot("--width", width, "--height", height).returncode, 0)
            r = snapshot("--output", os.path.join(tmp, "missing", "screen.txt"))
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stderr.decode(), "mirelo: No such file or directory (os error 2)\n")

    def test_reader_of_the_reference_fixture(self):
        r = snapshot("--state", "reference", "--reader", "41")
        self.assertEqual(r.returncode, 0, r.stderr)
        text = r.stdout.decode()
        self.assertIn("\u256d Message \u00b7 Esc back \u2500", text)
        self.assertIn("A terminal chat for the release?", text)


class GoldenFilesTest(unittest.TestCase):
    """The snapshots of every visual state equal the committed golden files.
    After a deliberate change of the screen, rewrite them with
    `scripts/update-goldens`, read the differences and commit them."""

    def test_snapshots_equal_the_golden_files(self):
        listed = subprocess.run([sys.executable, UPDATE_GOLDENS, "--list"], capture_output=True, check=True,
                                text=True).stdout.split()
        committed = sorted(os.listdir(GOLDEN_DIR)) if os.path.isdir(GOLDEN_DIR) else []
        self.assertEqual([name for name in committed if name not in listed], [],
                         "golden files that no snapshot makes any more")
        with TempDir() as tmp:
            made = subprocess.run([sys.executable, UPDATE_GOLDENS, tmp], capture_output=True, text=True,
                                  env=dict(os.environ))
            unmade = {line.split()[1] for line in made.stderr.splitlines() if line.startswith("update-goldens:")}
            for name in listed:
                with self.subTest(golden=name):
                    golden = os.path.join(GOLDEN_DIR, name)
                    self.assertTrue(os.path.exists(golden), f"no golden file {name}: run scripts/update-goldens")
                    self.assertNotIn(name, unmade, made.stderr)
                    fresh = os.path.join(tmp, name)
                    if not filecmp.cmp(golden, fresh, shallow=False):
                        self.fail(self.difference(golden, fresh))

    @staticmethod
    def difference(golden, fresh):
        with open(golden, encoding="utf-8") as f:
            want = f.read().split("\n")
        with open(fresh, encoding="utf-8") as f:
            got = f.read().split("\n")
        lines = [f"{os.path.basename(golden)} differs from the snapshot (scripts/update-goldens rewrites it):"]
        for i in range(max(len(want), len(got))):
            a = want[i] if i < len(want) else "<none>"
            b = got[i] if i < len(got) else "<none>"
            if a != b:
                # Long HTML rows: show them from a little before the first difference.
                at = next((k for k, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
                start = max(0, at - 150)
                lines += [f"row {i} from character {start}, golden:   {a[start:start + 400]}",
                          f"row {i} from character {start}, snapshot: {b[start:start + 400]}"]
        return "\n".join(lines[:41])


class LiveScreenTest(unittest.TestCase):
    """`mirelo demo` under tmux shows the same characters as `mirelo snapshot`
    of the same size (the demo opens in the `ready` state with the composer
    focused). The live screen also has a cursor (in the composer) and the
    terminal's modes, which the snapshot does not show and tmux's capture
    leaves out; every character cell is compared, trailing spaces included,
    and a wide character is one cell followed by its covered one in both.
    Both run under the same time zone, since the times shown are local."""

    def snapshot_rows(self, width, height, *options):
        r = snapshot("--width", str(width), "--height", str(height), *options)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().split("\n")[:-1]

    def assert_screen(self, tmux, want):
        try:
            wait_until(lambda: tmux.screen() == want, message="the demo screen to equal the snapshot")
        except AssertionError:
            got = tmux.screen()
            diff = [f"row {y}:\n  demo     {got[y]!r}\n  snapshot {want[y]!r}"
                    for y in range(len(want)) if y >= len(got) or got[y] != want[y]]
            self.fail("the demo screen differs from the snapshot:\n" + "\n".join(diff))

    def test_demo_screen_equals_the_snapshot(self):
        for width, height in ((110, 34), (80, 24)):
            with self.subTest(size=f"{width}x{height}"):
                tmux = Tmux([BIN, "demo"], width=width, height=height, env=UTC)
                self.addCleanup(tmux.close)
                self.assert_screen(tmux, self.snapshot_rows(width, height))
                tmux.send_keys("C-q")
                self.assertEqual(tmux.exit_status(), 0)

    def test_conversation_list_focus_equals_the_snapshot(self):
        tmux = Tmux([BIN, "demo"], env=UTC)
        self.addCleanup(tmux.close)
        composer = self.snapshot_rows(110, 34)
        self.assert_screen(tmux, composer)
        tmux.send_keys("Tab")
        self.assert_screen(tmux, self.snapshot_rows(110, 34, "--focus", "conversations"))


if __name__ == "__main__":
    unittest.main()
