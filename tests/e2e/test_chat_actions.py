"""Message actions in the real chat against the fake service: reactions
added and removed (the request's `active` follows what the service reports
of the user's own reaction), and forwarding a message's text into another
conversation, retried with the same idempotency key."""

import re
import unittest

from chat_session import (ADAS_MESSAGE, ASSISTANT_MESSAGE, BO, DESIGN, ME, OPS, ChatSession, inner_rows,
                          overlay_box)

REACTION_TITLE = " Reaction · Enter toggle · Esc back "
FORWARD_TITLE = " Forward text · Enter send · Esc back "
UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


class ChatActions(unittest.TestCase):
    def reactions_line(self, chat, rows):
        """The words of the row under the assistant's message (the newest),
        up to the pane's border, joined by single spaces; '' when that row
        shows its action instead. Terminals give U+2764 U+FE0F one column or
        two, so only the words count; a glyph left over from an overlay
        would be one more word."""
        for i, row in enumerate(rows):
            if "I can open a ticket for the failed deploy." in row:
                words = rows[i + 1].strip(" │").split()
                return "" if words[:2] == ["Open", "a"] else " ".join(words)
        return None

    def react(self, chat, downs, emoji, active, count):
        """Ctrl+E on the selected message, Down `downs` times, Enter; checks
        the request (the `count`-th of its kind)."""
        chat.keys("C-e")
        chat.wait_for(REACTION_TITLE, "the Reaction overlay")
        chat.keys(*(["Down"] * downs), "Enter")
        chat.wait_gone(REACTION_TITLE)
        sent = chat.wait_for_requests("PUT", f"chats/{OPS}/messages/{ASSISTANT_MESSAGE}/reactions/", count)
        self.assertEqual(len(sent), count)
        self.assertEqual(sent[-1].json(), {"emoji": emoji, "active": active})

    def test_reactions_are_added_and_removed(self):
        chat = ChatSession(self)
        chat.wait_ready()
        # Someone else's reaction arrives with the poll; it is not the user's.
        chat.ws.react(OPS, ASSISTANT_MESSAGE, BO, "👍")
        chat.wait_for(lambda rows: self.reactions_line(chat, rows) == "👍 1", "Bo's reaction, by the poll")

        # Up selects the newest message, the assistant's.
        chat.keys("Up")
        chat.wait_for("[↑↓] message  [Enter] actions", "the message selection")
        steps = [
            # Down presses, emoji, the request's active flag, the line after the reply
            (0, "👍", True, "👍 2"),
            (0, "👍", False, "👍 1"),  # the service now reports the user among them
            (1, "❤️", True, "👍 1 ❤️ 1"),
            (1, "❤️", False, "👍 1"),
        ]
        for n, (downs, emoji, active, line) in enumerate(steps, 1):
            with self.subTest(emoji=emoji, active=active):
                self.react(chat, downs, emoji, active, n)
                chat.wait_for(lambda rows, line=line: self.reactions_line(chat, rows) == line,
                              f"the reactions {line!r}")
                # The message stays selected for the next action.
                chat.wait_for("[↑↓] message  [Enter] actions", "the message still selected")
        entry = next(r for r in chat.ws.message(OPS, ASSISTANT_MESSAGE)["reactions"] if r["emoji"] == "👍")
        self.assertEqual(entry["user_ids"], [BO])
        chat.quit()

    def test_forwarding_into_another_conversation_retries_with_the_same_key(self):
        chat = ChatSession(self)
        chat.wait_ready()
        # Up selects the newest message, Up again Ada's own.
        chat.keys("Up")
        chat.wait_for("[↑↓] message  [Enter] actions", "the message selection")
        chat.keys("Up")
        box = overlay_box(chat.width, chat.height, 64, 8 + 2)  # two targets

        def forward():
            chat.keys("C-w")
            rows = chat.wait_for(FORWARD_TITLE, "the ForwardText overlay")
            inner = [row.rstrip() for row in inner_rows(rows, box)]
            self.assertEqual(inner[1], "I will look at the deploy.")
            # Every Smart conversation that is not archived, the message's own too.
            self.assertEqual(inner[4:6], ["› # Ops", "  # Design Group"])
            chat.type("dsg")
            chat.wait_for(lambda rows: "› # Design Group" in "\n".join(rows)
                          and "Find conversation: dsg" in "\n".join(rows), "the filtered targets")
            chat.keys("Enter")
            chat.wait_gone(FORWARD_TITLE)

        path = f"chats/{OPS}/messages/{ADAS_MESSAGE}/forward/"
        # The service stores the copy, then the connection breaks before the
        # reply (every time: the HTTP client may retry on its own once).
        chat.service.fail("close", after=True, path="/forward/$")
        forward()
        chat.wait_for("Could not reach Mirelo. Your draft is safe; reconnecting…", "the transport failure")
        chat.service.recover()
        failed = len(chat.requests("POST", path))
        forward()
        chat.wait_for("Text forwarded to Design Group. Attachments stay in the original conversation.",
                      "the forward's status")
        sent = chat.requests("POST", path)
        self.assertEqual(len(sent), failed + 1, sent)
        first = sent[0].json()
        self.assertEqual(set(first), {"target_chat_id", "client_message_id", "source_version", "source_text"})
        self.assertEqual(first["target_chat_id"], str(DESIGN))
        self.assertEqual(first["source_version"], 0)
        self.assertEqual(first["source_text"], "I will look at the deploy.")
        self.assertRegex(first["client_message_id"], UUID4)
        # The retry is the same request with the same key: one copy only.
        for request in sent[1:]:
            self.assertEqual(request.json(), first)
        copies = [m for m in chat.ws.messages(DESIGN) if m.get("forwarded_from")]
        self.assertEqual(len(copies), 1, copies)
        self.assertEqual(copies[0]["forwarded_from"], {"chat_id": OPS, "message_id": ADAS_MESSAGE})
        self.assertEqual(copies[0]["sender"]["id"], ME)

        # The copy shows in Design Group once the user opens it.
        chat.keys("Tab")
        chat.wait_for("[Enter] open", "the list focus")
        chat.keys("Down", "Enter")
        chat.wait_for(lambda rows: any("# Design Group" in row and "[Smart]" in row for row in rows),
                      "Design Group opened")
        chat.wait_for("I will look at the deploy.", "the forwarded text in Design Group")
        chat.quit()


if __name__ == "__main__":
    unittest.main()
