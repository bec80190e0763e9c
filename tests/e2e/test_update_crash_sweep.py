"""The crash sweep: an install is recorded once with its K file operations;
then for each operation n it is killed with SIGKILL just before n runs, and
`update` is run again. After that run the installation is entirely the old
release or entirely the new one, and the lock and staging folders are what
the recovery rules say; a further run then installs the new release.

Killing before an operation that only reads leaves the disk exactly as
killing before the next operation that changes something, so the sweep kills
before every operation that changes the disk (and before the flock)."""

import json
import os
import unittest
from concurrent.futures import ThreadPoolExecutor

from update_release_server import (CURRENT_VERSION, Installation, ReleaseServer, read_trace,
                                   release_members, run_harness)

NEW = "0.3.0"
CHANGING = {"create", "write", "fsync", "fchmod", "futimens", "ftruncate", "mkdir", "rename",
            "unlink", "rmdir", "remove_tree", "flock"}
MARKER = b"MIRELO-SELF-UPDATE-V1\n"
OFFLINE = "mirelo: Could not check updates. Try mirelo update again when connected.\n"


def lock_state(inst):
    """What the lock folder holds: (kind, pending) with kind one of "absent",
    "no-owner", "short" and "journal"."""
    if not os.path.lexists(inst.lock_folder):
        return "absent", None
    owner = os.path.join(inst.lock_folder, "owner")
    if not os.path.lexists(owner):
        return "no-owner", None
    with open(owner, "rb") as f:
        data = f.read()
    if len(data) < len(MARKER):
        return "short", None
    assert data.startswith(MARKER), data
    lines = data[len(MARKER):].split(b"\n")[:-1]  # a cut-short tail is no record
    pending = json.loads(lines[-1]).get("pending") if lines else None
    return "journal", pending


class CrashSweepTest(unittest.TestCase):
    def setUp(self):
        self.server = ReleaseServer()
        self.addCleanup(self.server.close)
        self.offline = ReleaseServer()  # publishes nothing: the feed is unreachable
        self.addCleanup(self.offline.close)
        self.new = self.server.publish(NEW)
        self.old = release_members(CURRENT_VERSION, "0.98.0")

    def record(self):
        inst = Installation()
        self.addCleanup(inst.close)
        trace_file = os.path.join(inst.root, "trace")
        result = run_harness(self.server.origin, inst.executable, "--trace", trace_file)
        self.assertEqual(result.returncode, 0, result.stderr)
        return read_trace(trace_file)

    def kill_and_recover(self, n, replaced):
        """One point of the sweep; returns a list of problems (empty: fine)."""
        problems = []

        def check(condition, what):
            if not condition:
                problems.append(f"kill at {n}: {what}")

        with Installation() as inst:
            trace_file = os.path.join(inst.root, "trace")
            killed = run_harness(self.server.origin, inst.executable, "--kill-at", str(n), "--trace", trace_file)
            check(killed.returncode == -9, f"not killed: {killed.returncode} {killed.stderr!r}")
            done = read_trace(trace_file)[:-1]  # the last traced operation never ran
            renames = [op for op in done if op["op"] == "rename"
                       and os.path.dirname(op.get("to", "")) == inst.path]
            expect_new = len(renames) == replaced
            expected = self.new if expect_new else self.old

            kind, pending = lock_state(inst)
            before = inst.staging_folders()
            lock_before = inst.lock_folder and os.path.exists(inst.lock_folder)

            second = run_harness(self.offline.origin, inst.executable)
            check(second.returncode == 1, f"second run status {second.returncode}")
            after = inst.staging_folders()
            check(inst.matches(expected), f"installation is not entirely {'new' if expect_new else 'old'}: "
                                          f"{sorted(inst.files())} ({kind}, {pending})")
            wedged = {"no-owner": "Another installer is running or owns the update lock",
                      "short": "Another installer is initializing or owns the update lock"}
            if kind in wedged:
                # A run stopped inside its lock acquisition leaves a lock that
                # no later run takes over.
                check(second.stderr == f"mirelo: {wedged[kind]}\n", second.stderr)
                check(os.path.isdir(inst.lock_folder), "lock folder went away")
                check(after == before, "staging folders changed")
                return problems

            check(second.stderr == OFFLINE, second.stderr)
            check(not os.path.exists(inst.lock_folder), "lock folder left after the second run")
            if pending is not None:
                version = NEW if expect_new else CURRENT_VERSION
                check(second.stdout == f"Recovered the interrupted update. Installed version: {version}.\n"
                                       "Checking for a Mirelo update…\n", second.stdout)
                stage = os.path.basename(pending["stage"])
                check(stage in before and after == [s for s in before if s != stage],
                      f"staging folders {before} → {after}")
            else:
                check(second.stdout == "Checking for a Mirelo update…\n", second.stdout)
                check(after == before, f"staging folders {before} → {after}")
                check(lock_before or kind == "absent", "lock state")

            third = run_harness(self.server.origin, inst.executable)
            check(third.returncode == 0, f"third run: {third.stderr!r}")
            check(inst.matches(self.new), "third run did not install the new release")
            check(not os.path.exists(inst.lock_folder), "lock folder left after the third run")
            check(inst.staging_folders() == after, "third run left a staging folder")
        return problems

    def test_every_kill_point_recovers_to_old_or_new(self):
        trace = self.record()
        points = [op["n"] for op in trace if op["op"] in CHANGING]
        self.assertGreater(len(points), 40)
        # Every member differs between the releases: three renames replace them.
        replaced = sum(1 for op in trace if op["op"] == "rename" and os.path.basename(op["to"]) in
                       ("mirelo-nu", "LICENSE-nushell.txt", "mirelo") and "/.mirelo-update-" not in op["to"])
        self.assertEqual(replaced, 3)
        with ThreadPoolExecutor(max_workers=4) as pool:
            found = pool.map(lambda n: self.kill_and_recover(n, replaced), points)
            problems = [p for each in found for p in each]
        self.assertEqual(problems, [])


if __name__ == "__main__":
    unittest.main()
