"""The fake service's workspace, driven over HTTP with urllib: the pages and
their cursors, idempotent sends, the message actions, attachments, the
failures a test switches at run time, and the process with its control port."""

import http.client
import json
import os
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from fake_service import API, FakeService, Reply, Workspace  # noqa: E402
from harness import DEADLINE, wait_until  # noqa: E402

TRANSPORT_ERRORS = (urllib.error.URLError, http.client.HTTPException, ConnectionError)


class Client:
    """JSON calls as the terminal client makes them."""

    def __init__(self, origin, token="tok"):
        self.origin = origin
        self.token = token

    def call(self, method, path, body=None, token=None, raw=None, content_type="application/json"):
        headers = {}
        token = self.token if token is None else token
        if token:
            headers["Authorization"] = "Bearer " + token
        data = raw
        if body is not None:
            data = json.dumps(body, separators=(",", ":"), sort_keys=True).encode()
        if data is not None:
            headers["Content-Type"] = content_type
        request = urllib.request.Request(self.origin + API + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=DEADLINE) as response:
                status, payload = response.status, response.read()
        except urllib.error.HTTPError as error:
            status, payload = error.code, error.read()
        try:
            return status, json.loads(payload) if payload else None
        except ValueError:
            return status, payload

    def ok(self, method, path, body=None, **kwargs):
        status, value = self.call(method, path, body, **kwargs)
        assert 200 <= status < 300, (status, value)
        return value

    def send(self, chat, text, client_id, **extra):
        body = {"text": text, "client_message_id": client_id, "attachment_ids": [], "reply_to_id": None}
        body.update(extra)
        return self.call("POST", f"chats/{chat}/messages/", body)

    def poll(self, chat, page):
        query = urllib.parse.urlencode([("after_id", page["next_after_id"]), ("limit", 100),
                                        ("message_after", page["message_next_after"]),
                                        ("assistant_after", page["assistant_next_after"]),
                                        ("reaction_after", page["reaction_next_after"])])
        return self.ok("GET", f"chats/{chat}/messages/?{query}")


def ids(records):
    return [r["id"] for r in records]


class SampleService(unittest.TestCase):
    """The fake service over the sample workspace, and a client of it."""

    def setUp(self):
        self.ws = Workspace.sample()
        self.service = FakeService(workspace=self.ws).start()
        self.addCleanup(self.service.stop)
        self.client = Client(self.service.origin)
        self.ops = next(c for c in self.ws.conversations() if c["title"] == "Ops")["id"]


