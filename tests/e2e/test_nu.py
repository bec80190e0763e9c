"""`mirelo nu`: the shipped Nushell run directly, with its exit status."""

import os
import shutil
import subprocess
import sys
import unittest

from harness import BIN, DEADLINE, GET_NU, NU, TempDir, Tmux, require, run, wait_until


def install_copy(folder, nu_script=None, mode=0o755):
    """A copy of the client in `folder`, with `nu_script` as its mirelo-nu."""
    client = os.path.join(folder, "mirelo")
    shutil.copy2(BIN, client)
    if nu_script is not None:
        nu = os.path.join(folder, "mirelo-nu")
        with open(nu, "w") as f:
            f.write(nu_script)
        os.chmod(nu, mode)
    return client


class NuCommand(unittest.TestCase):
    def test_exit_status_arguments_and_environment_pass_through(self):
        require(NU, GET_NU)
        result = run(["nu", "-c", "print $env.MIRELO_TOKEN; exit 3"], env={"MIRELO_TOKEN": "kept"})
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stdout.decode().strip(), "kept")
        # Options the top level would take reach the shell unchanged.
        result = run(["nu", "--version"])
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(), r"^\d+\.\d+\.\d+")

    def test_a_shell_ended_by_a_signal_gives_status_1(self):
        require(NU, GET_NU)
        result = run(["nu", "-c", "kill --signal 9 $nu.pid"])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"")

    def test_missing_or_unrunnable_shell(self):
        cases = [
            (None, 0, "mirelo: Bundled Nushell is missing. Re-run the Mirelo installer to restore mirelo-nu.\n"),
            ("#!/bin/sh\n", 0o644,
             "mirelo: Bundled Nushell cannot run. Re-run the Mirelo installer to repair its permissions.\n"),
            ("not a script", 0o755, "mirelo: Could not start bundled Nushell\n"),
        ]
        for script, mode, message in cases:
            with self.subTest(message=message), TempDir() as folder:
                client = install_copy(folder, script, mode)
                result = subprocess.run([client, "nu"], capture_output=True, timeout=DEADLINE)
                self.assertEqual(result.stderr.decode(), message)
                self.assertEqual(result.returncode, 1)

    def test_the_interrupt_key_reaches_the_shell_and_not_the_client(self):
        with TempDir() as folder:
            marker = os.path.join(folder, "ready")
            status = os.path.join(folder, "status")
            client = install_copy(folder, "#!/bin/sh\ntrap 'exit 7' INT\ntouch " + marker +
                                  "\nwhile :; do sleep 0.05; done\n")
            # The recorder ignores the key itself and writes the client's status
            # (the client resets the key's default action for the shell it starts).
            recorder = ("import signal, subprocess, sys\n"
                        "signal.signal(signal.SIGINT, signal.SIG_IGN)\n"
                        "code = subprocess.run(sys.argv[2:]).returncode\n"
                        "open(sys.argv[1], 'w').write(str(code))\n")
            with Tmux([sys.executable, "-c", recorder, status, client, "nu"], width=80, height=10) as tmux:
                wait_until(lambda: os.path.exists(marker), message="the stand-in shell to start")
                tmux.send_keys("C-c")
                wait_until(lambda: os.path.exists(status) and open(status).read(), message="the client to end")
                self.assertEqual(open(status).read(), "7")


if __name__ == "__main__":
    unittest.main()
