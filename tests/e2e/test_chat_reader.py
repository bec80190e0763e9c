"""The message reader in the real chat against the fake service: opened on a
long message with Ctrl+O on the selected message or with /read ID, scrolled
page by page to its last line and with End, Home and Up, and left with Esc
through the Messages overlay."""

import re
import unittest

from chat_session import BO, OPS, RUNBOOK, ChatSession

READER_TITLE = " Message · Esc back "
MESSAGES_TITLE = " Messages "
STEPS = 80


class ChatReader(unittest.TestCase):
    def reader(self, chat, rows):
        """(the first and last body lines shown, the footer's position) of the
        Reader, or None while it is not shown. At 110 × 34 its body is the 26
        rows from row 4 and its footer the row below."""
        if READER_TITLE not in rows[1]:
            return None
        body = [row[3:-3].strip() for row in rows[4:30]]
        position = re.search(r"(\d+)–(\d+) / (\d+) │", rows[30])
        return body[0], body[-1], position and tuple(int(n) for n in position.groups())

    def wait_reader(self, chat, first, last, position, message):
        expected = (first, last, position)
        return chat.wait_for(lambda rows: self.reader(chat, rows) == expected, f"{message}: {expected}")

    def test_long_message_read_to_its_end(self):
        from fake_service import Workspace
        ws = Workspace.sample()
        long = ws.add_message(OPS, BO, "\n".join(f"Checklist step {n}" for n in range(1, STEPS + 1)))
        chat = ChatSession(self, workspace=ws)
        chat.wait_for("Checklist step", "the long message")

        # Ctrl+O on the selected message (Up selects the newest) opens it at
        # its top.
        chat.keys("Up")
        chat.wait_for("[↑↓] message  [Enter] actions", "the message selection")
        chat.keys("C-o")
        rows = self.wait_reader(chat, "Checklist step 1", "Checklist step 26", (1, 26, STEPS), "the top")
        self.assertEqual(rows[2][3:-3].strip(), f"Bo  {long['created_at'][11:16]}  #{long['id']}")
        self.assertIn("↑↓ scroll  PgUp/PgDn page  Home/End", rows[30])

        # PageDown pages by ten lines until the footer shows the last line.
        seen = []
        for _ in range(10):
            top, bottom, position = self.reader(chat, chat.screen())
            if position[1] == STEPS:
                break
            chat.keys("PageDown")
            rows = chat.wait_for(lambda rows, was=position: (r := self.reader(chat, rows)) and r[2] != was,
                                 "the next page")
            seen.append(self.reader(chat, rows)[2])
        self.assertEqual(seen, [(11, 36, 80), (21, 46, 80), (31, 56, 80), (41, 66, 80), (51, 76, 80),
                                (55, 80, 80)])
        self.wait_reader(chat, "Checklist step 55", "Checklist step 80", (55, 80, STEPS), "the last page")
        # Past the end nothing moves: PageDown and Down stay on the last
        # page, so Up then shows one line above it.
        chat.keys("PageDown", "Down", "Up")
        self.wait_reader(chat, "Checklist step 54", "Checklist step 79", (54, 79, STEPS), "Up past the end")
        chat.keys("Home")
        self.wait_reader(chat, "Checklist step 1", "Checklist step 26", (1, 26, STEPS), "Home: the top")
        # End anchors the last page; Up leaves it by one line.
        chat.keys("End")
        self.wait_reader(chat, "Checklist step 55", "Checklist step 80", (55, 80, STEPS), "End: the last page")
        chat.keys("Up")
        self.wait_reader(chat, "Checklist step 54", "Checklist step 79", (54, 79, STEPS), "Up from the end")

        # Esc goes back to the Messages overlay on that message, Esc again closes it.
        chat.escape(READER_TITLE)
        rows = chat.wait_for(MESSAGES_TITLE, "the Messages overlay")
        marked = [row for row in rows if "│› " in row]
        self.assertEqual(len(marked), 1, "\n".join(rows))
        self.assertIn(f"│› Bo  {long['created_at'][11:16]}  #{long['id']} ", marked[0])
        chat.escape(MESSAGES_TITLE)

        # /read with the id opens another one, also at its top; End shows its end.
        chat.keys("Escape")  # the selection goes
        chat.wait_for("[Enter] send", "no message selected")
        chat.run_line(f"/read {RUNBOOK}")
        self.wait_reader(chat, "Runbook line 1", "Runbook line 26", (1, 26, 30), "/read: the top")
        chat.keys("End")
        self.wait_reader(chat, "Runbook line 5", "Runbook line 30", (5, 30, 30), "/read: the end")
        chat.escape(READER_TITLE)
        chat.escape(MESSAGES_TITLE)
        # The command line that opened it left the draft.
        chat.wait_for("› Message #Ops", "the emptied draft")
        chat.quit()


if __name__ == "__main__":
    unittest.main()