class WorkspaceApi(SampleService):

    def first_page(self, chat=None):
        return self.client.ok("GET", f"chats/{chat or self.ops}/messages/?latest=1&limit=50")

    def test_list_newest_page_and_older_pages(self):
        self.assertEqual(self.client.call("GET", "chats/", token=""),
                         (401, {"detail": "Authentication credentials were not provided."}))
        chats = self.client.ok("GET", "chats/")["results"]
        self.assertEqual([c["title"] for c in chats], ["Vault", "Ops", "Design Group"])
        self.assertEqual(chats[1]["members"][1]["user"]["display_name"], "Bo")
        self.ws.list_form = "array"
        self.assertEqual(len(self.client.ok("GET", "chats/")), 3)

        everything = self.ws.messages(self.ops)
        page = self.first_page()
        self.assertEqual(ids(page["results"]), ids(everything[-50:]))
        self.assertTrue(page["has_older"])
        self.assertEqual(page["next_after_id"], everything[-1]["id"])
        # Cursors are times with an offset: a client must form-encode them.
        self.assertRegex(page["message_next_after"], r"^2024-05-01T00:00:00(\.\d+)?\+00:00$")

        oldest = page["results"][0]["id"]
        older = self.client.ok("GET", f"chats/{self.ops}/messages/?before_id={oldest}&limit=50")
        self.assertEqual(ids(older["results"]), ids(everything[:-50]))
        self.assertFalse(older["has_older"])
        middle = self.client.ok("GET", f"chats/{self.ops}/messages/?before_id={oldest}&limit=5")
        self.assertEqual(ids(middle["results"]), ids(everything[-55:-50]))
        self.assertTrue(middle["has_older"])

        self.assertEqual(self.client.call("GET", f"chats/{self.ops}/messages/?after_id=x&limit=100")[0], 400)
        vault = next(c for c in self.ws.conversations() if c["mode"] == "private")["id"]
        self.assertEqual(self.client.call("GET", f"chats/{vault}/messages/?latest=1&limit=50")[0], 403)
        self.assertEqual(self.client.call("GET", "chats/nope/messages/?latest=1&limit=50")[0], 404)
        self.assertEqual(self.client.call("DELETE", "chats/")[0], 405)

    def test_send_is_stored_once_per_client_message_id_and_arrives_through_the_poll(self):
        page = self.first_page()
        status, reply = self.client.send(self.ops, "hello", "id-1")
        self.assertEqual(status, 201)
        message = reply["message"]
        self.assertEqual((message["text"], message["sender"]["id"], message["reply_to"]), ("hello", 42, None))
        self.assertEqual(self.client.send(self.ops, "hello", "id-1"), (200, {"message": message}))
        self.assertEqual(self.client.send(self.ops, "hello", "id-2")[0], 201)
        poll = self.client.poll(self.ops, page)
        self.assertEqual([m["text"] for m in poll["results"]], ["hello", "hello"])
        self.assertEqual(poll["next_after_id"], poll["results"][-1]["id"])
        # Nothing new: the same cursor comes back.
        again = self.client.poll(self.ops, poll)
        self.assertEqual((again["results"], again["next_after_id"]), ([], poll["next_after_id"]))

        self.ws.message_reply_form = "bare"
        status, bare = self.client.send(self.ops, "bare", "id-3", reply_to_id=message["id"])
        self.assertEqual((status, bare["reply_to"]), (201, {"id": message["id"]}))
        self.assertEqual(self.client.send(self.ops, "  ", "id-4"),
                         (400, {"detail": "Write a message or attach a file."}))
        self.assertEqual(self.client.send(self.ops, "x", "id-5", reply_to_id=1)[0], 400)
        self.assertEqual(self.client.call("POST", f"chats/{self.ops}/messages/", raw=b'{"text":"x"}',
                                          content_type="text/plain")[0], 415)

    def test_edits_deletes_reactions_and_answers_come_through_the_update_cursors(self):
        page = self.first_page()
        newest = page["results"]
        bo_message, own = newest[0], next(m for m in newest if m["sender"]["id"] == 42)
        assistant = newest[-1]
        self.assertEqual(assistant["kind"], "assistant")

        self.ws.edit_message(self.ops, bo_message["id"], "edited by Bo")
        reply = self.client.ok("PUT", f"chats/{self.ops}/messages/{bo_message['id']}/reactions/",
                               {"emoji": "👍", "active": True})
        self.assertEqual(reply["message"]["reactions"], [{"emoji": "👍", "count": 1, "user_ids": [42]}])
        self.ws.react(self.ops, bo_message["id"], 7, "👍")
        self.ws.react(self.ops, bo_message["id"], 7, "🎉")
        poll = self.client.poll(self.ops, page)
        self.assertEqual([m["text"] for m in poll["message_updates"]], ["edited by Bo"])
        self.assertEqual(poll["reaction_updates"], [{"id": bo_message["id"], "reactions": [
            {"emoji": "👍", "count": 2, "user_ids": [42, 7]}, {"emoji": "🎉", "count": 1, "user_ids": [7]}]}])
        self.assertEqual(poll["assistant_updates"], [])

        # Removing a reaction; then an empty emoji is refused with a detail.
        self.client.ok("PUT", f"chats/{self.ops}/messages/{bo_message['id']}/reactions/",
                       {"emoji": "👍", "active": False})
        poll = self.client.poll(self.ops, poll)
        self.assertEqual(poll["message_updates"], [])
        self.assertEqual(poll["reaction_updates"][0]["reactions"][0], {"emoji": "👍", "count": 1, "user_ids": [7]})
        self.assertEqual(self.client.call("PUT", f"chats/{self.ops}/messages/{bo_message['id']}/reactions/",
                                          {"emoji": "", "active": True}),
                         (400, {"detail": "emoji: this field may not be blank."}))

        # Own messages only; the version must match; a request id is applied once.
        path = f"chats/{self.ops}/messages/{own['id']}/"
        self.assertEqual(self.client.call("PATCH", f"chats/{self.ops}/messages/{bo_message['id']}/",
                                          {"text": "x", "version": 1, "request_id": "r0"})[0], 403)
        self.assertEqual(self.client.call("PATCH", path, {"text": "x", "version": 3, "request_id": "r1"})[0], 409)
        edited = self.client.ok("PATCH", path, {"text": "fixed", "version": 0, "request_id": "r2"})["message"]
        self.assertEqual((edited["text"], edited["edit_version"]), ("fixed", 1))
        self.assertEqual(self.client.ok("PATCH", path, {"text": "fixed", "version": 0, "request_id": "r2"}),
                         {"message": edited})
        deleted = self.client.ok("DELETE", path, {"version": 1})["message"]
        self.assertTrue(deleted["deleted_at"])
        poll = self.client.poll(self.ops, poll)
        self.assertEqual([(m["id"], m["text"]) for m in poll["message_updates"]], [(own["id"], "")])

        # A pending action of the assistant's message, confirmed once.
        confirmed = self.client.ok("POST", "assistant-actions/act-1/confirm/")["message"]
        self.assertEqual(confirmed["actions"][0]["status"], "confirmed")
        self.assertEqual(self.client.call("POST", "assistant-actions/act-1/cancel/"),
                         (409, {"detail": "This action is no longer pending."}))
        poll = self.client.poll(self.ops, poll)
        self.assertEqual(ids(poll["assistant_updates"]), [assistant["id"]])

        # A cursor whose "+" was not encoded reads as a space and is refused.
        bad = f"after_id={poll['next_after_id']}&limit=100&message_after={poll['message_next_after']}"
        self.assertEqual(self.client.call("GET", f"chats/{self.ops}/messages/?{bad}"),
                         (400, {"detail": "Invalid cursor."}))

    def test_forward_assistants_search_and_account(self):
        design = next(c for c in self.ws.conversations() if c["title"] == "Design Group")["id"]
        source = self.first_page()["results"][0]
        body = {"target_chat_id": str(design), "client_message_id": "f-1", "source_version": 0,
                "source_text": source["text"]}
        path = f"chats/{self.ops}/messages/{source['id']}/forward/"
        status, reply = self.client.call("POST", path, body)
        self.assertEqual(status, 201)
        self.assertEqual(reply["message"]["forwarded_from"], {"chat_id": self.ops, "message_id": source["id"]})
        self.assertEqual(self.client.call("POST", path, body), (200, reply))
        self.assertEqual([m["text"] for m in self.ws.messages(design)], ["New mock-ups are up.", source["text"]])
        self.assertEqual(self.client.call("POST", path, dict(body, client_message_id="f-2", source_version=4))[0],
                         409)

        ask = {"prompt": "why?", "client_request_id": "q-1", "attachment_ids": [], "assistant_id": "helper"}
        answer = self.client.ok("POST", f"chats/{self.ops}/ai-requests/", ask)["answer"]
        self.assertEqual((answer["shared"], answer["assistant_name"]), (False, "Helper"))
        self.client.ok("POST", f"chats/{self.ops}/ai-requests/", ask)
        self.assertEqual(self.client.ok("GET", f"chats/{self.ops}/ai-history/"), {"results": [answer]})

        page = self.first_page()
        shared = dict(ask, client_request_id="q-2", assistant_id=None)
        question = self.client.ok("POST", f"chats/{self.ops}/assistant-messages/", shared)["message"]
        poll = self.client.poll(self.ops, page)
        self.assertEqual([m["id"] for m in poll["results"]], [question["id"], question["id"] + 1])
        self.assertEqual(poll["results"][1]["assistant_status"], "pending")
        poll = self.client.poll(self.ops, poll)
        self.assertEqual([(m["assistant_status"], m["text"]) for m in poll["assistant_updates"]],
                         [("complete", "Here is what I found about: why?")])

        self.assertEqual(self.client.ok("GET", "assistants/")["results"][0]["id"], "helper")
        found = self.client.ok("POST", "messages/search/", {"query": "RUNBOOK", "limit": 20})["results"]
        self.assertEqual([(r["name"], r["text"].splitlines()[0]) for r in found], [("Ops", "Runbook line 1")])

        created = self.client.call("POST", "chats/", {"mode": "smart", "title": "Launch"})
        self.assertEqual(created[0], 201)
        renamed = self.client.ok("PATCH", f"chats/{created[1]['id']}/", {"title": "Launch 2"})
        self.assertEqual(renamed["title"], "Launch 2")
        archived = self.client.ok("POST", f"chats/{created[1]['id']}/archive/", {"archived": True})
        self.assertTrue(archived["conversation"]["archived_at"])
        self.assertNotIn("Launch 2", [c["title"] for c in self.client.ok("GET", "chats/")["results"]])
        self.assertEqual(self.client.call("POST", f"chats/{self.ops}/members/", {"username": "zed"}),
                         (404, {"detail": "No user named zed."}))

        self.assertEqual(self.client.ok("GET", "me/")["capabilities"], ["chat", "assistants", "attachments"])
        self.assertEqual(self.client.ok("DELETE", "auth/token/"), {})
        self.assertEqual(self.client.call("GET", "me/"), (401, {"detail": "Invalid token."}))

    def test_attachments_upload_and_download(self):
        data = bytes(range(256)) + b"\r\n--not-a-boundary\r\n"
        boundary = "mirelo-1234"
        raw = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"notes v2.bin\"\r\n\r\n"
               .encode() + data + f"\r\n--{boundary}--\r\n".encode())
        status, record = self.client.call("POST", f"chats/{self.ops}/attachments/", raw=raw,
                                          content_type=f"multipart/form-data; boundary={boundary}")
        self.assertEqual(status, 201)
        self.assertEqual((record["name"], record["size"]), ("notes v2.bin", len(data)))
        self.assertNotIn("content-type", self.ws.attachment_part_headers(record["id"]))
        self.assertEqual(self.ws.attachment_data(record["id"]), data)

        status, body = self.client.call("GET", f"chats/{self.ops}/attachments/{record['id'].upper()}/")
        self.assertEqual((status, body), (200, data))
        self.assertEqual(self.client.call("GET", f"chats/{self.ops}/attachments/{'0' * 8}-0000-0000-0000-{'0' * 12}/"),
                         (404, {"detail": "Not found."}))

        status, reply = self.client.send(self.ops, "", "att-1", attachment_ids=[record["id"]])
        self.assertEqual((status, reply["message"]["attachments"]), (201, [record]))
        self.assertEqual(self.client.call("POST", f"chats/{self.ops}/attachments/", raw=b"x",
                                          content_type="multipart/form-data; boundary=b")[0], 400)


