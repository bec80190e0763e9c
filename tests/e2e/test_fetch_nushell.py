"""scripts/fetch-nushell, which install-deps runs to put the pinned Nushell
into .deps/: against a local registry on 127.0.0.1 serving a small package
of its own with its own lock file, it installs a tarball that matches the
lock file's integrity from the registry the user configured, and refuses a
tampered or missing one, leaving the folder exactly as it was."""

import base64
import hashlib
import io
import json
import os
import pathlib
import subprocess
import sys
import tarfile
import unittest

from harness import SOURCE_DIR, TempDir
from update_release_server import ReleaseServer

SCRIPT = os.path.join(SOURCE_DIR, "scripts", "fetch-nushell")
NAME = "@fake/tool"


def package_tarball(version):
    """An npm-style tarball: everything under package/, the tool executable."""
    files = {"package/package.json": (json.dumps({"name": NAME, "version": version}).encode(), 0o644),
             "package/bin/tool": (f"#!/bin/sh\necho tool {version}\n".encode(), 0o755)}
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        for name, (data, mode) in files.items():
            info = tarfile.TarInfo(name)
            info.size, info.mode, info.mtime = len(data), mode, 499162500
            tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def integrity(data):
    return "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()


def tarball_path(version):
    return f"/{NAME}/-/tool-{version}.tgz"


class FetchNushell(unittest.TestCase):
    def setUp(self):
        self.server = ReleaseServer()
        self.addCleanup(self.server.close)
        self.dir = TempDir()
        self.root = self.dir.__enter__()
        self.addCleanup(self.dir.__exit__)
        self.home = os.path.join(self.root, "home")
        self.project = os.path.join(self.root, "project")
        self.deps = os.path.join(self.project, ".deps")
        os.makedirs(self.home)
        os.makedirs(self.project)

    def publish(self, version, prefix="/npm", body=None):
        """Serves the package's tarball (or `body` in its place) under
        `prefix` and writes the project's lock file naming the real one."""
        tarball = package_tarball(version)
        self.server.set(prefix + tarball_path(version), tarball if body is None else body)
        lock = {"name": "fake-deps", "lockfileVersion": 3, "requires": True, "packages": {
            "": {"name": "fake-deps", "dependencies": {NAME: version}},
            f"node_modules/{NAME}": {"version": version, "integrity": integrity(tarball)}}}
        self.lock = os.path.join(self.project, "package-lock.json")
        with open(self.lock, "w") as f:
            json.dump(lock, f, indent=2)

    def fetch(self, env=None):
        clean = {k: v for k, v in os.environ.items() if not k.lower().startswith("npm_config_")}
        clean.update({"HOME": self.home, **(env or {})})
        return subprocess.run([sys.executable, SCRIPT, "--lock", self.lock, "--into", self.deps],
                              env=clean, capture_output=True, text=True, timeout=60)

    def write_npmrc(self, folder, text):
        with open(os.path.join(folder, ".npmrc"), "w") as f:
            f.write(text)

    def tree(self):
        """path → (mode, bytes) of everything under .deps/ (None if absent)."""
        if not os.path.exists(self.deps):
            return None
        out = {}
        for folder, dirs, files in os.walk(self.deps):
            for name in dirs + files:
                path = os.path.join(folder, name)
                data = None if os.path.isdir(path) else pathlib.Path(path).read_bytes()
                out[os.path.relpath(path, self.deps)] = (os.stat(path).st_mode, data)
        return out

    def assert_installed(self, version):
        tool = os.path.join(self.deps, "node_modules", NAME, "bin", "tool")
        self.assertEqual(subprocess.run([tool], capture_output=True, text=True).stdout, f"tool {version}\n")
        with open(os.path.join(self.deps, "package-lock.json")) as f, open(self.lock) as g:
            self.assertEqual(f.read(), g.read(), "the installed lock file's copy")
        self.assertEqual(sorted(os.listdir(self.deps)), ["node_modules", "package-lock.json"])

    def test_the_checked_tarball_comes_from_the_configured_registry(self):
        elsewhere = self.server.origin + "/elsewhere/"
        ours = self.server.origin + "/npm/"
        cases = [
            ("environment over both .npmrc files", {"npm_config_registry": ours}, elsewhere, elsewhere),
            ("upper-case environment name", {"NPM_CONFIG_REGISTRY": ours}, None, elsewhere),
            ("project .npmrc over the user's", {}, ours, elsewhere),
            ("user .npmrc", {}, None, ours.rstrip("/")),
            ("scoped registry over the plain one", {"npm_config_registry": elsewhere}, None,
             f"registry={elsewhere}\n@fake:registry={ours}"),
        ]
        for label, env, project_rc, user_rc in cases:
            with self.subTest(label):
                for folder, text in ((self.project, project_rc), (self.home, user_rc)):
                    path = os.path.join(folder, ".npmrc")
                    if text is None:
                        if os.path.exists(path):
                            os.remove(path)
                    else:
                        self.write_npmrc(folder, text if "=" in text else f"registry={text}\n")
                self.publish("1.0.0")
                self.server.requests.clear()
                result = self.fetch(env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.server.requests, ["/npm" + tarball_path("1.0.0")])
                self.assert_installed("1.0.0")

    def test_a_newer_lock_replaces_the_installed_package(self):
        self.publish("1.0.0")
        self.assertEqual(self.fetch({"npm_config_registry": self.server.origin + "/npm"}).returncode, 0)
        self.publish("1.1.0")
        result = self.fetch({"npm_config_registry": self.server.origin + "/npm"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_installed("1.1.0")

    def test_a_tampered_or_missing_tarball_is_refused_and_leaves_the_folder_as_it_was(self):
        tampered = bytearray(package_tarball("2.0.0"))
        tampered[-40] ^= 0xFF
        cases = [
            ("tampered", bytes(tampered), "does not match the lock file's integrity"),
            ("missing", None, "404"),
        ]
        env = {"npm_config_registry": self.server.origin + "/npm"}
        for label, body, message in cases:
            for installed in (False, True):
                with self.subTest(label, installed=installed):
                    if installed:
                        self.publish("1.0.0")
                        self.assertEqual(self.fetch(env).returncode, 0)
                    else:
                        subprocess.run(["rm", "-rf", self.deps], check=True)
                    before = self.tree()
                    self.publish("2.0.0", body=body)
                    if body is None:
                        self.server.remove("/npm" + tarball_path("2.0.0"))
                    result = self.fetch(env)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(message, result.stderr)
                    self.assertEqual(self.tree(), before)


if __name__ == "__main__":
    unittest.main()
