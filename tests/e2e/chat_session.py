"""A signed-in chat session for the end-to-end tests: the fake service with
its sample workspace, a session file in a temporary configuration folder,
and `mirelo --server ORIGIN` running in tmux against them."""

import json
import os
import re
import sys
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fake_service"))

from fake_service import FakeService, Workspace  # noqa: E402
from harness import BIN, TempDir, Tmux, wait_until  # noqa: E402

# Generous: the machine may be busy with other builds and tests.
DEADLINE = 30.0
UNREACHABLE = "Could not reach Mirelo. Your draft is safe; reconnecting…"
SIGNED_OUT = "Session expired or revoked. Run `mirelo login` again. Your draft is safe."


class StampedService(FakeService):
    """The fake service, noting when each request arrived (`request.at`,
    monotonic seconds), so that a test can read the poll's rhythm."""

    def _answer(self, request):
        request.at = time.monotonic()
        return super()._answer(request)


class ChatSession:
    """The sample workspace (Ops selected at start), the service and the chat
    in a 110 x 34 tmux window; with `down` the service closes every
    connection unanswered from the start, until `service.come_back()`."""

    def __init__(self, test, workspace=None, width=110, height=34, down=False):
        self.ws = workspace or Workspace.sample()
        self.service = StampedService(workspace=self.ws).start()
        test.addCleanup(self.service.stop)
        if down:
            self.service.go_down("close")
        temp = TempDir()
        self.config = temp.__enter__()
        test.addCleanup(temp.__exit__)
        path = os.path.join(self.config, "session.json")
        with open(path, "w") as f:
            json.dump({"server": self.service.origin, "token": "tok-1", "display_name": "Ada",
                       "account_id": str(self.ws.me["id"])}, f)
        os.chmod(path, 0o600)
        self.term = Tmux([BIN, "--server", self.service.origin], width=width, height=height,
                         env={"MIRELO_CONFIG_DIR": self.config, "TZ": "UTC"})
        test.addCleanup(self.term.close)
        self.ids = {c["title"]: str(c["id"]) for c in self.ws.conversations()}

    # -- the screen ----------------------------------------------------------

    def screen(self):
        return self.term.screen()

    def shown(self, text):
        return any(text in row for row in self.screen())

    def wait_for(self, predicate, message, timeout=DEADLINE):
        """Polls `predicate` (given the screen's rows) until it holds."""
        try:
            return wait_until(lambda: predicate(self.screen()), timeout, message=message)
        except AssertionError as error:
            raise AssertionError(f"{error}\n" + "\n".join(self.screen())) from None

    def wait_for_text(self, text, timeout=DEADLINE):
        return self.wait_for(lambda rows: any(text in row for row in rows), repr(text), timeout)

    def wait_gone(self, text, timeout=DEADLINE):
        return self.wait_for(lambda rows: not any(text in row for row in rows), f"{text!r} to go", timeout)

    def header(self):
        return self.screen()[3]

    def composer_lines(self):
        return composer_lines(self.screen())

    def composer_rule(self):
        return composer_rule(self.screen())

    def type(self, text):
        self.term.send_keys(text, literal=True)

    def keys(self, *keys):
        for key in keys:
            self.term.send_keys(key)

    # -- the service ---------------------------------------------------------

    def requests(self, method=None, path=None):
        return self.service.requests_to(method, path)

    def message_polls(self, chat, since=0.0, failed=None):
        """The "messages" polls of a conversation (newest page or after the
        cursors, not older pages) that arrived after `since`; `failed` True or
        False keeps only those an injected failure answered or not."""
        found = []
        for r in self.requests("GET", rf"^chats/{chat}/messages/$"):
            if "before_id" in r.query or r.at < since:
                continue
            if failed is not None and (r.failure is not None) != failed:
                continue
            found.append(r)
        return found

    def wait_for_polls(self, chat, count, since=0.0, failed=None, timeout=DEADLINE):
        return wait_until(lambda: p if len(p := self.message_polls(chat, since, failed)) >= count else None,
                          timeout, message=f"{count} polls of {chat}: {self.requests()}")

    def wait_loaded(self, chat):
        """Waits until the first page of `chat` arrived and one poll after
        its cursors followed (so the page has been applied)."""
        return wait_until(lambda: any("after_id" in r.query and r.failure is None
                                      for r in self.message_polls(chat)),
                          DEADLINE, message=f"a poll after the first page of {chat}")


# The chat pane of a 110-column screen: its left border (beside the list)
# and the column where the composer's text starts.
PANE_BORDER, TEXT_COLUMN, RIGHT_BORDER = 26, 31, 108


def composer_lines(rows):
    """The composer's text rows as drawn (the draft, or its placeholder),
    from the prompt mark down, without the trailing empty rows."""
    start = next((y for y, row in enumerate(rows) if row[PANE_BORDER:TEXT_COLUMN] == "│  › "), None)
    if start is None:
        return []
    lines = []
    for row in rows[start:]:
        if row[PANE_BORDER] != "│":
            break
        lines.append(row[TEXT_COLUMN:RIGHT_BORDER].rstrip())
    while lines and not lines[-1]:
        lines.pop()
    return lines


def composer_rule(rows):
    """The row of the composer's top rule: the chat pane's lowest "├"."""
    return max(y for y, row in enumerate(rows) if row[PANE_BORDER:PANE_BORDER + 2] == "├─")


def rounds(requests, gap=1.0):
    """Arrival times of the poll rounds: requests closer than `gap` seconds
    to the previous one belong to its round (the HTTP client may send a
    request again at once on a fresh connection when a reused one died)."""
    times = []
    for at in sorted(r.at for r in requests):
        if not times or at - times[-1][-1] > gap:
            times.append([at])
        else:
            times[-1].append(at)
    return [group[0] for group in times]


UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


def is_uuid4(text):
    return bool(UUID4.match(text)) and str(uuid.UUID(text)) == text
