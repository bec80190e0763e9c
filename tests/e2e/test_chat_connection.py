"""The chat when the service fails it, in a real terminal: a send that does
not get through keeps its draft and is retried with the same client message
id (also after another request succeeded in between), text typed before
the list arrived goes to the conversation selected then, and a revoked session
leads to the sign-in-required state. (Polling while the service is down is
in test_chat_polling.py, which runs beside this file: it waits out the
back-off delays.)"""

import unittest

from chat_session import SIGNED_OUT, UNREACHABLE, ChatSession


class ChatConnection(unittest.TestCase):
    def test_failed_send_keeps_the_draft_and_the_retry_reuses_the_client_message_id(self):
        chat = ChatSession(self)
        ops = chat.ids["Ops"]
        chat.wait_loaded(ops)
        # The service stores the message, but the answer never comes back.
        chat.service.fail("close", after=True, method="POST", path=rf"^chats/{ops}/messages/$")
        chat.type("retry me")
        chat.keys("Enter")
        chat.wait_for_text(UNREACHABLE)
        self.assertIn("Reconnecting…", chat.header())
        self.assertEqual(chat.composer_lines(), ["retry me"])
        failed = chat.requests("POST")
        self.assertTrue(failed and all(r.failure == "close" for r in failed), failed)
        client_id = failed[0].json()["client_message_id"]
        # (The HTTP client may have sent it again itself, with the same body.)
        self.assertEqual({r.json()["client_message_id"] for r in failed}, {client_id})

        # Another request to the conversation succeeds in between: the palette
        # renames it, leaving the draft alone.
        chat.service.recover()
        chat.keys("C-k")
        chat.type("rename Ops two")
        chat.keys("Enter")
        chat.wait_for_text("# Ops two")
        chat.wait_for(lambda rows: "Connected" in rows[3] and not any(UNREACHABLE in row for row in rows),
                      "connected again")
        self.assertEqual(chat.composer_lines(), ["retry me"])

        chat.keys("Enter")
        chat.wait_for(lambda rows: chat.composer_lines() == ["Message #Ops two"], "the sent draft cleared")
        retried = [r for r in chat.requests("POST") if r.failure is None]
        self.assertEqual(len(retried), 1, chat.requests("POST"))
        self.assertEqual(retried[0].json(), failed[0].json())
        # The service recognised the message: it is stored and shown once.
        self.assertEqual([m["text"] for m in chat.ws.messages(ops)].count("retry me"), 1)
        chat.wait_for_text("retry me")
        self.assertEqual(sum("│ retry me" in row for row in chat.screen()), 1, "\n".join(chat.screen()))

    def test_text_typed_before_the_list_arrives_becomes_the_first_conversations_draft(self):
        chat = ChatSession(self, down=True)
        chat.wait_for_text(UNREACHABLE)
        chat.type("early words")
        chat.wait_for(lambda rows: chat.composer_lines() == ["early words"], "the draft without a conversation")
        chat.keys("Enter")
        chat.wait_for_text("Create a conversation with Ctrl+N first.")
        chat.service.come_back()
        # The poll asks for the list after the delay; Ops is selected and
        # the text typed so far is its draft.
        chat.wait_for_text("Open a ticket · pending")
        self.assertEqual(chat.composer_lines(), ["early words"])
        chat.keys("Enter")
        chat.wait_for(lambda rows: chat.composer_lines() == ["Message #Ops"], "the draft sent")
        sends = [(r.path, r.json()["text"]) for r in chat.requests("POST")]
        self.assertEqual(sends, [(f"chats/{chat.ids['Ops']}/messages/", "early words")])

    def test_revoked_session_leads_to_the_sign_in_required_state(self):
        chat = ChatSession(self)
        ops = chat.ids["Ops"]
        chat.wait_loaded(ops)
        chat.type("keep me")
        chat.ws.revoked_tokens.add("tok-1")
        chat.wait_for_text(SIGNED_OUT)
        self.assertIn("Sign in required", chat.header())
        self.assertEqual(chat.composer_lines(), ["keep me"])
        # Enter is refused on the spot: nothing goes out.
        chat.keys("Enter")
        chat.wait_for_text("Sign in again with `mirelo login`. Your draft is safe.")
        self.assertEqual(chat.composer_lines(), ["keep me"])
        self.assertEqual(chat.requests("POST"), [])


if __name__ == "__main__":
    unittest.main()
