"""The chat against the fake service in a real terminal: the list and the
newest page at start, a sent message, news brought by the poll, and older
pages on PageUp."""

import re
import time
import unittest

from chat_session import ChatSession, is_uuid4
from harness import wait_until

API = "/api/v1/terminal/"


class ChatService(unittest.TestCase):
    def test_list_and_newest_page_then_a_sent_message_and_news_from_the_poll(self):
        chat = ChatSession(self)
        ops = chat.ids["Ops"]
        chat.wait_for_text("Open a ticket · pending")
        rows = chat.screen()
        self.assertIn("Connected", chat.header())
        # Listed newest first, Ops (the first Smart conversation) selected.
        self.assertEqual([rows[y][3:20].strip() for y in (8, 10, 12)], ["# Vault", "› # Ops", "# Design Group"])
        self.assertIn("# Ops", rows[6])
        self.assertTrue(any("I will look at the deploy." in row for row in rows))
        self.assertEqual(chat.composer_lines(), ["Message #Ops"])
        # The list first; then the poll's requests, which the worker's lanes
        # may deliver in any order, the first of the messages the newest page.
        targets = [r.target for r in chat.requests()]
        self.assertEqual(targets[0], API + "chats/")
        self.assertEqual(next(t for t in targets if "/messages/" in t),
                         API + f"chats/{ops}/messages/?latest=1&limit=50")
        chat.wait_loaded(ops)

        chat.type("hello from the test")
        chat.wait_for(lambda rows: chat.composer_lines() == ["hello from the test"], "the draft")
        chat.keys("Enter")
        # The draft empties once the service stored the message, which shows.
        chat.wait_for(lambda rows: chat.composer_lines() == ["Message #Ops"], "the placeholder back")
        chat.wait_for_text("hello from the test")
        sends = chat.requests("POST", f"chats/{ops}/messages/")
        self.assertEqual(len(sends), 1, sends)
        body = sends[0].json()
        self.assertEqual(set(body), {"text", "client_message_id", "attachment_ids", "reply_to_id"})
        self.assertEqual((body["text"], body["attachment_ids"], body["reply_to_id"]),
                         ("hello from the test", [], None))
        self.assertTrue(is_uuid4(body["client_message_id"]), body)

        # The next poll returns the message again: it stays one message.
        sent_id = next(m["id"] for m in chat.ws.messages(ops) if m["text"] == "hello from the test")
        wait_until(lambda: any(r.query.get("after_id") == str(sent_id) for r in chat.message_polls(ops)),
                   message="a poll after the sent message")
        self.assertEqual(sum("hello from the test" in row for row in chat.screen()), 1, "\n".join(chat.screen()))
        self.assertEqual(len(chat.requests("POST")), 1)
        self.assertEqual([m["text"] for m in chat.ws.messages(ops)].count("hello from the test"), 1)

        # Someone else writes: the poll brings it.
        chat.ws.add_message(ops, 7, "Bo answers through the poll")
        chat.wait_for_text("Bo answers through the poll")

    def test_page_up_asks_for_the_page_before_the_oldest_loaded_message(self):
        chat = ChatSession(self)
        ops = chat.ids["Ops"]
        chat.wait_loaded(ops)
        everything = chat.ws.messages(ops)
        oldest_loaded, newest = everything[-50]["id"], everything[-1]["id"]

        chat.keys("PageUp")
        older = chat.wait_for_request(lambda r: "before_id" in r.query, "the older page")
        self.assertEqual((older.method, older.target),
                         ("GET", API + f"chats/{ops}/messages/?before_id={oldest_loaded}&limit=50"))
        # The older page reaches the first message; paging up shows it, and
        # with nothing older left no further page is asked for.
        chat.term.send_keys(*["PageUp"] * 40)
        chat.wait_for(lambda rows: any(re.search(r"│  Ops note 1 ", row) for row in rows), "the first message")
        shown = time.monotonic()
        self.assertEqual(len([r for r in chat.requests() if "before_id" in r.query]), 1)
        # The older page's next_after_id is no poll cursor: a poll sent once
        # the page was shown asks after the newest message.
        poll = chat.wait_for_polls(ops, 1, since=shown, failed=False)[0]
        self.assertEqual(int(poll.query["after_id"]), newest)

        # PageDown back to the newest message.
        chat.term.send_keys(*["PageDown"] * 45)
        chat.wait_for_text("Open a ticket · pending")
        wait_until(lambda: not chat.shown("Ops note 1 "), message="the oldest message scrolled away")


if __name__ == "__main__":
    unittest.main()
