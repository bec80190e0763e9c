"""The terminal pane with a stand-in for the shipped Nushell: sequences split
across reads, a flood of output, the terminal queries, and a missing or
unrunnable shell."""

import os
import re
import shutil
import unittest

from harness import BIN, TempDir, Tmux

HERE = os.path.dirname(os.path.abspath(__file__))


def install_copy(folder, nu_mode=0o755, with_nu=True):
    client = os.path.join(folder, "mirelo")
    shutil.copy2(BIN, client)
    if with_nu:
        nu = os.path.join(folder, "mirelo-nu")
        shutil.copy2(os.path.join(HERE, "standin_nu.py"), nu)
        os.chmod(nu, nu_mode)
    return client


class StandInPane(unittest.TestCase):
    def open_pane(self, folder, act, width=160, height=40, env=None, **install):
        client = install_copy(folder, **install)
        tmux = Tmux([client, "demo"], width=width, height=height, env={"MIRELO_STANDIN": act, **(env or {})},
                    cwd=folder)
        self.addCleanup(tmux.close)
        tmux.wait_for_text("Demo")
        tmux.send_keys("F6")
        return tmux

    def test_sequences_split_across_reads_are_seen_whole(self):
        with TempDir() as folder:
            tmux = self.open_pane(folder, "split")
            tmux.wait_for_text("split done")
            tmux.wait_for_text("Ready · /standin/split dir")

    def test_a_flood_of_output_arrives_whole_and_in_order(self):
        with TempDir() as folder:
            tmux = self.open_pane(folder, "flood")
            lines = 70 * 8192 // 20 + 1000
            tmux.wait_for_text(f"flood end {lines}")
            numbers = [int(m.group(1)) for row in tmux.screen() for m in [re.search(r"flood (\d{7})", row)] if m]
            self.assertTrue(numbers)
            self.assertEqual(numbers, list(range(lines - len(numbers), lines)))

    def test_terminal_queries_are_answered(self):
        with TempDir() as folder:
            tmux = self.open_pane(folder, "queries")
            tmux.wait_for_text("answers: ESC[3;5RESC[?1;2cESC[>0;0;0cESC[0n")

    def test_the_client_survives_output_that_broke_the_old_screen(self):
        params = lambda n: b";" * (n - 1) + b"1m"
        # (name, output, text the pane shows afterwards)
        cases = [
            ("17 parameters", b"\x1b[" + params(17), None),
            ("21 parameters", b"\x1b[" + params(21), None),
            ("repeat before any character", b"\x1b[b", None),
            ("a lone ESC before an OSC", b"\x1b\x1b]\x07]0;joined\x07", "]0;joined"),
            ("ESC, a high byte, 17 parameters", b"\x1b\xcf[" + params(17), "[;;;;;;;;;;;;;;;;1m"),
            ("ESC, a high byte, an OSC", b"\x1b\xcf]0;title\x07", "]0;title"),
        ]
        for name, output, shown in cases:
            with self.subTest(name), TempDir() as folder:
                tmux = self.open_pane(folder, "replay", env={"MIRELO_STANDIN_BYTES": output.hex()})
                tmux.wait_for_text("standin ready")
                if shown:
                    tmux.wait_for_text(shown)
                tmux.send_keys("still here", literal=True)
                tmux.send_keys("Enter")
                tmux.wait_for_text("echo: still here")
                tmux.send_keys("C-q")
                self.assertEqual(tmux.exit_status(), 0)

    def test_a_key_refused_by_a_full_input_queue_keeps_its_message(self):
        # The shell reads nothing: a large paste holds the input thread, the
        # keys fill the queue, and the refusal's status row changes the pane's
        # size while the queue is still full.
        with TempDir() as folder:
            tmux = self.open_pane(folder, "stall")
            tmux.wait_for_text("stalled")
            tmux.paste("p" * 100_000)
            tmux.paste("q" * 100_000)
            tmux.send_keys("k" * 70, literal=True)
            tmux.wait_for_text("The terminal is busy accepting input. Try again in a moment.")
            self.assertFalse(any("busy resizing" in row for row in tmux.screen()))
            tmux.send_keys("C-q")
            self.assertEqual(tmux.exit_status(), 0)

    def test_missing_or_unrunnable_shell_is_reported_on_the_status_line(self):
        cases = [
            ({"with_nu": False}, "Bundled Nushell is missing. Re-run the Mirelo installer to restore mirelo-nu."),
            ({"nu_mode": 0o644}, "Bundled Nushell cannot run. Re-run the Mirelo installer to repair its permissions."),
        ]
        for install, message in cases:
            with self.subTest(message=message), TempDir() as folder:
                tmux = self.open_pane(folder, "", **install)
                tmux.wait_for_text(message)
                self.assertFalse(any("· local" in row for row in tmux.screen()))


if __name__ == "__main__":
    unittest.main()
