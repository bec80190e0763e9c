"""A registry on 127.0.0.1 that misbehaves, for scripts/fetch-nushell's
tests: it reads each request and then, whatever was asked for,
  "silent"   accepts and never answers;
  "drip"     answers 200 with a long body and sends it a byte a second;
  "endless"  sends a chunked body that never ends, as fast as it can;
  "huge"     declares a body far larger than any cap and sends it.
It counts the connections it served and the body bytes it sent, and stops
sending when the client goes away or the registry is closed."""

import select
import socketserver
import threading

HEADS = {
    "silent": b"",
    "drip": b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n",
    "endless": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
    "huge": b"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n",
}
BLOCK = bytes(65536)


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class HostileRegistry:
    def __init__(self, behaviour):
        self.behaviour = behaviour
        self.connections = 0
        self.sent = 0
        self._lock = threading.Lock()
        self._stop = threading.Event()
        owner = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                try:
                    owner._serve(self.request)
                except OSError:
                    pass  # the client went away

        self._server = _Server(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self._server.server_address[1]}"
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def _serve(self, sock):
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = sock.recv(65536)
            if not chunk:
                return
            request += chunk
        with self._lock:
            self.connections += 1
        sock.sendall(HEADS[self.behaviour])
        while not self._stop.is_set():
            if self.behaviour == "silent":
                readable, _, _ = select.select([sock], [], [], 0.2)
                if readable and not sock.recv(65536):
                    return
                continue
            if self.behaviour == "drip":
                body = b"x"
            elif self.behaviour == "endless":
                body = b"%x\r\n%s\r\n" % (len(BLOCK), BLOCK)
            else:
                body = BLOCK
            sock.sendall(body)
            with self._lock:
                self.sent += len(body)
            if self.behaviour == "drip":
                self._stop.wait(1.0)

    def close(self):
        self._stop.set()
        self._server.shutdown()
        self._server.server_close()
