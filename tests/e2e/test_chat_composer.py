"""The composer in a real terminal: drafts kept per conversation while the
list moves, a bracketed paste whose line breaks (CR LF or a lone CR) stay
line breaks while its escapes are dropped, and in `mirelo demo` typing at the
cursor, a multi-line paste through tmux's paste buffer, the demo notice on
Enter and the box growing with new lines up to its cap."""

import unittest

from chat_session import TEXT_COLUMN, ChatSession, composer_lines, composer_rule
from harness import BIN, Tmux, wait_until

DEMO_NOTICE = "Demo mode · run mirelo login to connect your conversations"


def cursor(term):
    """The terminal's cursor as (column, row)."""
    out = term._tmux("display-message", "-p", "-t", "t", "#{cursor_x} #{cursor_y}").stdout.decode()
    x, y = out.split()
    return int(x), int(y)


class ChatDrafts(unittest.TestCase):
    def test_each_conversation_keeps_its_draft_while_the_list_moves(self):
        chat = ChatSession(self)
        ops, design = chat.ids["Ops"], chat.ids["Design Group"]
        chat.wait_for_text("Open a ticket · pending")

        def composer_shows(lines, title):
            chat.wait_for(lambda rows: composer_lines(rows) == lines and f"# {title}" in rows[6],
                          f"{lines} in {title}")

        chat.type("draft for ops")
        composer_shows(["draft for ops"], "Ops")
        # Tab focuses the list; Down selects Design Group; keys meant for the
        # draft are ignored there; Enter gives the focus back.
        chat.keys("Tab", "Down")
        chat.wait_for_text("New mock-ups are up.")
        composer_shows(["Message #Design Group"], "Design Group")
        chat.type("x")
        chat.keys("Enter")
        composer_shows(["Message #Design Group"], "Design Group")
        chat.type("design draft")
        composer_shows(["design draft"], "Design Group")

        chat.keys("Tab", "Up", "Enter")
        composer_shows(["draft for ops"], "Ops")
        chat.type("!")
        composer_shows(["draft for ops!"], "Ops")
        chat.keys("BTab", "Down", "Enter")
        composer_shows(["design draft"], "Design Group")
        self.assertEqual(chat.requests("POST"), [])
        # Moving through the list polls the conversation it lands on.
        chat.wait_for_request(lambda r: r.path == f"chats/{design}/messages/", "the first page of Design")
        self.assertTrue(chat.message_polls(ops))

    def test_a_paste_keeps_its_line_breaks_and_drops_its_escapes(self):
        chat = ChatSession(self)
        chat.wait_for_text("Open a ticket · pending")
        chat.type("> ")
        # A bracketed paste with CR LF, CR alone, ESC sequences and a lone ESC:
        # none of them acts as a key (no send, no Esc); each line break starts
        # a new line, and no escape is inserted.
        chat.term.send_bytes(b"\x1b[200~alpha\r\nbeta \x1b[31mred\x1b[0m\r\x1b\x1bgamma\x1b[201~")
        chat.wait_for(lambda rows: composer_lines(rows) == ["> alpha", "beta [31mred[0m", "gamma"],
                      "the pasted text")
        chat.keys("Left")
        chat.type("!")
        chat.wait_for(lambda rows: composer_lines(rows) == ["> alpha", "beta [31mred[0m", "gamm!a"],
                      "a key after it")
        self.assertEqual(chat.requests("POST"), [])
        # Through tmux's own paste buffer (line feeds kept) the same.
        chat.term._tmux("set-buffer", "-b", "p", "\r\ndelta\x1b[1m\r\n")
        chat.term._tmux("paste-buffer", "-p", "-r", "-b", "p", "-t", "t")
        chat.wait_for(lambda rows: composer_lines(rows) == ["> alpha", "beta [31mred[0m", "gamm!", "delta[1m", "a"],
                      "the second paste")
        self.assertEqual(chat.requests("POST"), [])


