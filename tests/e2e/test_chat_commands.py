"""Slash commands in the real chat against the fake service: commands that
wait for confirmation (Enter sends exactly the held request, Esc sends
nothing), and the Commands overlay's filter with its ranked rows, down to a
command run through the Arguments overlay."""

import unittest

from chat_session import ADAS_MESSAGE, OPS, ChatSession, inner_rows, overlay_box

# The command lines of the help text, in its order.
COMMANDS = [
    "/read ID                Read a full message (or ai:ID answer)",
    "/new TITLE              Create a Smart conversation",
    "/search WORDS           Search permitted chat messages",
    "/attach PATH            Add a file to the next message (25 MB max)",
    "/download ID PATH       Save an attachment to a new file",
    "/invite USERNAME        Add someone to a conversation you own",
    "/reply ID TEXT          Reply to a message",
    "/edit ID TEXT           Edit your message",
    "/delete ID              Delete your message after confirmation",
    "/react ID EMOJI         Add a reaction; /unreact ID EMOJI removes it",
    "/ai QUESTION            Ask Mirelo privately in this conversation",
    "/shared QUESTION        Ask Mirelo in the shared conversation",
    "/rename TITLE           Rename this conversation",
    "/archive                Archive after confirmation",
    "/assistants             List available assistants",
    "/use ID                 Choose assistant; /use default resets",
    "/approve ID             Approve an assistant action after confirmation",
    "/cancel ID              Cancel a pending assistant action",
    "/logout                 Revoke this terminal session",
]


def command(word):
    return next(line for line in COMMANDS if line.split()[0] == word)


CONFIRM_TITLE = " Confirm · Enter continue · Esc cancel "


