"""login, logout and doctor against the fake service."""

import json
import os
import select
import signal
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fake_service"))

from fake_service import FakeService, Reply, closed_port  # noqa: E402
from harness import BIN, DEADLINE, TempDir, run, wait_until  # noqa: E402

SIGN_IN_MESSAGE = "Sign in with `mirelo login`, or explore with `mirelo demo`."


def write_session(folder, server, mode=0o600, **fields):
    record = {"server": server, "token": "tok-1", "display_name": "Ada", "account_id": "42"}
    record.update(fields)
    path = os.path.join(folder, "session.json")
    with open(path, "w") as f:
        json.dump(record, f)
    os.chmod(path, mode)
    return path


class SessionCommands(unittest.TestCase):
    def setUp(self):
        self.service = FakeService().start()
        self.addCleanup(self.service.stop)
        self.temp = TempDir()
        self.home = self.temp.__enter__()
        self.addCleanup(self.temp.__exit__)
        self.config = os.path.join(self.home, "config")

    def mirelo(self, *args, server=True, env=None):
        full_env = {"MIRELO_CONFIG_DIR": self.config, "BROWSER": "/bin/false"}
        full_env.update(env or {})
        prefix = ["--server", self.service.origin] if server else []
        return run([*prefix, *args], env=full_env)

    def script_sign_in(self, *token_replies):
        self.service.on("POST", "auth/device/", Reply.json({
            "device_code": "dev-1", "user_code": "ABCD-EFGH",
            "verification_uri_complete": self.service.origin + "/device?code=ABCD-EFGH",
            "expires_in": 60, "interval": 1}))
        self.service.on("POST", "auth/token/", *token_replies)

    def test_login_pending_then_approved_writes_the_session_file_exactly(self):
        self.script_sign_in(
            Reply.json({"status": "authorization_pending"}, status=202),
            Reply.json({"access_token": "secret\"token", "user": {
                "id": 7, "display_name": "Ada \x1b[31mL", "username": "ada"}}))
        done = self.mirelo("login", "--device-name", "Büro terminal", "--no-browser")
        self.assertEqual(done.returncode, 0, done.stderr)
        out = done.stdout.decode()
        self.assertIn(f"Open: {self.service.origin}/device?code=ABCD-EFGH\nCode: ABCD-EFGH\n", out)
        self.assertIn("Waiting for approval… (Ctrl+C cancels)\n\n", out)
        self.assertTrue(out.endswith(
            "Connected as Ada [31mL. Run `mirelo` to start chatting.\n"
            f"Manage or revoke this device at {self.service.origin}/workbench/devices/\n"), out)

        path = os.path.join(self.config, "session.json")
        with open(path, "rb") as f:
            written = f.read()
        expected = ('{"server":"%s","token":"secret\\"token","display_name":"Ada \\u001b[31mL",'
                    '"account_id":"7"}' % self.service.origin).encode()
        self.assertEqual(written, expected)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(self.config).st_mode), 0o700)
        self.assertEqual([n for n in os.listdir(self.config)], ["session.json"])

        requests = self.service.api_requests()
        self.assertEqual([(r.method, r.target) for r in requests],
                         [("POST", "/api/v1/terminal/auth/device/")] + [("POST", "/api/v1/terminal/auth/token/")] * 2)
        self.assertEqual(requests[0].body, '{"device_name":"Büro terminal"}'.encode())
        self.assertEqual(requests[1].body, b'{"device_code":"dev-1"}')
        for request in requests:
            self.assertEqual(request.header("User-Agent"), "MireloWorkbenchEdition/0.2.3")
            self.assertEqual(request.header("Content-Type"), "application/json")
            self.assertNotIn("authorization", request.header_names())
            self.assertNotIn("x-mirelo-account", request.header_names())

    def test_login_revokes_the_token_when_the_session_cannot_be_saved(self):
        self.script_sign_in(Reply.json({"access_token": "secret-1", "user": {"id": 7, "display_name": "Ada"}}))
        self.service.on("DELETE", "auth/token/", Reply.json({}))
        # The configuration folder would lie inside a file: saving fails after the approval.
        blocker = os.path.join(self.home, "not-a-folder")
        open(blocker, "w").close()
        done = self.mirelo("login", "--no-browser", env={"MIRELO_CONFIG_DIR": os.path.join(blocker, "config")})
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(), "mirelo: Not a directory (os error 20)\n")
        self.assertNotIn("Connected as", done.stdout.decode())
        requests = self.service.api_requests()
        self.assertEqual([(r.method, r.target) for r in requests][-2:],
                         [("POST", "/api/v1/terminal/auth/token/"), ("DELETE", "/api/v1/terminal/auth/token/")])
        self.assertEqual(requests[-1].header("Authorization"), "Bearer secret-1")
        self.assertEqual(requests[-1].header("X-Mirelo-Account"), "7")

    def test_ctrl_c_while_waiting_cancels_the_sign_in(self):
        self.script_sign_in(Reply.json({"status": "authorization_pending"}))
        env = dict(os.environ, MIRELO_CONFIG_DIR=self.config)
        process = subprocess.Popen([BIN, "--server", self.service.origin, "login", "--no-browser"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(process.kill)
        seen = b""

        def prompt_shown():
            nonlocal seen
            if select.select([process.stdout], [], [], 0.05)[0]:
                seen += os.read(process.stdout.fileno(), 4096)
            return b"(Ctrl+C cancels)" in seen
        wait_until(prompt_shown, message="the sign-in prompt")
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=DEADLINE)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(err.decode(), "mirelo: Sign-in cancelled\n")
        self.assertFalse(os.path.exists(os.path.join(self.config, "session.json")))

    def test_login_refusals(self):
        cases = [
            ("device name of 81 characters", ["login", "--device-name", "é" * 81, "--no-browser"], None,
             "Device names can contain at most 80 characters"),
            ("sign-in address on another port",
             ["login", "--no-browser"], {"device_code": "d", "user_code": "u", "verification_uri_complete":
                                          "http://127.0.0.1:1/device"},
             "The sign-in URL did not belong to this Mirelo server"),
            ("no device code", ["login", "--no-browser"], {"user_code": "u"},
             "Server did not return a device challenge"),
        ]
        for name, args, device_reply, message in cases:
            with self.subTest(name):
                self.service.requests.clear()
                if device_reply is not None:
                    self.service.on("POST", "auth/device/", Reply.json(device_reply))
                done = self.mirelo(*args)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode(), f"mirelo: {message}\n")
                self.assertNotIn(b"Open:", done.stdout)
                self.assertFalse(os.path.exists(os.path.join(self.config, "session.json")))
                if device_reply is None:
                    self.assertEqual(self.service.api_requests(), [])

    def test_login_error_reply_ends_the_sign_in_and_keeps_the_old_session(self):
        os.makedirs(self.config, mode=0o700)
        path = write_session(self.config, self.service.origin)
        with open(path, "rb") as f:
            before = f.read()
        self.script_sign_in(Reply.json({"detail": "Code \x1b]0;rejected"}, status=400))
        done = self.mirelo("login", "--no-browser", server=False)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(), "mirelo: Code ]0;rejected (HTTP 400)\n")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_doctor_and_logout_without_a_session_send_nothing(self):
        for command in ("doctor", "logout"):
            with self.subTest(command):
                done = self.mirelo(command)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode(), f"mirelo: {SIGN_IN_MESSAGE}\n")
        self.assertEqual(self.service.api_requests(), [])

    def test_doctor_prints_the_six_lines(self):
        os.makedirs(self.config, mode=0o700)
        write_session(self.config, self.service.origin + "/", display_name="Ada\x1b[2J Lovelace")
        cases = [
            ({"capabilities": ["chat", "ai"], "x": 1}, '["chat","ai"]'),
            ({"capabilities": None}, "null"),
            ({"capabilities": {"b": 1, "a": {"c": "d"}}}, '{"a":{"c":"d"},"b":1}'),
            ({"other": 1}, ""),
            ([1, 2], ""),
            # DEL and C1 controls are escaped, not written raw to the terminal.
            ({"capabilities": ["del\x7f", "csi\x9b[2J", "\x80é"]}, '["del\\u007f","csi\\u009b[2J","\\u0080é"]'),
        ]
        for reply, capabilities in cases:
            with self.subTest(reply=reply):
                self.service.on("GET", "me/", Reply.json(reply))
                done = self.mirelo("doctor", server=False)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.decode(), (
                    "Mirelo Workbench Edition 0.2.3\n"
                    f"Server: {self.service.origin}/\n"
                    "Session: connected\n"
                    "Account: Ada[2J Lovelace\n"
                    f"Config: {self.config}\n"
                    f"Capabilities: {capabilities}\n"))
        request = self.service.api_requests()[-1]
        self.assertEqual((request.method, request.target, request.body), ("GET", "/api/v1/terminal/me/", b""))
        self.assertEqual(request.header("Authorization"), "Bearer tok-1")
        self.assertEqual(request.header("X-Mirelo-Account"), "42")
        self.assertIsNone(request.header("Content-Type"))

    def test_logout_keeps_the_file_on_error_and_removes_it_on_success(self):
        os.makedirs(self.config, mode=0o700)
        path = write_session(self.config, self.service.origin, account_id="")
        self.service.on("DELETE", "auth/token/", Reply(500, b"<html>oops</html>", {"Content-Type": "text/html"}),
                        Reply(204))
        failed = self.mirelo("logout")
        self.assertEqual(failed.returncode, 1)
        self.assertEqual(failed.stderr.decode(), "mirelo: The server could not complete that request (HTTP 500)\n")
        self.assertTrue(os.path.exists(path))

        done = self.mirelo("logout")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode(), "This terminal is signed out and its session is revoked.\n")
        self.assertFalse(os.path.exists(path))
        request = self.service.api_requests()[-1]
        self.assertEqual((request.method, request.target, request.body), ("DELETE", "/api/v1/terminal/auth/token/", b""))
        self.assertNotIn("x-mirelo-account", request.header_names())

    def test_credential_of_another_server(self):
        os.makedirs(self.config, mode=0o700)
        write_session(self.config, self.service.origin)
        other = "http://LOCALHOST:1/"
        for command in ("doctor", "logout"):
            with self.subTest(command):
                done = self.mirelo(command, server=False, env={"MIRELO_SERVER": other})
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode(), "mirelo: This credential belongs to another server. "
                                 f"Run `mirelo --server {other} login` first.\n")
        self.assertEqual(self.service.api_requests(), [])
        # A trailing "/" is normalised away before the comparison.
        self.service.on("GET", "me/", Reply.json({}))
        done = self.mirelo("doctor", server=False, env={"MIRELO_SERVER": self.service.origin + "/"})
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_session_file_permission_and_type_rules(self):
        os.makedirs(self.config, mode=0o700)
        path = os.path.join(self.config, "session.json")
        target = os.path.join(self.home, "elsewhere.json")
        write_session(self.home, self.service.origin)
        os.rename(os.path.join(self.home, "session.json"), target)
        self.service.on("GET", "me/", Reply.json({}))

        def place_link(dest):
            os.symlink(dest, path)

        cases = [
            ("mode 0640", lambda: write_session(self.config, self.service.origin, mode=0o640), 1,
             f"Session file permissions must be 600. Run: chmod 600 {path}"),
            ("mode 0400", lambda: write_session(self.config, self.service.origin, mode=0o400), 0, None),
            ("link to a valid file", lambda: place_link(target), 1, "Session path must be a regular file"),
            ("dangling link", lambda: place_link(os.path.join(self.home, "missing")), 1, SIGN_IN_MESSAGE),
            ("a folder", lambda: os.mkdir(path), 1, "Session path must be a regular file"),
            ("missing account_id", lambda: self._write_raw(path, '{"server":"a","token":"b","display_name":"c"}'),
             1, "missing field `account_id`"),
            ("repeated key", lambda: self._write_raw(
                path, '{"server":"a","token":"b","token":"x","display_name":"c","account_id":""}'),
             1, "duplicate field `token`"),
            ("array form, extra white space", lambda: self._write_raw(
                path, f' ["{self.service.origin}","t","Ada",""] \n'), 0, None),
        ]
        for name, prepare, status, message in cases:
            with self.subTest(name):
                if os.path.isdir(path) and not os.path.islink(path):
                    os.rmdir(path)
                elif os.path.lexists(path):
                    os.unlink(path)
                prepare()
                done = self.mirelo("doctor")
                self.assertEqual(done.returncode, status, done.stderr)
                if message:
                    self.assertEqual(done.stderr.decode(), f"mirelo: {message}\n")

    def test_service_failures_as_the_commands_report_them(self):
        os.makedirs(self.config, mode=0o700)
        write_session(self.config, self.service.origin)
        cases = [
            ("401 whatever the body", Reply.json({"detail": "nope"}, status=401),
             "Session expired or revoked. Run `mirelo login` again. (HTTP 401)"),
            ("404 with detail", Reply.json({"detail": "Not here"}, status=404), "Not here (HTTP 404)"),
            ("400 with field errors", Reply.json({"title": ["required"]}, status=400),
             '{"title":["required"]} (HTTP 400)'),
            ("403 with a numeric detail", Reply.json({"detail": 5}, status=403), '{"detail":5} (HTTP 403)'),
            ("500 with HTML", Reply(500, b"<html></html>"), "The server could not complete that request (HTTP 500)"),
            ("redirect not followed", Reply(302, b"", {"Location": "/elsewhere"}),
             "The server could not complete that request (HTTP 302)"),
        ]
        for name, reply, message in cases:
            with self.subTest(name):
                self.service.on("GET", "me/", reply)
                done = self.mirelo("doctor")
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode(), f"mirelo: {message}\n")
        self.assertEqual(len(self.service.api_requests()), len(cases))

    def test_closed_port(self):
        os.makedirs(self.config, mode=0o700)
        origin = f"http://127.0.0.1:{closed_port()}"
        write_session(self.config, origin)
        done = self.mirelo("doctor", server=False)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(), "mirelo: Could not reach Mirelo. Your draft is safe; try again.\n")

    @staticmethod
    def _write_raw(path, text):
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o600)


if __name__ == "__main__":
    unittest.main()
