"""The real chat, signed in, against the fake service's sample workspace, in
a tmux window: the pieces the chat's end-to-end tests share.

The sample workspace (tests/fake_service/fake_service.py) lists "Vault"
(private, id 3), "Ops" (id 2, selected at start) and "Design Group" (id 1).
Ops holds the notes 101–160 from Bo, the 30-line runbook 161 from Cy, Ada's
message 162 and the assistant's message 163. The user is Ada (42)."""

import json
import os
import re
import sys
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fake_service"))

from fake_service import FakeService, Workspace  # noqa: E402
from harness import BIN, TempDir, Tmux, wait_until  # noqa: E402

ME = 42
BO = 7
DESIGN, OPS = 1, 2
RUNBOOK, ADAS_MESSAGE, ASSISTANT_MESSAGE = 161, 162, 163

UNREACHABLE = "Could not reach Mirelo. Your draft is safe; reconnecting…"
SIGNED_OUT = "Session expired or revoked. Run `mirelo login` again. Your draft is safe."


class StampedService(FakeService):
    """The fake service, noting when each request arrived (`request.at`,
    monotonic seconds), so that a test can read the poll's rhythm."""

    def _answer(self, request):
        request.at = time.monotonic()
        return super()._answer(request)


class ChatSession:
    """Starts the fake service and `mirelo --server …` with a session in a
    private configuration folder; everything is undone by the test's
    cleanups. `workspace` may be changed before the chat starts (pass it in)
    or while it runs. With `down` the service closes every connection
    unanswered from the start, until `service.come_back()`."""

    def __init__(self, test, workspace=None, width=110, height=34, down=False):
        self.test = test
        self.ws = workspace if workspace is not None else Workspace.sample()
        self.service = StampedService(workspace=self.ws).start()
        test.addCleanup(self.service.stop)
        if down:
            self.service.go_down("close")
        temp = TempDir()
        self.home = temp.__enter__()
        test.addCleanup(temp.__exit__)
        config = os.path.join(self.home, "config")
        os.mkdir(config, 0o700)
        session = os.path.join(config, "session.json")
        with open(session, "w") as f:
            json.dump({"server": self.service.origin, "token": "tok-1", "display_name": "Ada",
                       "account_id": str(ME)}, f)
        os.chmod(session, 0o600)
        self.term = Tmux([BIN, "--server", self.service.origin], width=width, height=height,
                         env={"MIRELO_CONFIG_DIR": config, "TZ": "UTC0", "HOME": self.home},
                         cwd=self.home)
        test.addCleanup(self.term.close)
        self.width, self.height = width, height
        self.ids = {c["title"]: str(c["id"]) for c in self.ws.conversations()}

    # -- the screen ------------------------------------------------------

    def screen(self):
        return self.term.screen()

    def text(self):
        return "\n".join(self.screen())

    def shown(self, text):
        return any(text in row for row in self.screen())

    def wait_for(self, condition, message):
        """Polls the screen until `condition(rows)` is true; returns the rows.
        A text instead of a function waits for that text anywhere."""
        if isinstance(condition, str):
            wanted = condition
            condition = lambda rows: any(wanted in row for row in rows)  # noqa: E731
        last = []

        def check():
            last[:] = self.screen()
            return condition(last) and list(last)
        try:
            return wait_until(check, interval=0.05, message=message)
        except AssertionError:
            self.test.fail(f"timed out waiting for {message}; the screen:\n" + "\n".join(last))

    def wait_for_text(self, text):
        return self.wait_for(text, repr(text))

    def wait_gone(self, text, message=None):
        return self.wait_for(lambda rows: not any(text in row for row in rows),
                             message or f"{text!r} to leave the screen")

    def header(self):
        return self.screen()[3]

    def status_row(self):
        """The status line's first row (the row above the footer's rule), or ''."""
        rows = self.screen()
        bar = 3 if self.height >= 28 else 2
        return rows[self.height - 2 - bar - 1][3:-3].strip()

    def composer_lines(self):
        return composer_lines(self.screen())

    def composer_rule(self):
        return composer_rule(self.screen())

    # -- keys ------------------------------------------------------------

    def type(self, text):
        self.term.send_keys(text, literal=True)

    def keys(self, *names):
        self.term.send_keys(*names)

    def escape(self, gone):
        """Esc, then waits until `gone` has left the screen: a lone Esc is a
        key only once the input is drained, so the next key must wait."""
        self.keys("Escape")
        self.wait_gone(gone)

    def run_line(self, line):
        """Types a line into the composer and presses Enter."""
        self.type(line)
        self.keys("Enter")

    def quit(self):
        self.keys("C-q")
        self.test.assertEqual(self.term.exit_status(), 0)

    # -- the service -----------------------------------------------------

    def requests(self, method=None, path=None):
        """The recorded requests (of `method`, if given) whose path below the
        API base matches the regular expression `path` (anchored at both
        ends), if given."""
        return self.service.requests_to(method, "^" + path + "$" if path else None)

    def wait_for_requests(self, method, path, count=1):
        """Waits until at least `count` such requests were recorded; returns them."""
        return wait_until(lambda: (found := self.requests(method, path)) and len(found) >= count and found,
                          message=lambda: f"{count} × {method} {path}; seen: {self.service.api_requests()}")

    def wait_for_request(self, predicate, message):
        """Waits until a recorded request satisfies `predicate`; returns the
        first that does."""
        return wait_until(lambda: next((r for r in self.service.api_requests() if predicate(r)), None),
                          message=lambda: f"{message}; seen: {self.service.api_requests()}")

    def wait_ready(self):
        """Waits for the first page of the selected conversation (Ops)."""
        self.wait_for("I can open a ticket for the failed deploy.", "the first page of Ops")

    def message_polls(self, chat, since=0.0, failed=None):
        """The "messages" polls of a conversation (newest page or after the
        cursors, not older pages) that arrived after `since`; `failed` True or
        False keeps only those an injected failure answered or not."""
        found = []
        for r in self.requests("GET", f"chats/{chat}/messages/"):
            if "before_id" in r.query or r.at < since:
                continue
            if failed is not None and (r.failure is not None) != failed:
                continue
            found.append(r)
        return found

    def wait_for_polls(self, chat, count, since=0.0, failed=None):
        return wait_until(lambda: p if len(p := self.message_polls(chat, since, failed)) >= count else None,
                          message=lambda: f"{count} polls of {chat}: {self.requests()}")

    def wait_loaded(self, chat):
        """Waits until the first page of `chat` arrived and one poll after
        its cursors followed (so the page has been applied)."""
        return wait_until(lambda: any("after_id" in r.query and r.failure is None
                                      for r in self.message_polls(chat)),
                          message=f"a poll after the first page of {chat}")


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


