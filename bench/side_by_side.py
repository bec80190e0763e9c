"""Shared pieces of the side-by-side benchmarks (mirelo against tmux in the
same run): the binary to measure, a program in a pseudo-terminal of a fixed
size that plays the outer terminal and counts what it is sent, a private tmux
server, and the resident memory of a process. Standard library only."""

import argparse
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BIN = os.path.join(HERE, "..", "build", "mirelo")


def mirelo_binary(path=None):
    """The mirelo to measure: the given path, MIRELO_BIN, or build/mirelo."""
    binary = os.path.abspath(path or os.environ.get("MIRELO_BIN", DEFAULT_BIN))
    if not os.access(binary, os.X_OK):
        raise SystemExit(f"no mirelo at {binary}: build it first (scripts/build or scripts/build-release)")
    return binary


def bench_parser(doc, size=None):
    """The command line every benchmark takes: the mirelo to measure (see
    `mirelo_binary`) and, with `size`, `--size COLUMNSxROWS` parsed into a
    (columns, rows) pair."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("binary", nargs="?", help="the mirelo to measure (default: MIRELO_BIN or build/mirelo)")
    if size:
        parser.add_argument("--size", default=parse_size(size), type=parse_size, help=f"COLUMNSxROWS (default {size})")
    return parser


def parse_size(text):
    columns, rows = (int(v) for v in text.split("x"))
    return columns, rows


def require_tmux():
    if shutil.which("tmux") is None:
        raise SystemExit("tmux is not installed (scripts/install-deps)")


class Workspace:
    """A temporary folder used as the working folder and as the home of the
    shell's configuration and history, the same for both programs. Its name is
    unique, so it can be spotted in a prompt."""

    def __init__(self):
        self.tag = "mirelobench" + uuid.uuid4().hex[:8]
        self.root = tempfile.mkdtemp(prefix="mirelo-bench-")
        self.cwd = os.path.join(self.root, self.tag)
        os.mkdir(self.cwd)
        for sub in ("config", "data", "cache", "state"):
            os.mkdir(os.path.join(self.root, sub))

    def env(self, **extra):
        env = dict(os.environ)
        env.update({
            "TERM": "xterm-256color", "LC_ALL": "C.UTF-8", "HOME": self.root,
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_STATE_HOME": os.path.join(self.root, "state"),
        })
        env.pop("TMUX", None)
        env.update(extra)
        return env

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class OuterTerminal:
    """Runs `argv` on the slave side of a pseudo-terminal of `columns` x `rows`
    and reads everything it writes, counting the bytes."""

    def __init__(self, argv, columns, rows, env=None, cwd=None):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env, cwd=cwd,
                                     start_new_session=True, close_fds=True)
        os.close(slave)
        self.output = bytearray()
        self.total = 0

    def _read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], max(timeout, 0))
        if not ready:
            return False
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            raise RuntimeError("the program closed its terminal:\n" + self.output[-2000:].decode(errors="replace"))
        self.output += chunk
        self.total += len(chunk)
        return True

    def write(self, data):
        os.write(self.master, data)

    def wait_for(self, predicate, timeout=15.0, what="output"):
        """Reads until predicate(output) holds."""
        deadline = time.monotonic() + timeout
        while not predicate(self.output):
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"timed out waiting for {what}; last output:\n"
                                   + self.output[-2000:].decode(errors="replace"))
            self._read(left)

    def wait_for_text(self, text, timeout=15.0):
        data = text.encode() if isinstance(text, str) else text
        self.wait_for(lambda out: data in out, timeout, repr(text))

    def settle(self, quiet=0.3, timeout=10.0):
        """Reads until nothing arrives for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self._read(min(quiet, deadline - time.monotonic())):
                return
        raise RuntimeError("the program never went quiet")

    def drain(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self._read(end - time.monotonic())

    def close(self, quit_keys=None, timeout=5.0):
        try:
            if quit_keys and self.proc.poll() is None:
                self.write(quit_keys)
                end = time.monotonic() + timeout
                while self.proc.poll() is None and time.monotonic() < end:
                    try:
                        self._read(0.05)
                    except RuntimeError:
                        break
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
            self.proc.wait()
            os.close(self.master)


class TmuxServer:
    """A tmux server of its own (a private socket), for one client."""

    def __init__(self, env, config_lines=()):
        self.env = env
        self.socket = f"mirelo-bench-{uuid.uuid4().hex[:12]}"
        fd, self.config = tempfile.mkstemp(prefix="mirelo-bench-tmux-")
        with os.fdopen(fd, "w") as f:
            f.write("".join(line + "\n" for line in config_lines))

    def client_argv(self, *command):
        return ["tmux", "-u", "-L", self.socket, "-f", self.config, "new-session", *command]

    def query(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], env=self.env, capture_output=True,
                              text=True, timeout=10).stdout.strip()

    def server_pid(self):
        return int(self.query("display-message", "-p", "#{pid}"))

    def close(self):
        socket_path = self.query("display-message", "-p", "#{socket_path}")
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self.env, capture_output=True, timeout=10)
        os.unlink(self.config)
        # The server leaves its socket file behind.
        if socket_path.endswith(self.socket) and os.path.exists(socket_path):
            os.unlink(socket_path)


def installed_copy(binary, root, standin):
    """A copy of the client in `root`/install with the program text `standin`
    beside it as its shipped shell (mirelo-nu): the client's path and the
    stand-in's."""
    folder = os.path.join(root, "install")
    os.makedirs(folder, exist_ok=True)
    shutil.copy2(binary, os.path.join(folder, "mirelo"))
    nu = os.path.join(folder, "mirelo-nu")
    with open(nu, "w") as f:
        f.write(standin)
    os.chmod(nu, 0o755)
    return os.path.join(folder, "mirelo"), nu


def rss_kib(pid):
    """VmRSS of a process in KiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError(f"no VmRSS for {pid}")


def ratio(ours, theirs):
    return ours / theirs if theirs else float("inf")


def print_table(rows, unit):
    """rows: (measure, mirelo, tmux) triples; prints them with the ratio."""
    for measure, ours, theirs in rows:
        print(f"{measure}: mirelo {ours:.2f} {unit}, tmux {theirs:.2f} {unit}, ratio {ratio(ours, theirs):.2f}")


def ignore_sigpipe():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