class Failures(SampleService):

    def test_next_requests_fail_then_the_service_answers_again(self):
        self.service.fail_next(2)
        for _ in range(2):
            with self.assertRaises(TRANSPORT_ERRORS):
                self.client.call("GET", "chats/")
        self.assertEqual(len(self.client.ok("GET", "chats/")["results"]), 3)
        self.assertEqual([r.failure for r in self.service.requests], ["close", "close", None])

        self.service.fail_next(1, "status", status=401, detail="Token expired.")
        self.assertEqual(self.client.call("GET", "chats/"), (401, {"detail": "Token expired."}))
        self.service.fail_next(1, "status", status=503)
        self.assertEqual(self.client.call("GET", "chats/"), (503, None))
        self.assertEqual(self.service.requests[-1].failure, "503")

        # Only the matching requests fail, until recovered.
        self.service.fail("status", status=500, detail="Boom", method="POST", path=r"/messages/$")
        self.assertEqual(self.client.send(self.ops, "hi", "c-1"), (500, {"detail": "Boom"}))
        self.client.ok("GET", "chats/")
        self.assertEqual(self.client.send(self.ops, "hi", "c-1")[0], 500)
        self.service.recover()
        self.assertEqual(self.client.send(self.ops, "hi", "c-1")[0], 201)

    def test_a_failure_after_the_work_stores_the_message_once_across_the_retry(self):
        before = len(self.ws.messages(self.ops))
        self.service.fail_next(1, "close", after=True, method="POST")
        with self.assertRaises(TRANSPORT_ERRORS):
            self.client.send(self.ops, "retry me", "same-id")
        self.assertEqual(len(self.ws.messages(self.ops)), before + 1)
        self.assertEqual(self.client.send(self.ops, "retry me", "same-id")[0], 200)
        self.assertEqual([m["text"] for m in self.ws.messages(self.ops)].count("retry me"), 1)

    def test_down_refuses_connections_until_it_comes_back(self):
        self.client.ok("GET", "chats/")
        self.service.go_down()
        with self.assertRaises(TRANSPORT_ERRORS):
            self.client.call("GET", "chats/")
        self.service.come_back()
        wait_until(lambda: self.client.call("GET", "chats/")[0] == 200, message="the service to listen again")

        self.service.go_down("close")
        with self.assertRaises(TRANSPORT_ERRORS):
            self.client.call("GET", "chats/")
        self.service.come_back()
        self.assertEqual(self.client.call("GET", "chats/")[0], 200)

    def test_a_scripted_route_wins_over_the_workspace(self):
        self.service.on("GET", "chats/", Reply.json({"results": []}))
        self.assertEqual(self.client.ok("GET", "chats/"), {"results": []})
        self.assertEqual(len(self.client.ok("GET", "assistants/")["results"]), 1)


