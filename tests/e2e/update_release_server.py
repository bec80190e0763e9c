"""A local release location for the updater's end-to-end tests: builds real
release archives (tar.gz through tarfile, zip through zipfile), the manifest
and the feed, and serves them on 127.0.0.1 from a port of its own. Also the
installation folders the tests update and the driver of the test-only
updater harness."""

import hashlib
import io
import json
import os
import shutil
import socketserver
import subprocess
import tarfile
import tempfile
import threading
import zipfile

from harness import BUILD_DIR, DEADLINE

HARNESS = os.path.join(BUILD_DIR, "tests", "mirelo_update_harness")
TARGET = "x86_64-unknown-linux-musl"
CURRENT_VERSION = "0.2.3"
MEMBERS = ("mirelo-nu", "LICENSE-nushell.txt", "mirelo")
EXECUTABLES = ("mirelo-nu", "mirelo")
README = "README.txt"


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def release_members(version, runtime_version="0.99.1"):
    """The four archive members of a small release."""
    return {
        "mirelo-nu": f"#!/bin/sh\necho nushell {runtime_version}\n".encode(),
        "LICENSE-nushell.txt": f"MIT License\n\nNushell {runtime_version}\n".encode(),
        "mirelo": f"#!/bin/sh\necho mirelo {version}\n".encode(),
        README: f"Mirelo {version}\n".encode(),
    }


def tar_gz(members, order=None):
    """A gzip-compressed ustar archive of `members` (name → bytes)."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz", format=tarfile.USTAR_FORMAT) as tar:
        for name in order or members:
            info = tarfile.TarInfo(name)
            info.size = len(members[name])
            info.mode = 0o755 if name in EXECUTABLES else 0o644
            info.mtime = 1_700_000_000
            tar.addfile(info, io.BytesIO(members[name]))
    return out.getvalue()


def zip_archive(members):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members.items():
            archive.writestr(name, data)
    return out.getvalue()


def archive_name(version, target=TARGET):
    extension = "zip" if "windows" in target else "tar.gz"
    return f"mirelo-{version}-{target}.{extension}"


def manifest_document(version, archive, members, target=TARGET, runtime_version="0.99.1"):
    """The manifest (as a dict) for one artifact of `target`."""
    windows = "windows" in target
    files = [{"filename": name, "bytes": len(members[name]), "sha256": sha256(members[name]),
              "executable": name in EXECUTABLES} for name in (*MEMBERS, README)]
    return {
        "schemaVersion": 1,
        "version": version,
        "runtime": {"version": runtime_version},
        "artifacts": [{
            "target": target,
            "platform": "windows" if windows else ("macos" if "apple" in target else "linux"),
            "architecture": "arm64" if target.startswith("aarch64") else "x86_64",
            "filename": archive_name(version, target),
            "url": f"/static/cli/releases/{version}/{archive_name(version, target)}",
            "bytes": len(archive),
            "sha256": sha256(archive),
            "binarySha256": sha256(members["mirelo"]),
            "runtime": {
                "name": "Nushell",
                "version": runtime_version,
                "target": target,
                "filename": "mirelo-nu",
                "binarySha256": sha256(members["mirelo-nu"]),
                "license": "MIT",
                "licenseFilename": "LICENSE-nushell.txt",
                "licenseSha256": sha256(members["LICENSE-nushell.txt"]),
            },
            "files": files,
        }],
    }


class _Handler(socketserver.BaseRequestHandler):
    def handle(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                return
            data += chunk
        line = data.split(b"\r\n", 1)[0].decode("latin-1")
        parts = line.split(" ")
        path = parts[1] if len(parts) > 1 else "/"
        server = self.server.owner
        with server.lock:
            server.requests.append(path)
            status, body = server.routes.get(path, (404, b"not found"))
        reason = {200: "OK", 302: "Found", 404: "Not Found", 500: "Internal Server Error"}.get(status, "Status")
        head = (f"HTTP/1.1 {status} {reason}\r\nContent-Type: application/octet-stream\r\n"
                f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode()
        # Head and body in one write, so that a small archive arrives whole.
        self.request.sendall(head + body)


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class ReleaseServer:
    """Serves whatever `routes` holds: path → (status, body)."""

    def __init__(self):
        self.lock = threading.Lock()
        self.routes = {}
        self.requests = []
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.owner = self
        self.origin = f"http://127.0.0.1:{self._server.server_address[1]}"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def set(self, path, body, status=200):
        with self.lock:
            self.routes[path] = (status, body)

    def remove(self, path):
        with self.lock:
            self.routes.pop(path, None)

    def publish(self, version, members=None, archive=None, manifest=None, manifest_bytes=None,
                feed=None, runtime_version="0.99.1"):
        """Publishes a release as the latest stable one. Any piece may be
        given instead of the one built from `members`."""
        members = members or release_members(version, runtime_version)
        archive = archive if archive is not None else tar_gz(members)
        manifest = manifest or manifest_document(version, archive, members, runtime_version=runtime_version)
        if manifest_bytes is None:
            manifest_bytes = json.dumps(manifest, indent=2).encode()
        manifest_url = f"{self.origin}/static/cli/releases/{version}/manifest.json"
        feed = feed or {"schemaVersion": 1, "channel": "stable", "latestStable": {
            "version": version, "manifestURL": manifest_url, "manifestSHA256": sha256(manifest_bytes)}}
        self.set(f"/static/cli/releases/{version}/{archive_name(version)}", archive)
        self.set(f"/static/cli/releases/{version}/manifest.json", manifest_bytes)
        self.set("/static/cli/releases/latest.json", json.dumps(feed).encode())
        return members

    def feed_offline(self):
        self.remove("/static/cli/releases/latest.json")


class Installation:
    """A temporary installation folder holding release 0.2.3's members."""

    def __init__(self, members=None):
        self.root = tempfile.mkdtemp(prefix="mirelo-update-e2e-")
        self.path = os.path.join(os.path.realpath(self.root), "install")
        os.mkdir(self.path)
        self.old = members or release_members(CURRENT_VERSION, "0.98.0")
        self.write(self.old)

    def write(self, members):
        for name in MEMBERS:
            target = os.path.join(self.path, name)
            with open(target, "wb") as out:
                out.write(members[name])
            os.chmod(target, 0o755 if name in EXECUTABLES else 0o644)

    @property
    def executable(self):
        return os.path.join(self.path, "mirelo")

    def files(self):
        """name → (bytes, mode) of every installed member that exists."""
        out = {}
        for name in MEMBERS:
            target = os.path.join(self.path, name)
            if os.path.lexists(target):
                with open(target, "rb") as f:
                    out[name] = (f.read(), os.lstat(target).st_mode & 0o777)
        return out

    def matches(self, members):
        expected = {name: (members[name], 0o755 if name in EXECUTABLES else 0o644) for name in MEMBERS}
        return self.files() == expected

    def entries(self):
        return sorted(os.listdir(self.path))

    def staging_folders(self):
        return sorted(e for e in os.listdir(self.path) if e.startswith(".mirelo-update-"))

    @property
    def lock_folder(self):
        return os.path.join(self.path, ".mirelo-install.lock")

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def run_harness(origin, executable, *args):
    """Runs the updater harness; returns the CompletedProcess (text)."""
    return subprocess.run([HARNESS, "--origin", origin, "--executable", executable, *args],
                          capture_output=True, text=True, timeout=DEADLINE)


def read_trace(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]
