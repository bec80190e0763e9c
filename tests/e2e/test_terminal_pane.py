"""The terminal pane with the real shipped Nushell, in tmux."""

import os
import re
import unittest

from harness import BIN, TempDir, Tmux, run, wait_until

NU = os.path.join(os.path.dirname(os.path.abspath(BIN)), "mirelo-nu")


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def type_line(tmux, text):
    tmux.send_keys(text, literal=True)
    tmux.send_keys("Enter")


def visible_rows(tmux):
    return [int(m.group(1)) for row in tmux.screen() for m in re.finditer(r"row-(\d+)\b", row)]


def process_gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def save_identity(tmux, path):
    """Has the shell save its process id and its token for <<; returns both."""
    type_line(tmux, f"$'($nu.pid) ($env.MIRELO_PANE_TOKEN)' | save {path}")
    pid, token = wait_until(lambda: read_text(path), message="the shell's pid and token").split()
    return int(pid), token


@unittest.skipUnless(os.access(NU, os.X_OK), "the shipped Nushell is not installed (scripts/install-deps)")
class NushellPane(unittest.TestCase):
    def test_the_shell_in_the_pane(self):
        with TempDir() as folder, Tmux([BIN, "demo"], width=160, height=40, cwd=folder) as tmux:
            tmux.wait_for_text("Demo")
            tmux.send_keys("F6")
            tmux.wait_for_text("Nushell · local")
            # The line editor asks for the cursor position before its prompt.
            tmux.wait_for_text("Ready · ")

            pid_file = os.path.join(folder, "pid")
            pid, token = save_identity(tmux, pid_file)
            # The token for << is in the shell's environment, which is the
            # user's own, and not in its arguments, which everyone can read.
            with open(f"/proc/{pid}/environ", "rb") as f:
                self.assertIn(f"MIRELO_PANE_TOKEN={token}".encode(), f.read().split(b"\0"))
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                self.assertNotIn(token.encode(), f.read())

            type_line(tmux, "cd /tmp")
            tmux.wait_for_text("· /tmp")
            type_line(tmux, "^false")
            tmux.wait_for_text("Finished · 1")

            # Shift+PageUp scrolls into the history.
            type_line(tmux, "1..200 | each { |i| $'row-($i)' } | str join (char nl)")
            tmux.wait_for_text("row-200")
            tmux.send_keys("S-PPage")
            wait_until(lambda: not any("row-200" in r for r in tmux.screen()), message="the view to scroll back")
            tmux.send_keys("S-NPage")
            tmux.wait_for_text("row-200")

            # A paste reaches the shell.
            tmux.paste("print pasted-words")
            tmux.send_keys("Enter")
            tmux.wait_for_text("pasted-words")

            # << returns to the chat; F6 comes back to the same shell.
            type_line(tmux, "<<")
            tmux.wait_for_text("[F6] terminal")
            tmux.send_keys("F6")
            tmux.wait_for_text("[Ctrl G] chat")

            type_line(tmux, "exit 3")
            tmux.wait_for_text("Shell exited · 3")
            tmux.wait_for_text("[Enter] new session")
            wait_until(lambda: process_gone(pid), message="the old shell to end")

            tmux.send_keys("Enter")
            tmux.wait_for_text("Ready · ")
            os.unlink(pid_file)
            pid, second_token = save_identity(tmux, pid_file)
            self.assertNotEqual(second_token, token)

            tmux.send_keys("C-q")
            self.assertEqual(tmux.exit_status(), 0)
            wait_until(lambda: process_gone(pid), message="no shell left behind")

    def test_printed_marks_leave_the_keyboard_in_the_pane(self):
        with TempDir() as folder, Tmux([BIN, "demo"], width=160, height=40, cwd=folder) as tmux:
            # Text that merely holds the return-to-chat mark: without a token,
            # with a guessed one, and with the mark's words in other case.
            with open(os.path.join(folder, "notes.txt"), "wb") as f:
                f.write(b"just a text file\n\x1b]777;mirelo;chat\x07more text\n"
                        b"\x1b]777;mirelo;chat;0123456789abcdef\x07\x1b]777;MIRELO;chat\x07last line\n")
            tmux.wait_for_text("Demo")
            tmux.send_keys("F6")
            tmux.wait_for_text("Ready · ")
            type_line(tmux, "^cat notes.txt")
            tmux.wait_for_text("last line")
            tmux.wait_for_text("Finished · 0")

            # The next line still goes to the shell, not to the conversation.
            typed = os.path.join(folder, "typed")
            type_line(tmux, f"'typed after cat' | save {typed}")
            wait_until(lambda: read_text(typed) == "typed after cat", message="the line to reach the shell")
            tmux.wait_for_text("[Ctrl G] chat")
            self.assertFalse(any("[F6] terminal" in row for row in tmux.screen()))

            # The shell's own << still returns to the chat.
            type_line(tmux, "<<")
            tmux.wait_for_text("[F6] terminal")
            tmux.send_keys("C-q")
            self.assertEqual(tmux.exit_status(), 0)

    def test_the_shell_in_the_pane_does_not_inherit_the_tmux_the_client_runs_in(self):
        # tmux gives the programs in its panes TMUX and TMUX_PANE. The pane is
        # not that tmux: a program there that saw them would wrap its output
        # in sequences meant for a tmux that never reads them.
        def tmux_variables(pid):
            with open(f"/proc/{pid}/environ", "rb") as f:
                names = {entry.split(b"=", 1)[0] for entry in f.read().split(b"\0")}
            return sorted(name.decode() for name in names & {b"TMUX", b"TMUX_PANE"})

        asked = "[TMUX TMUX_PANE] | each {|n| $env | get -o $n | default unset } | str join ' '"
        with TempDir() as folder, Tmux([BIN, "demo"], width=160, height=40, cwd=folder) as tmux:
            tmux.wait_for_text("Demo")
            tmux.send_keys("F6")
            tmux.wait_for_text("Ready · ")
            pid, _ = save_identity(tmux, os.path.join(folder, "pid"))
            with open(f"/proc/{pid}/stat") as f:
                client = int(f.read().split(")")[-1].split()[1])
            self.assertEqual(tmux_variables(client), ["TMUX", "TMUX_PANE"])
            self.assertEqual(tmux_variables(pid), [])
            seen = os.path.join(folder, "seen")
            type_line(tmux, f"{asked} | save {seen}")
            self.assertEqual(wait_until(lambda: read_text(seen), message="the shell's answer"), "unset unset")
            tmux.send_keys("C-q")
            self.assertEqual(tmux.exit_status(), 0)

        # `mirelo nu` passes its environment on unchanged.
        result = run(["nu", "-c", f"print ({asked})"], env={"TMUX": "/tmp/tmux-1/default,7,0", "TMUX_PANE": "%7"})
        self.assertEqual(result.stdout.decode().strip(), "/tmp/tmux-1/default,7,0 %7")

if __name__ == "__main__":
    unittest.main()
