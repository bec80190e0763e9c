"""`mirelo demo` in a real terminal: the frame's cells, the size notice, a
clean exit, and the refusal without a terminal."""

import os
import shlex
import signal
import unittest

from harness import BIN, TempDir, Tmux, run, wait_until

NEEDS_TERMINAL = ("mirelo: The chat interface needs an interactive terminal. "
                  "Use `mirelo snapshot` for a text preview.")


def anchors(width, height):
    """Where the frame's parts stand for a screen of width x height with an
    empty status line and an empty draft."""
    cx, cy, cw, ch = 2, 2, width - 4, height - 4
    bar = 3 if height >= 28 else 2
    body_y, body_h = cy + bar, ch - 2 * bar
    pane = min(max(23 * cw // 100, 22), 36) + 1 if cw >= 78 else 0
    return {
        "left": cx - 1,
        "right": cx + cw,
        "bottom": cy + ch,
        "header_text": cy + (1 if bar == 3 else 0),
        "header_rule": cy + bar - 1,
        "footer_rule": cy + ch - bar,
        "footer_text": cy + ch - bar + 1,
        "list_border": cx + pane - 1 if pane else None,
        # The chat pane's title takes 3 rows, the empty composer 3.
        "title_rule": body_y + 2,
        "composer": body_y + body_h - 3,
    }


class DemoTest(unittest.TestCase):
    def start(self, width=110, height=34, after=""):
        """Runs `mirelo demo` in tmux; `after` is shell code run once it
        ended, and the pane's exit status is the demo's."""
        script = f"{shlex.quote(BIN)} demo; s=$?; {after or ':'}; exit $s"
        tmux = Tmux(["sh", "-c", script], width=width, height=height)
        self.addCleanup(tmux.close)
        return tmux

    def tmux_format(self, tmux, fmt):
        return tmux._tmux("display-message", "-p", "-t", "t", fmt).stdout.decode().strip()

    def demo_pid(self, tmux):
        """The pid of the mirelo process under the pane's shells."""
        def find():
            pending = [self.tmux_format(tmux, "#{pane_pid}")]
            while pending:
                pid = pending.pop()
                try:
                    with open(f"/proc/{pid}/comm") as f:
                        if f.read().strip() == "mirelo":
                            return int(pid)
                    with open(f"/proc/{pid}/task/{pid}/children") as f:
                        pending.extend(f.read().split())
                except FileNotFoundError:
                    continue
            return None
        return wait_until(find, message="the mirelo process")

    def test_frame_cells_at_110_by_34(self):
        tmux = self.start()
        tmux.wait_for_text("Workbench Edition")
        a = anchors(110, 34)
        screen = wait_until(lambda: (s := tmux.screen())[a["footer_text"]].strip() and s,
                            message="the footer")

        def cell(x, y):
            return screen[y][x]

        def text_at(x, y, text):
            self.assertEqual(screen[y][x:x + len(text)], text, f"row {y}: {screen[y]!r}")

        self.assertEqual(cell(a["left"], 1), "╭")
        self.assertEqual(cell(a["right"], 1), "╮")
        self.assertEqual(cell(a["left"], a["bottom"]), "╰")
        self.assertEqual(cell(a["right"], a["bottom"]), "╯")
        text_at(4, a["header_text"], "mirelo   Workbench Edition")
        text_at(106 - len("Demo"), a["header_text"], "Demo")
        for y, middle in ((a["header_rule"], "┬"), (a["footer_rule"], "┴")):
            self.assertEqual(cell(a["left"], y), "├")
            self.assertEqual(cell(a["right"], y), "┤")
            self.assertEqual(cell(a["list_border"], y), middle)
        for y in (a["title_rule"], a["composer"]):
            self.assertEqual(cell(a["list_border"], y), "├", f"row {y}: {screen[y]!r}")
            self.assertEqual(cell(a["right"], y), "┤", f"row {y}: {screen[y]!r}")
        text_at(4, a["footer_text"], "[Enter] send  [↑] messages  [F6] terminal  ")
        right = "[^O] read  [^K] commands  [F1] help  "
        text_at(106 - len(right), a["footer_text"], right)
        self.assertEqual(self.tmux_format(tmux, "#{alternate_on}"), "1")

    def test_narrow_window_shows_only_the_size_notice(self):
        tmux = self.start()
        tmux.wait_for_text("Workbench Edition")
        tmux.resize(44, 34)
        tmux.wait_for_text("Please resize to at least 45 × 18.")
        screen = tmux.screen()
        self.assertEqual(screen[0].rstrip(), "Mirelo Workbench Edition")
        self.assertEqual(screen[1].strip(), "")
        self.assertEqual(screen[3].rstrip(), "Ctrl+Q to quit.")
        self.assertTrue(all(not row.strip() for row in screen[4:]), screen)
        # Keys other than Ctrl+Q do nothing at this size; Ctrl+Q still ends it.
        tmux.send_keys("C-c")
        tmux.resize(60, 20)
        tmux.wait_for_text("mirelo   Workbench Edition")
        tmux.resize(44, 34)
        tmux.wait_for_text("Ctrl+Q to quit.")
        tmux.send_keys("C-q")
        self.assertEqual(tmux.exit_status(), 0)

    def test_ctrl_q_restores_the_terminal(self):
        with TempDir() as tmp:
            modes = os.path.join(tmp, "stty.txt")
            # After the demo the shell records the tty's modes and waits
            # for a line, so that the pane can be inspected while it lives.
            tmux = self.start(after=f"stty -a > {shlex.quote(modes)}; echo ended; read line")
            tmux.wait_for_text("Workbench Edition")
            self.assertEqual(self.tmux_format(tmux, "#{alternate_on}"), "1")
            tmux.send_keys("C-q")
            tmux.wait_for_text("ended")
            self.assertEqual(self.tmux_format(tmux, "#{alternate_on}"), "0")
            self.assertEqual(self.tmux_format(tmux, "#{cursor_flag}"), "1")
            with open(modes) as f:
                words = f.read().replace(";", " ").split()
            for flag in ("icanon", "echo", "isig", "icrnl", "opost"):
                self.assertIn(flag, words)
                self.assertNotIn("-" + flag, words)
            tmux.send_keys("Enter")
            self.assertEqual(tmux.exit_status(), 0)

    def test_interrupt_signal_ends_the_session_normally(self):
        tmux = self.start()
        tmux.wait_for_text("Workbench Edition")
        os.kill(self.demo_pid(tmux), signal.SIGINT)
        self.assertEqual(tmux.exit_status(), 0)
        self.assertEqual(self.tmux_format(tmux, "#{alternate_on}"), "0")

    def test_refused_without_a_terminal(self):
        with TempDir() as tmp:
            out = os.path.join(tmp, "out.txt")
            err = os.path.join(tmp, "err.txt")
            for redirect in (f"</dev/null 2>{err}", f">{out} 2>{err}"):
                with self.subTest(redirect=redirect):
                    script = f"{shlex.quote(BIN)} demo {redirect}"
                    tmux = Tmux(["sh", "-c", script], width=110, height=34)
                    try:
                        self.assertEqual(tmux.exit_status(), 1)
                    finally:
                        tmux.close()
                    with open(err) as f:
                        self.assertEqual(f.read(), NEEDS_TERMINAL + "\n")
            with open(out, "rb") as f:
                self.assertEqual(f.read(), b"")
        # Neither stream a terminal.
        result = run(["demo"], input=b"")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode(), NEEDS_TERMINAL + "\n")


if __name__ == "__main__":
    unittest.main()
