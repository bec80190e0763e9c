"""A fake of the Mirelo service for the tests: an HTTP/1.1 server on
127.0.0.1 that records every request (method, raw target, headers, raw body)
and answers from a script, from a stateful workspace, or both. Standard
library only.

Scripted replies
----------------

    with FakeService() as service:
        service.on("GET", "me/", Reply.json({"capabilities": []}))
        ... run mirelo with --server service.origin ...
        service.requests  # list of Request

`on(method, target, *replies)` answers exactly that method and raw target
(relative to "/api/v1/terminal/" unless it starts with "/"); the last reply
repeats. A scripted route always wins over the workspace.

The workspace
-------------

    service = FakeService(workspace=Workspace.sample()).start()
    ws = service.workspace

A `Workspace` is a small service of its own behind the same server: users,
conversations, messages with cursors, reactions, attachments, assistants.
It is the data store; `WorkspaceRoutes` answers the API below from it.
Every method takes its lock, so a test may change it while the client runs.
Ids: users and messages are integers; conversation ids are whatever the seed
gives (integers from 1 when generated) and are matched as text in paths;
attachment ids are UUID texts (matched without regard to case). Times come
from a clock that starts at 2024-05-01T09:00:00Z and moves one minute per
record created.

Seeding and inspecting (all return copies of the stored records unless said):
    Workspace(me={"id": 42, "display_name": "Ada", "username": "ada"})
    Workspace.sample()                 Ada (42, the user), Bo (7), Cy (8); listed
                                       "Vault" (private), "Ops" (63 messages, so a
                                       first page has older ones; a 30-line
                                       message, one of Ada's, and an assistant
                                       message with the pending action "act-1"),
                                       "Design Group"; the assistant "helper"
    Workspace.from_seed(dict)          the seed format of --workspace, below
    add_user(id, display_name, username) -> user
    add_conversation(title, mode="smart", id=None, members=None, archived=False,
                     document_chat=False) -> conversation
    add_message(chat, sender, text, **fields) -> message   (someone writes)
    add_messages(chat, count, sender, text="Message {n}") -> [message]
    add_assistant_message(chat, text, actions=(), status="complete",
                          assistant_name="Mirelo", reply_to=None) -> message
    edit_message(chat, id, text) / delete_message(chat, id)   (bumps the cursor)
    react(chat, id, user, emoji, active=True)
    add_assistant(id, name, description="")
    add_attachment(chat, name, data) -> attachment record
    conversation(chat), conversations(include_archived=True), messages(chat),
    message(chat, id), ai_history(chat), attachment_data(id), snapshot()
    revoked_tokens (set), list_form ("results" or "array": how list replies
    are shaped), message_reply_form ("wrapped": {"message": record}, or
    "bare": the record), assistant_delay_polls (message polls before a
    shared question's answer completes; default 1)

What it answers (paths below "/api/v1/terminal/"; errors are {"detail": text}):
    auth/device/ POST, auth/token/ POST      device sign-in, approved at once
    auth/token/ DELETE                       revokes the bearer token: later
                                             calls with it get 401
    me/ GET                                  the user and "capabilities"
    chats/ GET                               conversations not archived
    chats/ POST {title, mode}                a new conversation (201)
    chats/{c}/ PATCH {title}                 the renamed conversation
    chats/{c}/archive/ POST {archived}       {"conversation": record}
    chats/{c}/members/ POST {username}       {"conversation": record}; 404 for
                                             an unknown user
    chats/{c}/messages/ GET                  a message page:
        latest=1&limit=N     the newest N; has_older; next_after_id = the
                             newest id; the three *_next_after cursors
        after_id, limit, message_after, assistant_after, reaction_after
                             results = messages after after_id (ascending, at
                             most limit); message_updates / assistant_updates /
                             reaction_updates = changes to messages up to
                             after_id since the cursors; next_after_id = the
                             last id returned (after_id when none)
        before_id, limit     the limit messages before before_id; has_older;
                             and, on purpose, a next_after_id that must not be
                             taken as the poll cursor
        Cursors are RFC 3339 times with an offset ("…+00:00", so a client
        must form-encode the "+" and ":"); an empty cursor means "from the
        start"; an unreadable one gets 400.
    chats/{c}/messages/ POST {text, client_message_id, attachment_ids,
        reply_to_id}          stores the message once per client_message_id
                              (201; the same id again gives the stored one, 200)
    chats/{c}/messages/{m}/ PATCH {text, version, request_id}, DELETE {version}
                              own messages only (403), version must equal the
                              stored edit_version (409)
    chats/{c}/messages/{m}/reactions/ PUT {emoji, active}   user_ids as numbers
    chats/{c}/messages/{m}/forward/ POST {target_chat_id, client_message_id,
        source_version, source_text}   once per client_message_id and target
    chats/{c}/ai-history/ GET           the user's private answers there
    chats/{c}/ai-requests/ POST {prompt, client_request_id, attachment_ids,
        assistant_id}         a private answer at once: {"answer": record}
    chats/{c}/assistant-messages/ POST (same body)   the question as a message
                              and an assistant answer that completes after
                              assistant_delay_polls polls (assistant_updates)
    assistants/ GET
    assistant-actions/{a}/confirm/ POST, .../cancel/ POST   a pending action
                              of an assistant message (409 when not pending)
    messages/search/ POST {query, limit}   results with id, name (the
                              conversation's title), text, excerpt, chat_id
    chats/{c}/attachments/ POST multipart, one part "file"   the attachment
                              record {id, name, size} (201); the part's headers
                              are kept for the tests (attachment_part_headers)
    chats/{c}/attachments/{id}/ GET     the file's bytes
Every call but sign-in needs "Authorization: Bearer …" (any token that was
not revoked); a JSON body needs content-type application/json (415).

Failures a test switches at run time (they apply before routes and workspace):
    fail(mode, count=None, status=500, detail=None, after=False, method=None,
         path=None)
        mode "close": the connection is closed without a reply (the client
                      sees the service as unreachable);
        mode "status": an HTTP error `status` with {"detail": detail} (an empty
                      body when detail is None), e.g. status=401;
        count: the next `count` matching requests fail (None: until recover);
        after: the request is carried out first (a message is stored), then
                      the failure is given instead of the reply;
        method / path: only requests of that method / whose path below the
                      API base matches that regular expression (re.search).
    fail_next(n, mode="close", **same)
    go_down(mode="refuse")  "refuse": the listening socket and every open
                            connection are closed, so connections are refused;
                            "close": as fail("close") until come_back()
    come_back()             listening again on the same port
    recover()               every failure cleared and listening again
A request that failed this way is still recorded, with `failure` set to the
mode ("close" or the status as text).

Helpers: requests (list of Request, each with method, target, path (below
the API base, query dropped), query (dict), headers, body, json(), failure),
requests_to(method, path_regex). The tests wait for a request with their own
deadline (tests/e2e/chat_session.py).

As a process (for the C++ tests, and for anything that drives it from outside)
------------------------------------------------------------------------------

    python3 fake_service.py [--script script.json] [--workspace seed.json|sample]
        [--records records.jsonl] --port-file port [--control-port-file cport]

script.json is {"routes": [{"method": ..., "target": ..., "replies": [reply, ...]}],
"default": reply}; a reply is {"status": 200, "json": value} or with "body"
(text), "body_size" (a JSON string of exactly that many bytes), "headers",
"cut_off" (announce more bytes than are sent, then close) and "stall" (send
the head and part of the body, then hold the connection open). Each line of
records.jsonl is one request: {"method", "target", "headers": [[name, value]],
"body"} with the body in latin-1 so that its bytes survive (and "failure" for
a request that an injected failure answered).

seed.json: {"me": user, "users": [user], "assistants": [{id, name}],
"conversations": [{"id", "title", "mode", "members": [user ids], "archived",
"messages": [{"sender": user id, "text", ...}], "filler": n}]}; "sample" is
Workspace.sample().

The control port (plain HTTP on 127.0.0.1, JSON bodies, outside every
failure): GET /requests (the records), GET /workspace (snapshot), POST /fail
(fail's keyword arguments), POST /recover, POST /down {"mode"}, POST /up,
POST /workspace/<method> (keyword arguments of add_user, add_conversation,
add_message, add_messages, add_assistant_message, edit_message,
delete_message, react, add_assistant, add_attachment (data as text)).
The process ends when its standard input is closed.
"""

