"""How the request frame reads replies: the 16 MiB limit and a body cut off."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fake_service"))

from fake_service import FakeService, Reply  # noqa: E402
from harness import TempDir, run  # noqa: E402

LIMIT = 16 * 1024 * 1024


class ApiReplies(unittest.TestCase):
    def test_reply_limits_and_broken_bodies(self):
        with FakeService() as service, TempDir() as config:
            with open(os.path.join(config, "session.json"), "w") as f:
                json.dump({"server": service.origin, "token": "t", "display_name": "A", "account_id": ""}, f)
            os.chmod(os.path.join(config, "session.json"), 0o600)
            cases = [
                ("exactly the limit", Reply.sized_json(LIMIT), 0, None),
                ("one byte past the limit", Reply.sized_json(LIMIT + 1), 1,
                 "Response exceeded the terminal client limit"),
                ("past the limit on an error status", Reply.sized_json(LIMIT + 1, status=500), 1,
                 "Response exceeded the terminal client limit"),
                ("2xx with invalid JSON reads as null", Reply(200, b"{nope"), 0, None),
            ]
            for name, reply, status, message in cases:
                with self.subTest(name):
                    service.on("GET", "me/", reply)
                    done = run(["doctor"], env={"MIRELO_CONFIG_DIR": config})
                    self.assertEqual(done.returncode, status, done.stderr)
                    if message:
                        self.assertEqual(done.stderr.decode(), f"mirelo: {message}\n")
                    else:
                        self.assertTrue(done.stdout.decode().endswith("Capabilities: \n"))

            # A body that breaks off is the HTTP client's own error, not the
            # text for an unreachable service.
            service.on("GET", "me/", Reply.json({"capabilities": []}, cut_off=True))
            done = run(["doctor"], env={"MIRELO_CONFIG_DIR": config})
            self.assertEqual(done.returncode, 1)
            self.assertTrue(done.stderr.startswith(b"mirelo: "))
            self.assertNotIn(b"Could not reach Mirelo", done.stderr)


if __name__ == "__main__":
    unittest.main()
