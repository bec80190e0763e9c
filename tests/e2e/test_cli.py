"""The command line surface of the real binary: help, version, usage errors,
the pass-through of `nu`, and the error report."""

import re
import unittest

from harness import TempDir, run


class HelpAndVersion(unittest.TestCase):
    def test_help_goes_to_stdout_with_status_zero(self):
        for args in (["--help"], ["-h"], ["help"]):
            with self.subTest(args=args):
                r = run(args)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stderr, b"")
                out = r.stdout.decode()
                self.assertIn("Mirelo Workbench Edition \u2014 a little room to think, in your terminal.", out)
                for sub in ("update", "nu", "login", "logout", "doctor", "demo", "snapshot", "help"):
                    self.assertRegex(out, rf"(?m)^\s+{sub}\s")
                self.assertIn("--server", out)
                self.assertIn("--theme", out)

    def test_subcommand_help(self):
        for args in (["snapshot", "--help"], ["help", "snapshot"], ["snapshot", "--theme", "dusk", "-h"]):
            with self.subTest(args=args):
                r = run(args)
                self.assertEqual(r.returncode, 0)
                out = r.stdout.decode()
                for text in ("--width", "--height", "--output", "--html", "--reader", "--messages", "--state",
                             "--focus", "Export the actual terminal cells and colours as an HTML preview",
                             "Preview keyboard focus", "conversations, composer"):
                    self.assertIn(text, out)
                self.assertNotIn("Sign in safely", out)

    def test_version_only_at_the_top_level(self):
        for args in (["-V"], ["--version"]):
            r = run(args)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"mirelo 0.2.3\n", b""))
        r = run(["doctor", "-V"])
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, b"")


class UsageErrors(unittest.TestCase):
    def test_theme_is_case_sensitive_and_proposes_the_similar_value(self):
        r = run(["--theme", "Dusk"])
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, b"")
        err = r.stderr.decode()
        self.assertIn("dusk, daylight", err)
        self.assertIn("'dusk'", err)
        self.assertIn("Usage: mirelo", err)

    def test_other_usage_errors_exit_two_on_stderr(self):
        for args in (["bogus"], ["--bogus"], ["snapshot", "--width", "70000"], ["snapshot", "--state", "nope"],
                     ["login", "--device-name", b"\xff"]):
            with self.subTest(args=args):
                r = run(args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertIn(b"Usage: mirelo", r.stderr)


class NuPassThrough(unittest.TestCase):
    def test_nu_arguments_are_not_parsed_by_mirelo(self):
        # Whatever the shell does with them (its own statuses are its own),
        # mirelo itself neither shows its help or version nor refuses the
        # words as a usage error.
        with TempDir() as home:
            for args in (["nu", "--help"], ["nu", "-V"], ["nu", "ls", "--server", "x"], ["nu", "--theme", "Dusk"]):
                with self.subTest(args=args):
                    r = run(args, env={"HOME": home, "XDG_CONFIG_HOME": home}, input=b"")
                    self.assertNotIn(b"Mirelo Workbench Edition", r.stdout)
                    self.assertNotIn(b"mirelo 0.2.3", r.stdout)
                    self.assertNotIn(b"Usage: mirelo", r.stderr)

    def test_nu_exits_with_the_shell_status(self):
        with TempDir() as home:
            r = run(["nu", "-c", "exit 7"], env={"HOME": home, "XDG_CONFIG_HOME": home}, input=b"")
        self.assertEqual(r.returncode, 7, r.stderr)


class ErrorReport(unittest.TestCase):
    def test_a_failed_flow_prints_one_line_and_exits_one(self):
        # doctor without a saved session fails before any network request.
        with TempDir() as home:
            r = run(["doctor"], env={"HOME": home, "XDG_CONFIG_HOME": home})
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, b"")
        self.assertRegex(r.stderr.decode(), r"\Amirelo: [^\n\x1b\r]+\n\Z")


if __name__ == "__main__":
    unittest.main()