import argparse
import copy
import json
import os
import re
import socket
import sys
import threading
import uuid
from datetime import datetime, timedelta, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit

API = "/api/v1/terminal/"


class Request:
    def __init__(self, method, target, headers, body):
        self.method = method
        self.target = target
        self.headers = headers  # list of (name, value) as received
        self.body = body  # bytes
        self.failure = None  # the injected failure that answered it, if any
        split = urlsplit(target)
        self.path = split.path[len(API):] if split.path.startswith(API) else split.path
        self.query = {k: v[-1] for k, v in parse_qs(split.query, keep_blank_values=True).items()}

    def header(self, name):
        """The value of the first header of that name (case-insensitive), or None."""
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def header_names(self):
        return [key.lower() for key, _ in self.headers]

    def json(self):
        return json.loads(self.body)

    def as_record(self):
        record = {"method": self.method, "target": self.target,
                  "headers": [[k, v] for k, v in self.headers], "body": self.body.decode("latin-1")}
        if self.failure is not None:
            record["failure"] = self.failure
        return record

    def __repr__(self):
        return f"Request({self.method} {self.target})"


class Reply:
    def __init__(self, status=200, body=b"", headers=None, cut_off=False, stall=False, close=False):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode()
        self.headers = headers or {}
        self.cut_off = cut_off
        self.stall = stall
        self.close = close

    @staticmethod
    def json(value, status=200, **kwargs):
        return Reply(status, json.dumps(value, separators=(",", ":")).encode(),
                     {"Content-Type": "application/json"}, **kwargs)

    @staticmethod
    def sized_json(size, status=200):
        """A JSON string value whose text is exactly `size` bytes."""
        return Reply(status, b'"' + b"a" * (size - 2) + b'"', {"Content-Type": "application/json"})

    @staticmethod
    def from_spec(spec):
        status = spec.get("status", 200)
        headers = spec.get("headers", {})
        if "json" in spec:
            body = json.dumps(spec["json"], separators=(",", ":")).encode()
        elif "body_size" in spec:
            body = b'"' + b"a" * (spec["body_size"] - 2) + b'"'
        else:
            body = spec.get("body", "").encode("latin-1")
        return Reply(status, body, headers, cut_off=spec.get("cut_off", False),
                     stall=spec.get("stall", False))


class Failure:
    """An injected failure; see the module's text."""

    def __init__(self, mode="close", count=None, status=500, detail=None, after=False, method=None, path=None):
        if mode not in ("close", "status"):
            raise ValueError(f"unknown failure mode {mode!r}")
        self.mode = mode
        self.count = count
        self.status = status
        self.detail = detail
        self.after = after
        self.method = method
        self.path = re.compile(path) if path else None

    def matches(self, request):
        if self.method and request.method != self.method:
            return False
        return not self.path or bool(self.path.search(request.path))

    def label(self):
        return "close" if self.mode == "close" else str(self.status)

    def reply(self):
        if self.mode == "close":
            return None
        if self.detail is None:
            return Reply(self.status, b"", {"Content-Type": "application/json"})
        return Reply.json({"detail": self.detail}, status=self.status)


# ---------------------------------------------------------------------------
# The workspace


class HttpError(Exception):
    def __init__(self, status, detail):
        super().__init__(detail)
        self.status = status
        self.detail = detail


CLOCK_START = datetime(2024, 5, 1, 9, 0, tzinfo=timezone.utc)
CURSOR_BASE = datetime(2024, 5, 1, tzinfo=timezone.utc)
UPLOAD_LIMIT = 26214400