class DemoComposer(unittest.TestCase):
    def start_demo(self):
        term = Tmux([BIN, "demo"], width=110, height=34)
        self.addCleanup(term.close)
        term.wait_for_text("Message #Workbench Edition")
        return term

    def wait_for(self, term, predicate, message):
        try:
            return wait_until(lambda: predicate(term.screen()), message=message)
        except AssertionError as error:
            raise AssertionError(f"{error}\n" + "\n".join(term.screen())) from None

    def test_typing_shows_at_the_cursor_and_enter_shows_the_demo_notice(self):
        term = self.start_demo()
        start = cursor(term)
        rows = term.screen()
        self.assertEqual(composer_lines(rows), ["Message #Workbench Edition"])
        self.assertEqual(start, (TEXT_COLUMN, next(y for y, row in enumerate(rows) if "Message #Workbench" in row)))

        term.send_keys("hello", literal=True)
        self.wait_for(term, lambda rows: composer_lines(rows) == ["hello"], "the typed text")
        self.assertFalse(any("Message #" in row for row in term.screen()))
        wait_until(lambda: cursor(term) == (start[0] + 5, start[1]), message="the cursor after hello")
        # Left twice, then a character goes in at the cursor.
        term.send_keys("Left", "Left")
        term.send_keys("X", literal=True)
        self.wait_for(term, lambda rows: composer_lines(rows) == ["helXlo"], "the insertion")
        wait_until(lambda: cursor(term) == (start[0] + 4, start[1]), message="the cursor after X")

        term.send_keys("Enter")
        self.wait_for(term, lambda rows: any(DEMO_NOTICE in row for row in rows), "the demo notice")
        # Nothing was sent: the draft stays.
        self.assertEqual(composer_lines(term.screen()), ["helXlo"])

    def test_a_multi_line_paste_keeps_its_lines(self):
        term = self.start_demo()
        start = cursor(term)
        # tmux sends the buffer's line feed as CR, as terminals send a pasted
        # line break.
        term.paste("hello\nworld")
        rows = self.wait_for(term, lambda rows: composer_lines(rows) == ["hello", "world"] and rows,
                             "the two pasted lines")
        x, y = wait_until(lambda: (lambda c: c if c[0] == start[0] + 5 else None)(cursor(term)),
                          message="the cursor after world")
        self.assertEqual(rows[y][TEXT_COLUMN:x], "world")

    def test_new_lines_grow_the_composer_up_to_five_lines(self):
        term = self.start_demo()
        term.send_keys("line 1", literal=True)
        # The notice takes a row of its own; measure with it shown.
        term.send_keys("Enter")
        self.wait_for(term, lambda rows: any(DEMO_NOTICE in row for row in rows), "the demo notice")
        one_line = composer_rule(term.screen())
        new_lines = [
            ("Alt+Enter", lambda: term.send_keys("M-Enter")),
            ("Ctrl+J", lambda: term.send_keys("C-j")),
            ("Shift+Enter as CSI 13;2u", lambda: term.send_bytes(b"\x1b[13;2u")),
            ("Shift+Enter as CSI 27;2;13~", lambda: term.send_bytes(b"\x1b[27;2;13~")),
            ("Alt+Enter", lambda: term.send_keys("M-Enter")),
            ("Ctrl+J", lambda: term.send_keys("C-j")),
        ]
        for n, (name, new_line) in enumerate(new_lines, start=2):
            with self.subTest(name, lines=n):
                new_line()
                term.send_keys(f"line {n}", literal=True)
                expected = [f"line {k}" for k in range(max(1, n - 5), n + 1)]
                rows = self.wait_for(term, lambda rows: composer_lines(rows) == expected and rows,
                                     f"{n} lines")
                # One row more per line up to five lines, then the box stays.
                self.assertEqual(composer_rule(rows), one_line - (min(n, 5) - 1))
                x, y = cursor(term)
                self.assertEqual(rows[y][TEXT_COLUMN:x], f"line {n}")
        self.assertTrue(any(DEMO_NOTICE in row for row in term.screen()))


if __name__ == "__main__":
    unittest.main()
