"""Polling while the service is down, in a real terminal: it backs off (3 s
after the first failure, 6 s after the second), asks nothing in between, and
resumes when the service is back."""

import unittest

from chat_session import ROUND_GAP, UNREACHABLE, ChatSession, round_groups, rounds
from harness import wait_until

# Slack for comparing arrival times at the service with the client's delays.
SLACK = 0.5


class ChatPolling(unittest.TestCase):
    def test_polling_backs_off_while_the_service_is_down_and_resumes_when_it_is_back(self):
        chat = ChatSession(self)
        ops = chat.ids["Ops"]
        chat.wait_loaded(ops)
        chat.service.go_down("close")
        down = chat.wait_for_polls(ops, 1, failed=True)[0].at
        chat.wait_for_text(UNREACHABLE)
        self.assertIn("Reconnecting…", chat.header())
        # The first failure waits 3 s before the next poll, the second 6 s.
        failed = wait_until(lambda: r if len(r := rounds(chat.message_polls(ops, since=down - 0.1))) >= 2 else None,
                            message="a second poll while down")
        self.assertGreaterEqual(failed[1] - failed[0], 3 - SLACK)
        chat.service.come_back()
        back = chat.wait_for_polls(ops, 1, since=failed[1] + ROUND_GAP, failed=False)[0].at
        self.assertGreaterEqual(back - failed[1], 6 - SLACK)
        # Nothing was asked between the failed round and the one after the
        # delay: the round after the failed one is the one that came back.
        # (Its requests run side by side, so another of them may arrive just
        # before its "messages" poll.)
        after = round_groups([r for r in chat.requests() if r.at >= failed[1]])
        self.assertGreaterEqual(len(after), 2, after)
        self.assertIn(back, after[1], after)
        self.assertGreaterEqual(after[1][0] - failed[1], 6 - SLACK, after)
        chat.wait_for(lambda rows: "Connected" in rows[3] and not any(UNREACHABLE in row for row in rows),
                      "connected again")
        # Polling goes on: news arrives.
        chat.ws.add_message(ops, 7, "Back online")
        chat.wait_for_text("Back online")
        self.assertGreaterEqual(len(rounds(chat.message_polls(ops, since=back - 0.1, failed=False))), 2)



if __name__ == "__main__":
    unittest.main()
