"""The real chat, signed in, against the fake service's sample workspace, in
a tmux window: the pieces the chat's end-to-end tests share.

The sample workspace (tests/fake_service/fake_service.py) lists "Vault"
(private, id 3), "Ops" (id 2, selected at start) and "Design Group" (id 1).
Ops holds the notes 101–160 from Bo, the 30-line runbook 161 from Cy, Ada's
message 162 and the assistant's message 163. The user is Ada (42)."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fake_service"))

from fake_service import FakeService, Workspace  # noqa: E402
from harness import BIN, TempDir, Tmux, wait_until  # noqa: E402

ME = 42
BO = 7
DESIGN, OPS = 1, 2
RUNBOOK, ADAS_MESSAGE, ASSISTANT_MESSAGE = 161, 162, 163

# Generous: the machine may be busy with other builds and tests.
TIMEOUT = 30.0


class ChatSession:
    """Starts the fake service and `mirelo --server …` with a session in a
    private configuration folder; everything is undone by the test's
    cleanups. `workspace` may be changed before the chat starts (pass it in)
    or while it runs."""

    def __init__(self, test, workspace=None, width=110, height=34):
        self.test = test
        self.ws = workspace if workspace is not None else Workspace.sample()
        self.service = FakeService(workspace=self.ws).start()
        test.addCleanup(self.service.stop)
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

    # -- the screen ------------------------------------------------------

    def screen(self):
        return self.term.screen()

    def text(self):
        return "\n".join(self.screen())

    def wait_for(self, condition, message, timeout=TIMEOUT):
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
            return wait_until(check, timeout, interval=0.05, message=message)
        except AssertionError:
            self.test.fail(f"timed out waiting for {message}; the screen:\n" + "\n".join(last))

    def wait_gone(self, text, message=None):
        return self.wait_for(lambda rows: not any(text in row for row in rows),
                             message or f"{text!r} to leave the screen")

    def status_row(self):
        """The status line's first row (the row above the footer's rule), or ''."""
        rows = self.screen()
        bar = 3 if self.height >= 28 else 2
        return rows[self.height - 2 - bar - 1][3:-3].strip()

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
        self.test.assertEqual(self.term.exit_status(timeout=TIMEOUT), 0)

    # -- the service -----------------------------------------------------

    def requests(self, method, path):
        """The recorded requests of `method` whose path below the API base
        matches the regular expression `path` (anchored at both ends)."""
        return self.service.requests_to(method, "^" + path + "$")

    def wait_for_requests(self, method, path, count=1, timeout=TIMEOUT):
        """Waits until at least `count` such requests were recorded; returns them."""
        return wait_until(lambda: (found := self.requests(method, path)) and len(found) >= count and found,
                          timeout, message=f"{count} × {method} {path}; seen: {self.service.api_requests()}")

    def wait_ready(self):
        """Waits for the first page of the selected conversation (Ops)."""
        self.wait_for("I can open a ticket for the failed deploy.", "the first page of Ops")


def overlay_box(width, height, box_width, box_height):
    """The (x, y, w, h) of a centred overlay box."""
    w = min(max(width - 6, 0), box_width)
    h = min(max(height - 4, 0), box_height)
    return (width - w) // 2, (height - h) // 2, w, h


def inner_rows(rows, box):
    """The text inside the box's borders, row by row."""
    x, y, w, h = box
    return [row[x + 1:x + w - 1] for row in rows[y + 1:y + h - 1]]