def _stamp(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%SZ")


def _cursor(seq):
    return (CURSOR_BASE + timedelta(microseconds=seq)).isoformat()


def _cursor_seq(text):
    if text == "":
        return 0
    try:
        delta = datetime.fromisoformat(text) - CURSOR_BASE
    except (ValueError, TypeError):
        raise HttpError(400, "Invalid cursor.")
    return (delta.days * 86400 + delta.seconds) * 1000000 + delta.microseconds


def _int_param(query, name, default=None, low=None, high=None):
    text = query.get(name)
    if text is None or text == "":
        if default is None:
            raise HttpError(400, f"{name} is required.")
        return default
    try:
        value = int(text)
    except ValueError:
        raise HttpError(400, f"{name} must be an integer.")
    if low is not None:
        value = max(value, low)
    if high is not None:
        value = min(value, high)
    return value


def _parse_multipart(content_type, body):
    """The parts of a multipart/form-data body as (headers dict lower-cased,
    name, filename, bytes), byte-exact."""
    match = re.search(r'boundary="?([^";]+)"?', content_type or "")
    if not match or not content_type.lower().startswith("multipart/form-data"):
        raise HttpError(415, "Unsupported media type.")
    delimiter = b"--" + match.group(1).encode("latin-1")
    parts = []
    chunks = body.split(delimiter)
    for chunk in chunks[1:]:
        if chunk.startswith(b"--"):
            break
        if not chunk.startswith(b"\r\n") or not chunk.endswith(b"\r\n"):
            raise HttpError(400, "Malformed multipart body.")
        chunk = chunk[2:-2]
        head, sep, content = chunk.partition(b"\r\n\r\n")
        if not sep:
            raise HttpError(400, "Malformed multipart body.")
        headers = {}
        for line in head.split(b"\r\n"):
            name, _, value = line.decode("utf-8", "replace").partition(":")
            headers[name.strip().lower()] = value.strip()
        disposition = headers.get("content-disposition", "")
        name = re.search(r'\bname="([^"]*)"', disposition)
        filename = re.search(r'\bfilename="([^"]*)"', disposition)
        parts.append((headers, name.group(1) if name else None, filename.group(1) if filename else None, content))
    return parts


class Workspace:
    """The data store of the fake service: users, conversations, messages with
    the sequence numbers behind the update cursors, reactions, attachments,
    assistants and the private answers, with the operations that change
    them. `WorkspaceRoutes` answers the API from it."""

    def __init__(self, me=None):
        self.lock = threading.RLock()
        self.users = {}
        self.me = self.add_user(**(me or {"id": 42, "display_name": "Ada", "username": "ada"}))
        self.chat_records = []
        self.message_lists = {}  # conversation key -> list of message records, ascending id
        self.meta = {}  # message id -> {"chat", "message_seq", "assistant_seq", "reaction_seq"}
        self.sent = {}  # (conversation key, client_message_id) -> message id
        self.edits = {}  # request_id -> message id
        self.asks = {}  # client_request_id -> reply
        self.answers = {}  # conversation key -> answers
        self.attachment_entries = {}  # lower-case id -> {"record", "data", "chat", "part_headers"}
        self.assistant_records = []
        self.pending_answers = {}  # message id -> [polls left, the answer's text]
        self.tokens = {}  # token -> user id (tokens issued by the device sign-in)
        self.revoked_tokens = set()
        # How the routes answer; a test switches them.
        self.list_form = "results"
        self.message_reply_form = "wrapped"
        self.assistant_delay_polls = 1
        self.seq = 0
        self._next_message_id = 100
        self._next_chat_id = 1
        self.next_answer_id = 1
        self._minutes = 0

    # -- seeding -----------------------------------------------------------

    @staticmethod
    def sample():
        ws = Workspace()
        bo = ws.add_user(7, "Bo", "bo")
        cy = ws.add_user(8, "Cy", "cy")
        ws.add_assistant("helper", "Helper", "Answers questions about the workspace")
        # Listed newest first: "Vault", "Ops", "Design Group"; Ops is the
        # first Smart conversation, so a client selects it at start.
        design = ws.add_conversation("Design Group", members=[42, 7])
        ws.add_message(design["id"], bo["id"], "New mock-ups are up.")
        ops = ws.add_conversation("Ops", members=[42, 7, 8])
        ws.add_messages(ops["id"], 60, bo["id"], "Ops note {n}")
        ws.add_message(ops["id"], cy["id"], "\n".join(f"Runbook line {n}" for n in range(1, 31)))
        ws.add_message(ops["id"], 42, "I will look at the deploy.")
        ws.add_assistant_message(ops["id"], "I can open a ticket for the failed deploy.",
                                 actions=[{"id": "act-1", "name": "create_ticket", "summary": "Open a ticket",
                                           "description": "Creates a ticket for the failed deploy",
                                           "tool": "tickets", "status": "pending"}])
        ws.add_conversation("Vault", mode="private", members=[42, 8])
        return ws

    @staticmethod
    def from_seed(seed):
        ws = Workspace(me=seed.get("me"))
        for user in seed.get("users", []):
            ws.add_user(**user)
        for assistant in seed.get("assistants", []):
            ws.add_assistant(**assistant)
        for spec in seed.get("conversations", []):
            spec = dict(spec)
            messages = spec.pop("messages", [])
            filler = spec.pop("filler", 0)
            record = ws.add_conversation(**spec)
            if filler:
                ws.add_messages(record["id"], filler, ws.me["id"])
            for message in messages:
                message = dict(message)
                ws.add_message(record["id"], message.pop("sender", ws.me["id"]), message.pop("text", ""), **message)
        return ws

    def add_user(self, id, display_name, username):
        with self.lock:
            user = {"id": id, "display_name": display_name, "username": username}
            self.users[id] = user
            return dict(user)

    def add_assistant(self, id, name, description=""):
        with self.lock:
            record = {"id": id, "name": name, "description": description}
            self.assistant_records.append(record)
            return dict(record)

    def add_conversation(self, title, mode="smart", id=None, members=None, archived=False, document_chat=False):
        with self.lock:
            if id is None:
                while str(self._next_chat_id) in self.message_lists:
                    self._next_chat_id += 1
                id = self._next_chat_id
                self._next_chat_id += 1
            member_ids = members if members is not None else [self.me["id"]]
            record = {"id": id, "title": title, "mode": mode,
                      "archived_at": _stamp(self.tick()) if archived else None,
                      "document_chat": document_chat,
                      "members": [self.member_record(uid) for uid in member_ids]}
            self.chat_records.insert(0, record)
            self.message_lists[str(id)] = []
            return copy.deepcopy(record)

    def add_message(self, chat, sender, text, **fields):
        with self.lock:
            return copy.deepcopy(self.store_message(self.chat_record(chat), self.sender_record(sender), text, **fields))

    def add_messages(self, chat, count, sender, text="Message {n}"):
        return [self.add_message(chat, sender, text.format(n=n)) for n in range(1, count + 1)]

    def add_assistant_message(self, chat, text, actions=(), status="complete", assistant_name="Mirelo",
                              reply_to=None):
        with self.lock:
            return copy.deepcopy(self.store_message(
                self.chat_record(chat), self.assistant_sender(assistant_name), text, kind="assistant",
                assistant_name=assistant_name, assistant_status=status,
                assistant_phase="done" if status == "complete" else "thinking",
                actions=[dict(a) for a in actions],
                reply_to={"id": reply_to} if reply_to is not None else None))

    def edit_message(self, chat, id, text):
        with self.lock:
            record = self.message_record(self.chat_record(chat), id)
            record["text"] = text
            record["edit_version"] += 1
            self.touch(record)
            return copy.deepcopy(record)

    def delete_message(self, chat, id):
        with self.lock:
            record = self.message_record(self.chat_record(chat), id)
            self.mark_deleted(record)
            return copy.deepcopy(record)

    def react(self, chat, id, user, emoji, active=True):
        with self.lock:
            record = self.message_record(self.chat_record(chat), id)
            self.set_reaction(record, user, emoji, active)
            return copy.deepcopy(record)

    def add_attachment(self, chat, name, data):
        with self.lock:
            key = str(self.chat_record(chat)["id"])
            if isinstance(data, str):
                data = data.encode()
            return copy.deepcopy(self.store_attachment(key, name, data, {}))

    # -- inspection --------------------------------------------------------

    def conversation(self, chat):
        with self.lock:
            return copy.deepcopy(self.chat_record(chat))

    def conversations(self, include_archived=True):
        with self.lock:
            return copy.deepcopy([c for c in self.chat_records if include_archived or not c["archived_at"]])

    def messages(self, chat):
        with self.lock:
            return copy.deepcopy(self.message_lists[str(self.chat_record(chat)["id"])])

    def message(self, chat, id):
        with self.lock:
            return copy.deepcopy(self.message_record(self.chat_record(chat), id))

    def ai_history(self, chat):
        with self.lock:
            return copy.deepcopy(self.answers.get(str(chat), []))

    def attachment_data(self, id):
        with self.lock:
            return self.attachment_entries[str(id).lower()]["data"]

    def attachment_part_headers(self, id):
        with self.lock:
            return dict(self.attachment_entries[str(id).lower()]["part_headers"])

    def snapshot(self):
        with self.lock:
            return copy.deepcopy({
                "me": self.me, "users": list(self.users.values()), "conversations": self.chat_records,
                "messages": self.message_lists, "ai_history": self.answers, "assistants": self.assistant_records,
                "attachments": [a["record"] for a in self.attachment_entries.values()],
                "revoked_tokens": sorted(self.revoked_tokens)})

    # -- the live records and their changes (the routes hold the lock) ------

    def tick(self):
        moment = CLOCK_START + timedelta(minutes=self._minutes)
        self._minutes += 1
        return moment

    def bump(self):
        self.seq += 1
        return self.seq

    def member_record(self, uid):
        user = self.users.get(uid, {"id": uid, "display_name": str(uid), "username": str(uid)})
        return {"id": uid, "user_id": uid, "user": dict(user)}

    def sender_record(self, uid):
        if uid not in self.users:
            raise KeyError(f"no user {uid!r}")
        return dict(self.users[uid])

    @staticmethod
    def assistant_sender(name):
        return {"id": 0, "display_name": name, "username": "assistant"}

    def chat_record(self, chat):
        for record in self.chat_records:
            if str(record["id"]) == str(chat):
                return record
        raise HttpError(404, "Not found.")

    def message_record(self, chat_record, id):
        try:
            number = int(id)
        except (TypeError, ValueError):
            raise HttpError(404, "Not found.")
        for record in self.message_lists[str(chat_record["id"])]:
            if record["id"] == number:
                return record
        raise HttpError(404, "Not found.")

    def store_message(self, chat_record, sender, text, **fields):
        record = {"id": self._next_message_id, "chat_id": chat_record["id"], "kind": "user", "sender": sender,
                  "text": text, "created_at": _stamp(self.tick()), "deleted_at": None, "edit_version": 0,
                  "reply_to": None, "attachments": [], "reactions": []}
        record.update(copy.deepcopy(fields))
        if "id" in fields:
            self._next_message_id = max(self._next_message_id, record["id"])
        self._next_message_id += 1
        self.message_lists[str(chat_record["id"])].append(record)
        self.message_lists[str(chat_record["id"])].sort(key=lambda r: r["id"])
        self.meta[record["id"]] = {"chat": str(chat_record["id"]), "message_seq": 0, "assistant_seq": 0,
                                   "reaction_seq": 0}
        return record

    def touch(self, record):
        """Marks a change of the record's text or actions for the update cursors."""
        field = "assistant_seq" if record.get("kind") == "assistant" else "message_seq"
        self.meta[record["id"]][field] = self.bump()

    def mark_deleted(self, record):
        record["deleted_at"] = _stamp(self.tick())
        record["text"] = ""
        record["attachments"] = []
        self.touch(record)

    def set_reaction(self, record, user_id, emoji, active):
        reactions = record.setdefault("reactions", [])
        entry = next((r for r in reactions if r["emoji"] == emoji), None)
        changed = False
        if active:
            if entry is None:
                entry = {"emoji": emoji, "count": 0, "user_ids": []}
                reactions.append(entry)
            if user_id not in entry["user_ids"]:
                entry["user_ids"].append(user_id)
                entry["count"] += 1
                changed = True
        elif entry is not None and user_id in entry["user_ids"]:
            entry["user_ids"].remove(user_id)
            entry["count"] -= 1
            if entry["count"] == 0:
                reactions.remove(entry)
            changed = True
        if changed:
            self.meta[record["id"]]["reaction_seq"] = self.bump()

    def store_attachment(self, key, name, data, part_headers):
        record = {"id": str(uuid.uuid4()), "name": name, "size": len(data)}
        self.attachment_entries[record["id"]] = {"record": record, "data": data, "chat": key,
                                                 "part_headers": part_headers}
        return record

    def advance_pending_answers(self, key):
        for message_id in list(self.pending_answers):
            if self.meta[message_id]["chat"] != key:
                continue
            pending = self.pending_answers[message_id]
            pending[0] -= 1
            if pending[0] > 0:
                continue
            del self.pending_answers[message_id]
            record = self.message_record(self.chat_record(key), message_id)
            record.update(text=pending[1], assistant_status="complete", assistant_phase="done")
            self.touch(record)


class WorkspaceRoutes:
    """The service's API over a `Workspace`: the route table, sign-in and the
    bearer check, the request bodies and the shape of the replies. Each
    request is answered under the workspace's lock."""

    def __init__(self, workspace):
        self.ws = workspace

    def _list(self, items):
        items = copy.deepcopy(items)
        return items if self.ws.list_form == "array" else {"results": items}

    def _message_reply(self, record, status=200):
        record = copy.deepcopy(record)
        return Reply.json(record if self.ws.message_reply_form == "bare" else {"message": record}, status=status)

    def handle(self, request):
        """The reply to one request of the API."""
        try:
            with self.ws.lock:
                return self._route(request)
        except HttpError as error:
            return Reply.json({"detail": error.detail}, status=error.status)

    ROUTES = [
        ("POST", "auth/device", "_device"),
        ("POST", "auth/token", "_token"),
        ("DELETE", "auth/token", "_revoke"),
        ("GET", "me", "_me"),
        ("GET", "chats", "_chats"),
        ("POST", "chats", "_create_chat"),
        ("PATCH", "chats/*", "_rename_chat"),
        ("POST", "chats/*/archive", "_archive_chat"),
        ("POST", "chats/*/members", "_invite"),
        ("GET", "chats/*/messages", "_page"),
        ("POST", "chats/*/messages", "_send"),
        ("PATCH", "chats/*/messages/*", "_edit"),
        ("DELETE", "chats/*/messages/*", "_delete_request"),
        ("PUT", "chats/*/messages/*/reactions", "_reaction"),
        ("POST", "chats/*/messages/*/forward", "_forward"),
        ("GET", "chats/*/ai-history", "_history"),
        ("POST", "chats/*/ai-requests", "_ask_private"),
        ("POST", "chats/*/assistant-messages", "_ask_shared"),
        ("POST", "chats/*/attachments", "_upload"),
        ("GET", "chats/*/attachments/*", "_download"),
        ("GET", "assistants", "_assistants_list"),
        ("POST", "assistant-actions/*/confirm", "_confirm"),
        ("POST", "assistant-actions/*/cancel", "_cancel"),
        ("POST", "messages/search", "_search"),
    ]

    def _route(self, request):
        path = urlsplit(request.target).path
        if not path.startswith(API) or not path.endswith("/"):
            raise HttpError(404, "Not found.")
        segments = [unquote(s) for s in path[len(API):-1].split("/")]
        allowed = False
        for method, pattern, name in self.ROUTES:
            parts = pattern.split("/")
            if len(parts) != len(segments):
                continue
            if any(p != "*" and p != s for p, s in zip(parts, segments)):
                continue
            if method != request.method:
                allowed = True
                continue
            if not name.startswith(("_device", "_token")):
                self._authenticate(request)
            args = [s for p, s in zip(parts, segments) if p == "*"]
            return getattr(self, name)(request, *args)
        if allowed:
            raise HttpError(405, f'Method "{request.method}" not allowed.')
        raise HttpError(404, "Not found.")

    def _authenticate(self, request):
        value = request.header("Authorization") or ""
        if not value.startswith("Bearer ") or not value[7:]:
            raise HttpError(401, "Authentication credentials were not provided.")
        token = value[7:]
        if token in self.ws.revoked_tokens:
            raise HttpError(401, "Invalid token.")
        request.user = self.ws.users.get(self.ws.tokens.get(token), self.ws.me)
        request.token = token

    @staticmethod
    def _body(request):
        if not request.body:
            return {}
        content_type = (request.header("Content-Type") or "").split(";")[0].strip().lower()
        if content_type != "application/json":
            raise HttpError(415, f'Unsupported media type "{content_type}" in request.')
        try:
            value = json.loads(request.body)
        except ValueError:
            raise HttpError(400, "JSON parse error.")
        if not isinstance(value, dict):
            raise HttpError(400, "Expected an object.")
        return value

    @staticmethod
    def _text(body, name, required=True, blank=False):
        value = body.get(name)
        if value is None and not required:
            return None
        if not isinstance(value, str):
            raise HttpError(400, f"{name}: this field is required.")
        if not blank and not value.strip():
            raise HttpError(400, f"{name}: this field may not be blank.")
        return value

    def _open_chat(self, chat):
        record = self.ws.chat_record(chat)
        if record["mode"] == "private":
            raise HttpError(403, "This conversation is encrypted. Open it in the app.")
        return record

    # sign-in and account

    def _device(self, request):
        self._body(request)
        host = request.header("Host") or "127.0.0.1"
        code = f"dev-{uuid.uuid4().hex[:8]}"
        return Reply.json({"device_code": code, "user_code": "ABCD-EFGH",
                           "verification_uri_complete": f"http://{host}/device?code=ABCD-EFGH",
                           "expires_in": 600, "interval": 3})

    def _token(self, request):
        self._text(self._body(request), "device_code")
        token = f"tok-{uuid.uuid4().hex[:12]}"
        self.ws.tokens[token] = self.ws.me["id"]
        return Reply.json({"access_token": token, "user": dict(self.ws.me)})

    def _revoke(self, request):
        self.ws.revoked_tokens.add(request.token)
        return Reply.json({})

    def _me(self, request):
        return Reply.json(dict(request.user, capabilities=["chat", "assistants", "attachments"]))

    # conversations

    def _chats(self, request):
        return Reply.json(self._list([c for c in self.ws.chat_records if not c["archived_at"]]))

    def _create_chat(self, request):
        body = self._body(request)
        title = self._text(body, "title")
        mode = body.get("mode", "smart")
        if mode != "smart":
            raise HttpError(400, "Only Smart conversations can be created here.")
        record = self.ws.add_conversation(title, members=[request.user["id"]])
        return Reply.json(record, status=201)

    def _rename_chat(self, request, chat):
        record = self._open_chat(chat)
        record["title"] = self._text(self._body(request), "title")
        return Reply.json(copy.deepcopy(record))

    def _archive_chat(self, request, chat):
        body = self._body(request)
        record = self.ws.chat_record(chat)
        if body.get("archived") is not True:
            raise HttpError(400, "archived must be true.")
        if not record["archived_at"]:
            record["archived_at"] = _stamp(self.ws.tick())
        return Reply.json({"conversation": copy.deepcopy(record)})

    def _invite(self, request, chat):
        username = self._text(self._body(request), "username")
        record = self._open_chat(chat)
        user = next((u for u in self.ws.users.values() if u["username"] == username), None)
        if user is None:
            raise HttpError(404, f"No user named {username}.")
        if all(m["user_id"] != user["id"] for m in record["members"]):
            record["members"].append(self.ws.member_record(user["id"]))
        return Reply.json({"conversation": copy.deepcopy(record)})

    # message pages

    def _page(self, request, chat):
        record = self._open_chat(chat)
        key = str(record["id"])
        query = request.query
        messages = self.ws.message_lists[key]
        if "before_id" in query:
            before = _int_param(query, "before_id")
            limit = _int_param(query, "limit", 50, 1, 100)
            older = [m for m in messages if m["id"] < before]
            page = older[-limit:]
            reply = {"results": page, "has_older": len(older) > len(page),
                     # Not a poll cursor: a client must take cursors from polls only.
                     "next_after_id": page[-1]["id"] if page else before}
            return Reply.json(copy.deepcopy(reply))

        self.ws.advance_pending_answers(key)
        if "after_id" not in query:
            limit = _int_param(query, "limit", 50, 1, 100)
            page = messages[-limit:]
            reply = {"results": page, "message_updates": [], "assistant_updates": [], "reaction_updates": [],
                     "has_older": len(messages) > len(page),
                     "next_after_id": messages[-1]["id"] if messages else 0}
        else:
            after = _int_param(query, "after_id")
            limit = _int_param(query, "limit", 100, 1, 100)
            message_after = _cursor_seq(query.get("message_after", ""))
            assistant_after = _cursor_seq(query.get("assistant_after", ""))
            reaction_after = _cursor_seq(query.get("reaction_after", ""))
            newer = [m for m in messages if m["id"] > after][:limit]
            known = [m for m in messages if m["id"] <= after]
            reply = {"results": newer,
                     "message_updates": [m for m in known if self.ws.meta[m["id"]]["message_seq"] > message_after],
                     "assistant_updates": [m for m in known
                                           if self.ws.meta[m["id"]]["assistant_seq"] > assistant_after],
                     "reaction_updates": [{"id": m["id"], "reactions": m["reactions"]} for m in known
                                          if self.ws.meta[m["id"]]["reaction_seq"] > reaction_after],
                     "next_after_id": newer[-1]["id"] if newer else after}
        cursor = _cursor(self.ws.seq)
        reply.update(message_next_after=cursor, assistant_next_after=cursor, reaction_next_after=cursor)
        return Reply.json(copy.deepcopy(reply))

    # messages

    def _attachments_for(self, key, ids):
        if not isinstance(ids, list) or not all(isinstance(i, str) for i in ids):
            raise HttpError(400, "attachment_ids must be a list of ids.")
        found = []
        for attachment_id in ids:
            entry = self.ws.attachment_entries.get(attachment_id.lower())
            if entry is None or entry["chat"] != key:
                raise HttpError(400, f"Unknown attachment {attachment_id}.")
            found.append(dict(entry["record"]))
        return found

    def _send(self, request, chat):
        body = self._body(request)
        record = self._open_chat(chat)
        key = str(record["id"])
        text = self._text(body, "text", blank=True)
        client_id = self._text(body, "client_message_id")
        if (key, client_id) in self.ws.sent:
            return self._message_reply(self.ws.message_record(record, self.ws.sent[(key, client_id)]))
        attachments = self._attachments_for(key, body.get("attachment_ids", []))
        reply_to = body.get("reply_to_id")
        if reply_to is not None:
            if not isinstance(reply_to, int) or isinstance(reply_to, bool):
                raise HttpError(400, "reply_to_id must be an integer.")
            try:
                target = self.ws.message_record(record, reply_to)
            except HttpError:
                target = None
            if target is None or target["deleted_at"]:
                raise HttpError(400, "The message you replied to is not available.")
        if not text.strip() and not attachments:
            raise HttpError(400, "Write a message or attach a file.")
        stored = self.ws.store_message(record, dict(request.user), text, attachments=attachments,
                             reply_to={"id": reply_to} if reply_to is not None else None,
                             client_message_id=client_id)
        self.ws.sent[(key, client_id)] = stored["id"]
        return self._message_reply(stored, status=201)

    def _own_message(self, request, chat, message_id, body):
        record = self.ws.message_record(self._open_chat(chat), message_id)
        if record["deleted_at"]:
            raise HttpError(409, "This message was deleted.")
        if record["sender"].get("id") != request.user["id"]:
            raise HttpError(403, "You can only change your own messages.")
        if body.get("version") != record["edit_version"]:
            raise HttpError(409, "This message changed since you loaded it.")
        return record

    def _edit(self, request, chat, message_id):
        body = self._body(request)
        text = self._text(body, "text")
        request_id = self._text(body, "request_id")
        if request_id in self.ws.edits:
            return self._message_reply(self.ws.message_record(self.ws.chat_record(chat), self.ws.edits[request_id]))
        record = self._own_message(request, chat, message_id, body)
        record["text"] = text
        record["edit_version"] += 1
        self.ws.touch(record)
        self.ws.edits[request_id] = record["id"]
        return self._message_reply(record)

    def _delete_request(self, request, chat, message_id):
        record = self._own_message(request, chat, message_id, self._body(request))
        self.ws.mark_deleted(record)
        return self._message_reply(record)

    def _reaction(self, request, chat, message_id):
        body = self._body(request)
        emoji = self._text(body, "emoji")
        active = body.get("active")
        if not isinstance(active, bool):
            raise HttpError(400, "active must be true or false.")
        record = self.ws.message_record(self._open_chat(chat), message_id)
        if record["deleted_at"]:
            raise HttpError(409, "This message was deleted.")
        self.ws.set_reaction(record, request.user["id"], emoji, active)
        return self._message_reply(record)

    def _forward(self, request, chat, message_id):
        body = self._body(request)
        source = self.ws.message_record(self._open_chat(chat), message_id)
        target_id = self._text(body, "target_chat_id")
        client_id = self._text(body, "client_message_id")
        target = self._open_chat(target_id)
        key = str(target["id"])
        if (key, client_id) in self.ws.sent:
            return self._message_reply(self.ws.message_record(target, self.ws.sent[(key, client_id)]))
        if target["archived_at"]:
            raise HttpError(400, "That conversation is archived.")
        if source["deleted_at"]:
            raise HttpError(409, "This message was deleted.")
        if body.get("source_version") != source["edit_version"]:
            raise HttpError(409, "This message changed since you loaded it.")
        text = body.get("source_text")
        if not isinstance(text, str) or not text.strip():
            raise HttpError(400, "There is no text to forward.")
        stored = self.ws.store_message(target, dict(request.user), text, client_message_id=client_id,
                             forwarded_from={"chat_id": source["chat_id"], "message_id": source["id"]})
        self.ws.sent[(key, client_id)] = stored["id"]
        return self._message_reply(stored, status=201)

    # assistants

    def _history(self, request, chat):
        record = self._open_chat(chat)
        return Reply.json(self._list(self.ws.answers.get(str(record["id"]), [])))

    def _ask_body(self, request):
        body = self._body(request)
        prompt = self._text(body, "prompt")
        client_id = self._text(body, "client_request_id")
        assistant_id = body.get("assistant_id")
        name = "Mirelo"
        if assistant_id is not None:
            assistant = next((a for a in self.ws.assistant_records if str(a["id"]) == str(assistant_id)), None)
            if assistant is None:
                raise HttpError(400, f"Unknown assistant {assistant_id}.")
            name = assistant["name"]
        return body, prompt, client_id, name

    def _ask_private(self, request, chat):
        body, prompt, client_id, name = self._ask_body(request)
        key = str(self._open_chat(chat)["id"])
        if client_id in self.ws.asks:
            return Reply.json(copy.deepcopy(self.ws.asks[client_id]))
        self._attachments_for(key, body.get("attachment_ids", []))
        answer = {"id": self.ws.next_answer_id, "shared": False, "prompt": prompt,
                  "answer": f"Here is what I found about: {prompt}", "created_at": _stamp(self.ws.tick()),
                  "assistant_name": name}
        self.ws.next_answer_id += 1
        self.ws.answers.setdefault(key, []).append(answer)
        self.ws.asks[client_id] = {"answer": answer}
        return Reply.json({"answer": copy.deepcopy(answer)}, status=201)

    def _ask_shared(self, request, chat):
        body, prompt, client_id, name = self._ask_body(request)
        record = self._open_chat(chat)
        key = str(record["id"])
        if client_id in self.ws.asks:
            return self._message_reply(self.ws.message_record(record, self.ws.asks[client_id]))
        attachments = self._attachments_for(key, body.get("attachment_ids", []))
        question = self.ws.store_message(record, dict(request.user), prompt, attachments=attachments,
                               client_request_id=client_id)
        answer = self.ws.store_message(record, self.ws.assistant_sender(name), "", kind="assistant", assistant_name=name,
                             assistant_status="pending", assistant_phase="thinking", actions=[],
                             reply_to={"id": question["id"]})
        # Seen pending by the next poll, completed by the one after the delay.
        self.ws.pending_answers[answer["id"]] = [max(self.ws.assistant_delay_polls, 1) + 1,
                                               f"Here is what I found about: {prompt}"]
        self.ws.asks[client_id] = question["id"]
        return self._message_reply(question, status=201)

    def _assistants_list(self, request):
        return Reply.json(self._list(self.ws.assistant_records))

    def _action(self, action_id, status):
        for key, messages in self.ws.message_lists.items():
            for record in messages:
                for action in record.get("actions") or []:
                    if str(action.get("id")) == action_id:
                        if action.get("status") != "pending":
                            raise HttpError(409, "This action is no longer pending.")
                        action["status"] = status
                        self.ws.touch(record)
                        return self._message_reply(record)
        raise HttpError(404, "Not found.")

    def _confirm(self, request, action_id):
        self._body(request)
        return self._action(action_id, "confirmed")

    def _cancel(self, request, action_id):
        self._body(request)
        return self._action(action_id, "cancelled")

    def _search(self, request):
        body = self._body(request)
        query = self._text(body, "query").lower()
        limit = body.get("limit", 20)
        if not isinstance(limit, int) or isinstance(limit, bool) or limit < 1:
            raise HttpError(400, "limit must be a positive integer.")
        found = []
        for chat in self.ws.chat_records:
            if chat["archived_at"] or chat["mode"] == "private":
                continue
            for record in self.ws.message_lists[str(chat["id"])]:
                if not record["deleted_at"] and query in record["text"].lower():
                    found.append({"id": record["id"], "name": chat["title"], "text": record["text"],
                                  "excerpt": record["text"][:80], "chat_id": chat["id"],
                                  "sender": record["sender"], "created_at": record["created_at"]})
        found.sort(key=lambda r: r["id"], reverse=True)
        return Reply.json(self._list(found[:limit]))

    # attachments

    def _upload(self, request, chat):
        key = str(self._open_chat(chat)["id"])
        if len(request.body) > UPLOAD_LIMIT + 65536:
            raise HttpError(413, "File too large.")
        parts = _parse_multipart(request.header("Content-Type"), request.body)
        part = next((p for p in parts if p[1] == "file"), None)
        if part is None or part[2] is None:
            raise HttpError(400, "No file was submitted.")
        headers, _, filename, data = part
        if len(data) > UPLOAD_LIMIT:
            raise HttpError(413, "File too large.")
        return Reply.json(self.ws.store_attachment(key, filename, data, headers), status=201)

    def _download(self, request, chat, attachment_id):
        key = str(self._open_chat(chat)["id"])
        entry = self.ws.attachment_entries.get(attachment_id.lower())
        if entry is None or entry["chat"] != key:
            raise HttpError(404, "Not found.")
        return Reply(200, entry["data"], {"Content-Type": "application/octet-stream"})


# ---------------------------------------------------------------------------
# The server


class FakeService:
    def __init__(self, records_path=None, workspace=None):
        self.requests = []
        self.routes = {}  # (method, target) -> list of replies (the last one repeats)
        self.default = Reply.json({"detail": "Not found."}, status=404)
        self.workspace = workspace
        self.workspace_routes = WorkspaceRoutes(workspace) if workspace is not None else None
        self.failures = []
        self.lock = threading.Lock()
        self.records_path = records_path
        self.stop_event = threading.Event()
        self.connections = set()
        self.refusing = False
        self.stopped = False
        service = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def setup(self):
                super().setup()
                with service.lock:
                    service.connections.add(self.connection)

            def finish(self):
                with service.lock:
                    service.connections.discard(self.connection)
                try:
                    super().finish()
                except OSError:
                    pass

            def read_body(self):
                if (self.headers.get("Transfer-Encoding") or "").lower() == "chunked":
                    body = b""
                    while True:
                        size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                        if size == 0:
                            while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                                pass
                            return body
                        body += self.rfile.read(size)
                        self.rfile.readline()
                length = int(self.headers.get("Content-Length") or 0)
                return self.rfile.read(length) if length else b""

            def handle_one(self):
                try:
                    body = self.read_body()
                except (OSError, ValueError):
                    self.close_connection = True
                    return
                request = Request(self.command, self.path, list(self.headers.items()), body)
                reply = service._answer(request)
                if reply is None:
                    # An injected "close": no reply at all.
                    self.close_connection = True
                    return
                try:
                    service._send(self, reply)
                except OSError:
                    # The client hung up (as it does past a size limit).
                    self.close_connection = True

            do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_one

        self.handler = Handler
        self.server = self._listen(0)
        self.port = self.server.server_address[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.server.serve_forever, args=(0.05,), daemon=True)

    def _listen(self, port):
        server = ThreadingHTTPServer(("127.0.0.1", port), self.handler)
        server.daemon_threads = True
        return server

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.stop_event.set()
        with self.lock:
            self.stopped = True
            refusing = self.refusing
        if not refusing:
            self.server.shutdown()
            self.server.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # -- scripting ---------------------------------------------------------

    def on(self, method, target, *replies):
        """Scripts the replies to `method target` (target relative to the API
        base unless it starts with "/"); the last one repeats."""
        if not target.startswith("/"):
            target = API + target
        with self.lock:
            self.routes[(method, target)] = list(replies)

    def api_requests(self):
        with self.lock:
            return list(self.requests)

    def requests_to(self, method=None, path=None):
        """The recorded requests of that method whose path below the API base
        matches the regular expression `path`."""
        pattern = re.compile(path) if path else None
        return [r for r in self.api_requests()
                if (method is None or r.method == method) and (pattern is None or pattern.search(r.path))]

    # -- failures ----------------------------------------------------------

    def fail(self, mode="close", count=None, status=500, detail=None, after=False, method=None, path=None):
        failure = Failure(mode, count, status, detail, after, method, path)
        with self.lock:
            self.failures.append(failure)
        return failure

    def fail_next(self, n, mode="close", **kwargs):
        return self.fail(mode, count=n, **kwargs)

    def go_down(self, mode="refuse"):
        if mode == "close":
            self.fail("close")
            return
        if mode != "refuse":
            raise ValueError(f"unknown mode {mode!r}")
        with self.lock:
            if self.refusing or self.stopped:
                return
            self.refusing = True
            connections = list(self.connections)
        self.server.shutdown()
        self.server.server_close()
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def come_back(self):
        with self.lock:
            self.failures = [f for f in self.failures if not (f.mode == "close" and f.count is None)]
            if not self.refusing or self.stopped:
                return
        server = self._listen(self.port)
        with self.lock:
            self.server = server
            self.refusing = False
        self.thread = threading.Thread(target=server.serve_forever, args=(0.05,), daemon=True)
        self.thread.start()

    def recover(self):
        with self.lock:
            self.failures = []
        self.come_back()

    # -- answering ---------------------------------------------------------

    def _answer(self, request):
        with self.lock:
            self.requests.append(request)
            failure = next((f for f in self.failures if f.matches(request)), None)
            if failure is not None:
                if failure.count is not None:
                    failure.count -= 1
                    if failure.count <= 0:
                        self.failures.remove(failure)
                request.failure = failure.label()
            if self.records_path:
                with open(self.records_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(request.as_record()) + "\n")
            if failure is not None and not failure.after:
                return failure.reply()
            replies = self.routes.get((request.method, request.target))
            scripted = None
            if replies:
                scripted = replies.pop(0) if len(replies) > 1 else replies[0]
        reply = scripted
        if reply is None:
            reply = self.workspace_routes.handle(request) if self.workspace is not None else self.default
        return failure.reply() if failure is not None else reply

    def _send(self, handler, reply):
        handler.send_response_only(reply.status)
        headers = dict(reply.headers)
        announced = len(reply.body) + (10 if reply.cut_off or reply.stall else 0)
        headers.setdefault("Content-Length", str(announced))
        for key, value in headers.items():
            handler.send_header(key, value)
        if reply.cut_off or reply.close:
            handler.send_header("Connection", "close")
        handler.end_headers()
        handler.wfile.write(reply.body)
        handler.wfile.flush()
        if reply.stall:
            # Hold the connection open until the client gives up or the
            # service stops.
            self.stop_event.wait(120)
        if reply.cut_off or reply.stall or reply.close:
            handler.close_connection = True


def closed_port():
    """A port on 127.0.0.1 where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---------------------------------------------------------------------------
# The process


WORKSPACE_ACTIONS = {"add_user", "add_conversation", "add_message", "add_messages", "add_assistant_message",
                     "edit_message", "delete_message", "react", "add_assistant", "add_attachment"}


def control_server(service):
    """The control port of the process; see the module's text."""

    class Control(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def reply(self, value, status=200):
            body = json.dumps(value).encode()
            self.send_response_only(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path == "/requests":
                self.reply([r.as_record() for r in service.api_requests()])
            elif self.path == "/workspace" and service.workspace is not None:
                self.reply(service.workspace.snapshot())
            else:
                self.reply({"detail": "Not found."}, 404)

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            try:
                args = json.loads(self.rfile.read(length) or b"{}")
                if self.path == "/fail":
                    service.fail(**args)
                    self.reply({})
                elif self.path == "/recover":
                    service.recover()
                    self.reply({})
                elif self.path == "/down":
                    service.go_down(**args)
                    self.reply({})
                elif self.path == "/up":
                    service.come_back()
                    self.reply({})
                elif self.path.startswith("/workspace/") and service.workspace is not None:
                    action = self.path[len("/workspace/"):]
                    if action not in WORKSPACE_ACTIONS:
                        self.reply({"detail": f"No action {action}."}, 404)
                    else:
                        self.reply(getattr(service.workspace, action)(**args))
                else:
                    self.reply({"detail": "Not found."}, 404)
            except (TypeError, ValueError, KeyError, HttpError) as error:
                self.reply({"detail": str(error)}, 400)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Control)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, args=(0.05,), daemon=True).start()
    return server


def write_port(path, port):
    temp = path + ".tmp"
    with open(temp, "w") as f:
        f.write(str(port))
    os.replace(temp, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script")
    parser.add_argument("--workspace", help="a seed file, or 'sample'")
    parser.add_argument("--records")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--control-port-file")
    args = parser.parse_args()
    workspace = None
    if args.workspace == "sample":
        workspace = Workspace.sample()
    elif args.workspace:
        with open(args.workspace, encoding="utf-8") as f:
            workspace = Workspace.from_seed(json.load(f))
    service = FakeService(records_path=args.records, workspace=workspace)
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            script = json.load(f)
        for route in script.get("routes", []):
            service.on(route["method"], route["target"], *[Reply.from_spec(r) for r in route["replies"]])
        if "default" in script:
            service.default = Reply.from_spec(script["default"])
    service.start()
    control = None
    if args.control_port_file:
        control = control_server(service)
        write_port(args.control_port_file, control.server_address[1])
    write_port(args.port_file, service.port)
    # Ends when the test closes our standard input (or ends itself).
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    if control is not None:
        control.shutdown()
    service.stop()


if __name__ == "__main__":
    main()
