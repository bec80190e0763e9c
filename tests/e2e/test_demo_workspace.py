"""`mirelo demo` shows the sample workspace: the conversation list beside the
chat on a wide screen, only the chat on a narrow one, and the messages with
their times in the local zone."""

import unittest

from harness import BIN, TempDir, Tmux, wait_until


def at(rows, y, x, text):
    """Whether `text` stands on row `y` from column `x`."""
    return rows[y][x:x + len(text)] == text


class DemoWorkspace(unittest.TestCase):
    def open_demo(self, width, height, zone, home):
        term = Tmux([BIN, "demo"], width=width, height=height, env={"TZ": zone, "HOME": home})
        self.addCleanup(term.close)
        term.wait_for_text("Tove")
        return term

    def wait_for_anchors(self, term, anchors):
        def all_in_place():
            rows = term.screen()
            return all(at(rows, y, x, text) for y, x, text in anchors)
        try:
            wait_until(all_in_place, message="anchors")
        except AssertionError:
            rows = term.screen()
            missing = [(y, x, text, rows[y]) for y, x, text in anchors if not at(rows, y, x, text)]
            self.fail("not in place:\n" + "\n".join(repr(m) for m in missing) + "\n" + "\n".join(rows))

    def quit(self, term):
        term.send_keys("C-q")
        self.assertEqual(term.exit_status(), 0)

    def test_wide_screen_shows_the_list_and_the_conversation(self):
        with TempDir() as home:
            term = self.open_demo(110, 34, "UTC0", home)
            self.wait_for_anchors(term, [
                # The conversation list, a side pane 25 columns wide.
                (6, 4, "CONVERSATIONS"),
                (8, 3, " › # Workbench Edition"),
                (10, 3, " # Design studio"),
                (12, 3, " # Friday shipping"),
                (14, 3, " # Private conversatio "),  # clipped at the entry's cell
                (25, 4, "[Tab] focus"),
                (27, 4, "[Enter] open"),
                (8, 26, "│"),
                # The chat pane's title row and its tag.
                (6, 29, "# Workbench Edition"),
                (6, 99, "[Smart]"),
                # The newest messages at the bottom of the message area.
                (19, 29, "╰" + "─" * 75 + "╯"),
                (21, 29, "Tove  14:24"),
                (22, 29, "I’ll check the Windows build after lunch."),
                (24, 29, " " * 77),
            ])
            self.quit(term)

    def test_narrow_screen_shows_only_the_chat_in_the_local_zone(self):
        with TempDir() as home:
            term = self.open_demo(80, 24, "IST-5:30", home)
            self.wait_for_anchors(term, [
                (5, 4, "# Workbench Edition"),
                (5, 69, "[Smart]"),
                # Scrolled into the private answer: its header is pinned on top.
                (8, 4, "│ Mirelo · Only you  19:53"),
                (11, 4, "╰" + "─" * 70 + "╯"),
                (13, 4, "Tove  19:54"),  # 14:24 UTC in a +05:30 zone
                (14, 4, "I’ll check the Windows build after lunch."),
            ])
            rows = term.screen()
            self.assertFalse(any("CONVERSATIONS" in row for row in rows), "\n".join(rows))
            self.quit(term)


if __name__ == "__main__":
    unittest.main()