class Process(unittest.TestCase):
    def test_the_process_serves_a_seed_and_takes_failures_on_its_control_port(self):
        folder = tempfile.mkdtemp(prefix="mirelo-fake-")
        seed = {"me": {"id": 5, "display_name": "Eve", "username": "eve"},
                "users": [{"id": 6, "display_name": "Fay", "username": "fay"}],
                "conversations": [{"id": "ops", "title": "Ops", "members": [5, 6], "filler": 3,
                                   "messages": [{"sender": 6, "text": "from Fay"}]}]}
        with open(os.path.join(folder, "seed.json"), "w") as f:
            json.dump(seed, f)
        paths = {name: os.path.join(folder, name) for name in ("port", "cport", "records.jsonl")}
        source = os.path.join(HERE, "fake_service.py")
        process = subprocess.Popen([sys.executable, "-B", source, "--workspace", os.path.join(folder, "seed.json"),
                                    "--records", paths["records.jsonl"], "--port-file", paths["port"],
                                    "--control-port-file", paths["cport"]], stdin=subprocess.PIPE)
        try:
            wait_until(lambda: os.path.exists(paths["port"]), message="the port file")
            with open(paths["port"]) as f:
                client = Client(f"http://127.0.0.1:{f.read()}")
            with open(paths["cport"]) as f:
                control = f"http://127.0.0.1:{f.read()}"

            def post(path, body):
                request = urllib.request.Request(control + path, data=json.dumps(body).encode(), method="POST")
                with urllib.request.urlopen(request, timeout=DEADLINE) as response:
                    return json.loads(response.read())

            page = client.ok("GET", "chats/ops/messages/?latest=1&limit=50")
            self.assertEqual([m["text"] for m in page["results"]][-1], "from Fay")
            self.assertEqual(page["results"][-1]["sender"]["display_name"], "Fay")
            post("/workspace/add_message", {"chat": "ops", "sender": 6, "text": "later"})
            self.assertEqual([m["text"] for m in client.poll("ops", page)["results"]], ["later"])
            post("/fail", {"mode": "status", "status": 401, "count": 1})
            self.assertEqual(client.call("GET", "chats/")[0], 401)
            self.assertEqual(client.call("GET", "chats/")[0], 200)
            with urllib.request.urlopen(control + "/requests", timeout=DEADLINE) as response:
                records = json.loads(response.read())
            self.assertEqual([r.get("failure") for r in records], [None, None, "401", None])
            with open(paths["records.jsonl"]) as f:
                self.assertEqual(len(f.read().splitlines()), 4)
        finally:
            process.stdin.close()
            process.wait(timeout=DEADLINE)
            for path in paths.values():
                if os.path.exists(path):
                    os.unlink(path)
            os.unlink(os.path.join(folder, "seed.json"))
            os.rmdir(folder)


if __name__ == "__main__":
    unittest.main()
