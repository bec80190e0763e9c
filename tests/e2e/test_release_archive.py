"""The release archive that scripts/build-release leaves in dist/ beside the
binary: its manifest vouches for it, the binary under test is the one it
ships, and the updater (the test-only harness against a local release
location) installs it. Runs in the release build's folder (ctest -R e2e
there), where the archive must be; other builds do not list it."""

import hashlib
import io
import json
import os
import tarfile
import unittest

from harness import BIN, BUILD_DIR, require
from update_release_server import EXECUTABLES, README, Installation, ReleaseServer, run_harness

DIST = os.path.join(BUILD_DIR, "dist")
MANIFEST = os.path.join(DIST, "manifest.json")
# Newer than any version the harness can be: the archive is offered as an update.
NEWER = "999.0.0"


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class ReleaseArchive(unittest.TestCase):
    def setUp(self):
        require(MANIFEST, "scripts/build-release makes the release archive and its manifest")
        with open(MANIFEST, "rb") as f:
            self.manifest_bytes = f.read()
        self.manifest = json.loads(self.manifest_bytes)
        self.artifact = self.manifest["artifacts"][0]
        with open(os.path.join(DIST, self.artifact["filename"]), "rb") as f:
            self.archive = f.read()

    def members(self):
        """name → (bytes, mode) of the archive's entries, in archive order;
        fails on anything but a regular file."""
        out = {}
        with tarfile.open(fileobj=io.BytesIO(self.archive), mode="r:gz") as tar:
            for entry in tar.getmembers():
                self.assertTrue(entry.isreg(), f"{entry.name} is not a regular file")
                out[entry.name] = (tar.extractfile(entry).read(), entry.mode)
        return out

    def test_the_manifest_describes_the_archive_and_the_binary_under_test(self):
        self.assertEqual(self.artifact["bytes"], len(self.archive))
        self.assertEqual(self.artifact["sha256"], sha256(self.archive))
        members = self.members()
        self.assertEqual(list(members), ["mirelo-nu", "LICENSE-nushell.txt", "mirelo", README])
        self.assertEqual({f["filename"]: (f["bytes"], f["sha256"], f["executable"]) for f in self.artifact["files"]},
                         {name: (len(data), sha256(data), name in EXECUTABLES) for name, (data, _) in members.items()})
        with open(BIN, "rb") as f:
            self.assertEqual(sha256(f.read()), self.artifact["binarySha256"], "the binary under test is not the one shipped")
        # The feed beside it pins this manifest.
        with open(os.path.join(DIST, "latest.json")) as f:
            feed = json.load(f)
        self.assertEqual(feed["latestStable"]["manifestSHA256"], sha256(self.manifest_bytes))
        self.assertEqual(feed["latestStable"]["version"], self.manifest["version"])

    def test_the_updater_installs_it(self):
        # The same archive and entries, offered as a newer release.
        version = self.manifest["version"]
        offered = json.loads(self.manifest_bytes)
        offered["version"] = NEWER
        entry = offered["artifacts"][0]
        entry["filename"] = entry["filename"].replace(f"mirelo-{version}-", f"mirelo-{NEWER}-")
        entry["url"] = f"/static/cli/releases/{NEWER}/{entry['filename']}"
        members = {name: data for name, (data, _) in self.members().items()}
        with ReleaseServer() as server, Installation() as inst:
            server.publish(NEWER, members=members, archive=self.archive, manifest=offered)
            result = run_harness(server.origin, inst.executable)
            self.assertEqual(result.returncode, 0, result.stderr)
            nushell = self.manifest["runtime"]["version"]
            self.assertIn(f"Updated Mirelo to {NEWER} with Nushell {nushell}.", result.stdout)
            self.assertTrue(inst.matches(members))
            self.assertEqual(inst.entries(), ["LICENSE-nushell.txt", "mirelo", "mirelo-nu"])


if __name__ == "__main__":
    unittest.main()