class ChatCommands(unittest.TestCase):
    def confirm_text(self, chat, line):
        """Waits for the Confirm overlay holding `line`; checks its text."""
        rows = chat.wait_for(CONFIRM_TITLE, f"the Confirm overlay for {line}")
        body = [row.rstrip() for row in inner_rows(rows, overlay_box(chat.width, chat.height, 88, 35))]
        self.assertEqual(body[:5], ["", line, "", "Enter to confirm.", "Esc to return to your draft."])

    def test_confirmed_commands_send_the_held_request_and_esc_sends_nothing(self):
        chat = ChatSession(self)
        chat.wait_ready()
        cases = [
            # line, the request it holds, what shows it was carried out
            (f"/delete {ADAS_MESSAGE}", ("DELETE", f"chats/{OPS}/messages/{ADAS_MESSAGE}/", {"version": 0}),
             "Message deleted."),
            ("/invite cy", ("POST", f"chats/{OPS}/members/", {"username": "cy"}), None),
            ("/archive", ("POST", f"chats/{OPS}/archive/", {"archived": True}), "# Design Group"),
        ]
        for line, (method, path, body), shown in cases:
            with self.subTest(line):
                chat.run_line(line)
                self.confirm_text(chat, line)
                chat.escape(CONFIRM_TITLE)
                # Esc returns to the draft, which still holds the line: Enter
                # there runs it again and holds the same request anew.
                chat.wait_for(f"› {line}", "the draft with the command line")
                chat.keys("Enter")
                self.confirm_text(chat, line)
                chat.keys("Enter")
                sent = chat.wait_for_requests(method, path)
                # The reply clears the draft that still holds the line.
                chat.wait_for("› Message #", "the emptied draft")
                if shown:
                    chat.wait_for(shown, f"the effect of {line}")
                # Exactly one request: the Esc before sent nothing.
                sent = chat.requests(method, path)
                self.assertEqual(len(sent), 1, sent)
                self.assertEqual(sent[0].json(), body)
                self.assertEqual(sent[0].header("Content-Type"), "application/json")
                self.assertEqual(sent[0].header("Authorization"), "Bearer tok-1")

        self.assertIsNotNone(chat.ws.message(OPS, ADAS_MESSAGE)["deleted_at"])
        self.assertIn(8, [m["user_id"] for m in chat.ws.conversation(OPS)["members"]])
        self.assertIsNotNone(chat.ws.conversation(OPS)["archived_at"])
        # Archived: gone from the list, and the selection moved to the
        # conversation that took its place.
        rows = chat.wait_for("# Design Group", "the list after the archive")
        self.assertFalse(any("# Ops" in row for row in rows), "\n".join(rows))
        chat.quit()

    def test_the_request_is_held_as_built_not_rebuilt_on_enter(self):
        # A tall screen, so that the newest messages stay visible below the
        # Confirm overlay while it is open.
        chat = ChatSession(self, width=200, height=80)
        chat.wait_ready()
        line = f"/delete {ADAS_MESSAGE}"
        chat.run_line(line)
        self.confirm_text(chat, line)
        # The message is edited elsewhere while the request waits; the poll
        # brings the new text and version.
        chat.ws.edit_message(OPS, ADAS_MESSAGE, "Plans changed: rolling back instead.")
        chat.wait_for("Plans changed: rolling back instead.", "the edit, by the poll")
        chat.keys("Enter")
        sent = chat.wait_for_requests("DELETE", f"chats/{OPS}/messages/{ADAS_MESSAGE}/")
        # The version of when the command ran, so the service refuses it.
        self.assertEqual(sent[0].json(), {"version": 0})
        chat.wait_for("This message changed since you loaded it. (HTTP 409)", "the refusal on the status line")
        self.assertIsNone(chat.ws.message(OPS, ADAS_MESSAGE)["deleted_at"])
        chat.quit()

    def palette_rows(self, chat, rows):
        """The rows of the Commands overlay's list, without the marker."""
        body = inner_rows(rows, overlay_box(chat.width, chat.height, 88, 35))[3:]
        return [row[2:].rstrip() for row in body if row.strip()]

    def test_commands_overlay_ranks_the_filtered_commands(self):
        chat = ChatSession(self)
        chat.wait_ready()
        title = " Commands · Enter select · Esc close "
        cases = [
            ("", COMMANDS),
            ("/RE", [command(w) for w in [
                "/read", "/reply", "/react", "/rename",  # the name starts with "re"
                "/shared",  # the name holds it
                "/archive", "/approve",  # its letters in order in the name
                "/new", "/ai", "/use", "/logout",  # the line holds it
                "/search", "/invite", "/edit", "/delete"]]),  # its letters in order in the line
            ("read id", [command("/read"), command("/react")]),
            ("zz", []),
        ]
        for query, expected in cases:
            with self.subTest(query=query):
                chat.keys("C-k")
                chat.wait_for(title, "the Commands overlay")
                chat.type(query)

                def shown(rows, query=query, expected=expected):
                    return (any(f"│> {query}" in row for row in rows)
                            and self.palette_rows(chat, rows) == expected)
                rows = chat.wait_for(shown, f"the rows for {query!r}")
                # The first row is highlighted.
                body = inner_rows(rows, overlay_box(chat.width, chat.height, 88, 35))[3:]
                if expected:
                    self.assertEqual(body[0].rstrip(), "› " + expected[0])
                chat.escape(title)

        # Down moves the highlight; Enter on a command that takes arguments
        # opens the Arguments overlay, and Enter there runs it.
        chat.keys("C-k")
        chat.wait_for(title, "the Commands overlay")
        chat.type("re")
        chat.wait_for(lambda rows: "› " + command("/read") in "\n".join(rows), "/read highlighted")
        chat.keys("Down", "Down", "Down")
        chat.wait_for(lambda rows: "› " + command("/rename") in "\n".join(rows), "/rename highlighted")
        chat.keys("Enter")
        chat.wait_for(" Arguments · Enter run · Esc close ", "the Arguments overlay")
        chat.wait_for("Arguments for /rename", "the chosen command")
        chat.type("Ops room")
        chat.keys("Enter")
        sent = chat.wait_for_requests("PATCH", f"chats/{OPS}/")
        self.assertEqual(sent[0].json(), {"title": "Ops room"})
        chat.wait_for("# Ops room", "the renamed conversation")
        chat.quit()


if __name__ == "__main__":
    unittest.main()
