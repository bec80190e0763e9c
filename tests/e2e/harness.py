"""Shared helpers of the end-to-end tests: the binary under test, temporary
folders, polling with a deadline, the programs a test needs, and a
tmux-driven terminal."""

import os
import shutil
import subprocess
import tempfile
import time
import uuid

BIN = os.environ.get("MIRELO_BIN", os.path.join(os.path.dirname(__file__), "../../build/mirelo"))
BUILD_DIR = os.environ.get("MIRELO_BUILD_DIR", os.path.dirname(BIN))
SOURCE_DIR = os.environ.get("MIRELO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
# The shipped Nushell beside the binary under test, and how a build gets it.
NU = os.path.join(os.path.dirname(os.path.abspath(BIN)), "mirelo-nu")
GET_NU = "scripts/install-deps --tests fetches the shipped Nushell, and the build links it beside mirelo"

# How long a test waits for something that comes in its own time (a screen,
# a request, a file, a process to end), in seconds: the one length for every
# such wait in the Python tests, generous enough for a machine loaded many
# times over (with 8 cores at a load of 50, a Python program took 30 s to
# start). A test that passes never waits this long; one that fails says what
# it waited for. A wait is never the test's verdict on speed.
DEADLINE = 180.0


def wait_until(predicate, timeout=DEADLINE, interval=0.02, message="condition"):
    """Polls `predicate` until it returns a true value or the deadline passes;
    returns that value. `message` names what is waited for; a function gives
    it when the wait has failed (what was seen by then)."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            what = message() if callable(message) else message
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def require(path, how):
    """Fails the test unless `path` exists: the programs and files the tests
    use are all made by the build or installed by `scripts/install-deps
    --tests`, so a missing one is a fault of the set-up, never a test to
    pass over. `how` tells how to get it."""
    if not os.path.exists(path):
        raise AssertionError(f"{path} is missing: {how}")


def run(args, env=None, input=None, timeout=DEADLINE, **kwargs):
    """Runs mirelo with `args`; returns the CompletedProcess (bytes)."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    return subprocess.run([BIN, *args], env=full_env, input=input, capture_output=True,
                          timeout=timeout, **kwargs)


class TempDir:
    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="mirelo-e2e-")

    def __enter__(self):
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


class Tmux:
    """One tmux server of its own (a private socket) running one command in a
    window of a fixed size. `screen()` gives the visible rows as text."""

    def __init__(self, command, width=110, height=34, env=None, cwd=None):
        self.socket = f"mirelo-test-{uuid.uuid4().hex[:12]}"
        self.width, self.height = width, height
        full_env = dict(os.environ)
        # tmux draws non-ASCII text as "_" unless it runs in a UTF-8 locale.
        full_env.update({"TERM": "xterm-256color", "LC_ALL": "C.UTF-8"})
        if env:
            full_env.update(env)
        self.env = full_env
        self.status_file = tempfile.mktemp(prefix="mirelo-tmux-status-")
        shell_cmd = " ".join(_quote(a) for a in command)
        # The pane stays open after the command ends so that its exit status
        # and last screen can be read.
        wrapped = f"{shell_cmd}; echo $? > {self.status_file}"
        # The options come from a configuration file, so that they hold
        # before the command starts: turning the status line off afterwards
        # resizes the pane under the running command.
        self.config_file = tempfile.mktemp(prefix="mirelo-tmux-conf-")
        with open(self.config_file, "w") as f:
            f.write("set-option -g status off\nset-option -g remain-on-exit on\n")
        self._tmux("-f", self.config_file, "new-session", "-d", "-x", str(width), "-y", str(height),
                   "-s", "t", *( ["-c", cwd] if cwd else [] ), "sh", "-c", wrapped)

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-u", "-L", self.socket, *args], env=self.env,
                              capture_output=True, check=check, timeout=DEADLINE)

    def send_keys(self, *keys, literal=False):
        args = ["send-keys", "-t", "t"]
        if literal:
            args.append("-l")
        self._tmux(*args, *keys)

    def send_bytes(self, data: bytes):
        """Sends raw bytes to the program (hex form of send-keys)."""
        self._tmux("send-keys", "-t", "t", "-H", *[f"{b:02x}" for b in data])

    def paste(self, text: str):
        """Pastes `text` as a bracketed paste (when the program asked for it).
        The text goes through standard input: a command argument is limited."""
        subprocess.run(["tmux", "-u", "-L", self.socket, "load-buffer", "-b", "p", "-"], env=self.env,
                       input=text.encode(), capture_output=True, check=True, timeout=DEADLINE)
        self._tmux("paste-buffer", "-p", "-b", "p", "-t", "t")

    def screen(self, escapes=False):
        args = ["capture-pane", "-p", "-t", "t", "-N"]
        if escapes:
            args.append("-e")
        return self._tmux(*args).stdout.decode("utf-8", "replace").split("\n")[: self.height]

    def wait_for_text(self, text, timeout=DEADLINE):
        return wait_until(lambda: any(text in row for row in self.screen()), timeout,
                          message=f"{text!r} on screen:\n" + "\n".join(self.screen()))

    def resize(self, width, height):
        self.width, self.height = width, height
        self._tmux("resize-window", "-t", "t", "-x", str(width), "-y", str(height))

    def exit_status(self, timeout=DEADLINE):
        """Waits for the command to end and returns its exit status."""
        def read():
            try:
                with open(self.status_file) as f:
                    content = f.read().strip()
                return content if content else None
            except FileNotFoundError:
                return None
        return int(wait_until(read, timeout, message="the program to end"))

    def pane_tty(self):
        return self._tmux("display-message", "-p", "-t", "t", "#{pane_tty}").stdout.decode().strip()

    def close(self):
        self._tmux("kill-server", check=False)
        for path in (self.status_file, self.config_file):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _quote(arg):
    return "'" + str(arg).replace("'", "'\\''") + "'"
