"""A fake of the Mirelo service for the tests: an HTTP/1.1 server on
127.0.0.1 that records every request (method, raw target, headers, raw body)
and answers from a script.

In a Python test:

    with FakeService() as service:
        service.on("GET", "/api/v1/terminal/me/", Reply.json({"capabilities": []}))
        ... run mirelo with --server service.origin ...
        service.requests  # list of Request

As a process (for the C++ tests):

    python3 fake_service.py --script script.json --records records.jsonl --port-file port

where script.json is {"routes": [{"method": ..., "target": ..., "replies": [reply, ...]}],
"default": reply}; a reply is {"status": 200, "json": value} or with "body"
(text), "body_size" (a JSON string of exactly that many bytes), "headers",
"cut_off" (announce more bytes than are sent, then close) and "stall" (send
the head and part of the body, then hold the connection open). Each line of
records.jsonl is one request: {"method", "target", "headers": [[name, value]],
"body"} with the body in latin-1 so that its bytes survive.
"""

import argparse
import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

API = "/api/v1/terminal/"


class Request:
    def __init__(self, method, target, headers, body):
        self.method = method
        self.target = target
        self.headers = headers  # list of (name, value) as received
        self.body = body  # bytes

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
        return {"method": self.method, "target": self.target,
                "headers": [[k, v] for k, v in self.headers], "body": self.body.decode("latin-1")}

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


class FakeService:
    def __init__(self, records_path=None):
        self.requests = []
        self.routes = {}  # (method, target) -> list of replies (the last one repeats)
        self.default = Reply.json({"detail": "Not found."}, status=404)
        self.lock = threading.Lock()
        self.records_path = records_path
        self.stop_event = threading.Event()
        service = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def handle_one(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                request = Request(self.command, self.path, list(self.headers.items()), body)
                reply = service._record_and_pick(request)
                try:
                    service._send(self, reply)
                except (BrokenPipeError, ConnectionResetError):
                    # The client hung up (as it does past a size limit).
                    self.close_connection = True

            do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_one

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.stop_event.set()
        self.server.shutdown()
        self.server.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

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

    def _record_and_pick(self, request):
        with self.lock:
            self.requests.append(request)
            if self.records_path:
                with open(self.records_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(request.as_record()) + "\n")
            replies = self.routes.get((request.method, request.target))
            if not replies:
                return self.default
            return replies.pop(0) if len(replies) > 1 else replies[0]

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--records", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    with open(args.script, encoding="utf-8") as f:
        script = json.load(f)
    service = FakeService(records_path=args.records)
    for route in script.get("routes", []):
        service.on(route["method"], route["target"], *[Reply.from_spec(r) for r in route["replies"]])
    if "default" in script:
        service.default = Reply.from_spec(script["default"])
    service.start()
    temp = args.port_file + ".tmp"
    with open(temp, "w") as f:
        f.write(str(service.port))
    os.replace(temp, args.port_file)
    # Ends when the test closes our standard input (or ends itself).
    try:
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    service.stop()


if __name__ == "__main__":
    main()