# Poll rounds while the service is down are at least 3 s apart (the shortest
# back-off, counted from the failure). Requests closer than this to the one
# before belong to its round: the HTTP client may send a request again at
# once on a fresh connection when a reused one died, and on a busy machine
# "at once" may be late.
ROUND_GAP = 2.5


def round_groups(requests):
    """The arrival times of `requests`, grouped into poll rounds (see
    ROUND_GAP). A round's requests run side by side on connections of their
    own, so they may arrive in any order."""
    times = []
    for at in sorted(r.at for r in requests):
        if not times or at - times[-1][-1] > ROUND_GAP:
            times.append([at])
        else:
            times[-1].append(at)
    return times


def rounds(requests):
    """Arrival times of the poll rounds (see ROUND_GAP)."""
    return [group[0] for group in round_groups(requests)]


def overlay_box(width, height, box_width, box_height):
    """The (x, y, w, h) of a centred overlay box."""
    w = min(max(width - 6, 0), box_width)
    h = min(max(height - 4, 0), box_height)
    return (width - w) // 2, (height - h) // 2, w, h


def inner_rows(rows, box):
    """The text inside the box's borders, row by row."""
    x, y, w, h = box
    return [row[x + 1:x + w - 1] for row in rows[y + 1:y + h - 1]]


UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


def is_uuid4(text):
    return bool(UUID4.match(text)) and str(uuid.UUID(text)) == text
