"""End-to-end tests of the updater: check mode, a full install into a
temporary installation folder, refused metadata, the install lock held by
another process, and failed installs that are rolled back or recovered."""

import fcntl
import json
import os
import shutil
import unittest

from update_release_server import (CURRENT_VERSION, Installation, ReleaseServer, manifest_document,
                                   read_trace, release_members, run_harness, tar_gz)

NEW = "0.3.0"
MARKER = b"MIRELO-SELF-UPDATE-V1\n"


class UpdateTest(unittest.TestCase):
    def setUp(self):
        self.server = ReleaseServer()
        self.addCleanup(self.server.close)
        self.inst = Installation()
        self.addCleanup(self.inst.close)

    def run_update(self, *args):
        return run_harness(self.server.origin, self.inst.executable, *args)

    def assert_untouched(self):
        self.assertTrue(self.inst.matches(self.inst.old))
        self.assertEqual(self.inst.entries(), ["LICENSE-nushell.txt", "mirelo", "mirelo-nu"])

    def test_check_mode_reports_and_touches_nothing(self):
        cases = [
            (NEW, f"Mirelo {NEW} is available (installed {CURRENT_VERSION}). Run mirelo update to install it."),
            (CURRENT_VERSION, f"Mirelo {CURRENT_VERSION} is up to date."),
            ("0.2.0", f"Mirelo {CURRENT_VERSION} is newer than the published stable release 0.2.0. "
                      "Keeping this version."),
        ]
        for version, line in cases:
            with self.subTest(version=version):
                self.server.publish(version)
                self.server.requests.clear()
                result = self.run_update("--check")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, f"Checking for a Mirelo update…\n{line}\n")
                self.assertEqual(result.stderr, "")
                self.assert_untouched()
                manifest_fetched = any(p.endswith("manifest.json") for p in self.server.requests)
                self.assertEqual(manifest_fetched, version == NEW)

        # Check mode works whatever the executable is called.
        os.rename(self.inst.executable, os.path.join(self.inst.path, "mirelo-old"))
        result = run_harness(self.server.origin, os.path.join(self.inst.path, "mirelo-old"), "--check")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_up_to_date_install_fetches_no_manifest(self):
        self.server.publish(CURRENT_VERSION)
        result = self.run_update()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout,
                         f"Checking for a Mirelo update…\nMirelo {CURRENT_VERSION} is up to date.\n")
        self.assertEqual(self.server.requests, ["/static/cli/releases/latest.json"])
        self.assert_untouched()

    def test_full_install(self):
        new = self.server.publish(NEW)
        result = self.run_update()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, (
            "Checking for a Mirelo update…\n"
            f"Downloading Mirelo {NEW} with Nushell 0.99.1…\n"
            "Verified release. Installing…\n"
            f"Updated Mirelo to {NEW} with Nushell 0.99.1. Start mirelo to continue.\n"))
        # Standard error is no terminal here: no progress line.
        self.assertEqual(result.stderr, "")
        self.assertTrue(self.inst.matches(new))
        # No lock folder, no staging folder, no README installed.
        self.assertEqual(self.inst.entries(), ["LICENSE-nushell.txt", "mirelo", "mirelo-nu"])

    def test_sync_discipline(self):
        self.server.publish(NEW)
        trace_file = os.path.join(self.inst.root, "trace")
        result = self.run_update("--trace", trace_file)
        self.assertEqual(result.returncode, 0, result.stderr)
        trace = read_trace(trace_file)
        install = self.inst.path

        def index(predicate, start=0):
            return next(i for i in range(start, len(trace)) if predicate(trace[i]))

        def folder_synced_right_after(i, folder):
            return ([(op["op"], op["path"]) for op in trace[i + 1:i + 3]] ==
                    [("open", folder), ("fsync", folder)])

        # A temporary file is written and synced before its rename; the
        # folder is synced right after it.
        temporaries = [i for i, op in enumerate(trace) if op["op"] == "rename" and op["path"].endswith(".tmp")]
        self.assertEqual(len(temporaries), 3)  # plan, "applying", "committed"
        for i in temporaries:
            tmp = trace[i]["path"]
            self.assertEqual([(op["op"], op["path"]) for op in trace[i - 3:i]],
                             [("create", tmp), ("write", tmp), ("fsync", tmp)])
            self.assertTrue(folder_synced_right_after(i, os.path.dirname(trace[i]["to"])))

        # Each rename into the installation is followed by a sync of its folder.
        replaced = [i for i, op in enumerate(trace) if op["op"] == "rename"
                    and os.path.dirname(op["to"]) == install]
        self.assertEqual(len(replaced), 3)
        for i in replaced:
            self.assertTrue(folder_synced_right_after(i, install))

        # The pending record is synced before the first rename into the installation.
        owner = os.path.join(self.inst.lock_folder, "owner")
        pending = index(lambda op: op["op"] == "write" and op["path"] == owner and '"stage"' in op.get("data", ""))
        synced = index(lambda op: op["op"] == "fsync" and op["path"] == owner, pending)
        self.assertLess(synced, replaced[0])
        self.assertFalse(any(op["path"] == owner for op in trace[pending + 1:synced]))

        # "old" is synced before "applying" is written.
        applying = index(lambda op: op["op"] == "write" and op.get("data") == '{"phase":"applying"}')
        old_synced = index(lambda op: op["op"] == "fsync" and op["path"].endswith("/old"))
        self.assertLess(old_synced, applying)
        # And every backup is synced before that.
        for name in ("mirelo-nu", "LICENSE-nushell.txt", "mirelo"):
            backup = index(lambda op: op["op"] == "fsync" and op["path"].endswith(f"/old/{name}"))
            self.assertLess(backup, old_synced)

    def test_member_that_was_not_installed_is_added(self):
        os.unlink(os.path.join(self.inst.path, "mirelo-nu"))
        new = self.server.publish(NEW)
        result = self.run_update()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.inst.matches(new))

    def test_wrong_executable_name_fails_before_any_request(self):
        renamed = os.path.join(self.inst.path, "mirelo-bin")
        os.rename(self.inst.executable, renamed)
        self.server.publish(NEW)
        result = run_harness(self.server.origin, renamed)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr, "mirelo: Keep the installed executable named mirelo to use self-update\n")
        self.assertEqual(self.server.requests, [])

    def test_wrong_feed_or_manifest_hash_changes_nothing(self):
        members = release_members(NEW)
        cases = [
            ("manifest bytes differ from the feed's pin", {"tamper_manifest": True},
             "Release manifest checksum does not match"),
            ("archive differs from the manifest", {"tamper_archive": True},
             "Download checksum does not match the release; your installation was not changed"),
        ]
        for name, how, message in cases:
            with self.subTest(name):
                self.server.publish(NEW, members)
                if how.get("tamper_manifest"):
                    path = f"/static/cli/releases/{NEW}/manifest.json"
                    self.server.set(path, self.server.routes[path][1] + b"\n")
                if how.get("tamper_archive"):
                    path = f"/static/cli/releases/{NEW}/mirelo-{NEW}-x86_64-unknown-linux-musl.tar.gz"
                    body = bytearray(self.server.routes[path][1])
                    body[len(body) // 2] ^= 0xFF
                    self.server.set(path, bytes(body))
                result = self.run_update()
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, f"mirelo: {message}\n")
                # Staging folder and lock folder gone, installation as it was.
                self.assert_untouched()

    def test_unpacked_size_total(self):
        """Members may have up to 256 MiB each, but two executables of that
        size pass each member's check and exceed the total together. (Text
        members are limited to 64 KiB, so only the executables can be large.)"""
        big = 268_435_456
        cases = [
            ("one executable at the limit", ("mirelo-nu",), 0,
             f"Mirelo {NEW} is available (installed {CURRENT_VERSION}). Run mirelo update to install it.\n", ""),
            ("two executables at the limit", ("mirelo-nu", "mirelo"), 1,
             "", "mirelo: Unpacked release is too large\n"),
        ]
        members = release_members(NEW)
        archive = tar_gz(members)
        for name, large, status, stdout, stderr in cases:
            with self.subTest(name):
                manifest = manifest_document(NEW, archive, members)
                for entry in manifest["artifacts"][0]["files"]:
                    if entry["filename"] in large:
                        entry["bytes"] = big
                self.server.publish(NEW, members, archive=archive, manifest=manifest)
                result = self.run_update("--check")
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stdout, "Checking for a Mirelo update…\n" + stdout)
                self.assertEqual(result.stderr, stderr)

    def test_second_updater_while_the_lock_is_held(self):
        self.server.publish(NEW)
        os.mkdir(self.inst.lock_folder, 0o700)
        owner = os.path.join(self.inst.lock_folder, "owner")
        journal = MARKER + b'{"pending":null}\n'
        with open(owner, "wb") as f:
            f.write(journal)
        with open(owner, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            result = self.run_update()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "mirelo: Another installer is running; try again when it finishes\n")
        self.assertEqual(result.stdout, "")
        with open(owner, "rb") as f:
            self.assertEqual(f.read(), journal)
        self.assertTrue(self.inst.matches(self.inst.old))

    def test_failed_rename_is_rolled_back(self):
        """The rename of the program executable fails: the two members already
        replaced are restored, the journal is cleared, the staging folder goes."""
        self.server.publish(NEW)
        trace_file = os.path.join(self.inst.root, "trace")
        probe = Installation()
        self.addCleanup(probe.close)
        result = run_harness(self.server.origin, probe.executable, "--trace", trace_file)
        self.assertEqual(result.returncode, 0, result.stderr)
        renames = [op for op in read_trace(trace_file)
                   if op["op"] == "rename" and op.get("to") == os.path.join(probe.path, "mirelo")]
        self.assertEqual(len(renames), 1)

        result = self.run_update("--fail-at", str(renames[0]["n"]), "--errno", "28")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "mirelo: Update failed; the previous installation was restored: "
                                        "No space left on device (os error 28)\n")
        self.assert_untouched()

    def test_install_left_changed_is_recovered_by_the_next_run(self):
        """The receipt "committed" cannot be written after all renames, and the
        roll-back cannot put the program executable back: the backups stay,
        and the next run recovers before it checks for updates."""
        self.server.publish(NEW)
        probe = Installation()
        self.addCleanup(probe.close)
        trace_file = os.path.join(probe.root, "trace")
        self.assertEqual(run_harness(self.server.origin, probe.executable, "--trace", trace_file).returncode, 0)
        [committed] = [op["n"] for op in read_trace(trace_file)
                       if op["op"] == "write" and op.get("data") == '{"phase":"committed"}']

        # Where the roll-back renames the backup of "mirelo" back into place.
        probe.write(probe.old)
        os.unlink(trace_file)
        run_harness(self.server.origin, probe.executable, "--fail-at", str(committed), "--trace", trace_file)
        [restore] = [op["n"] for op in read_trace(trace_file) if op["op"] == "rename"
                     and op.get("to") == os.path.join(probe.path, "mirelo") and "/old/" in op["path"]]

        result = self.run_update("--fail-at", str(committed), "--fail-at", str(restore))
        self.assertEqual(result.returncode, 1)
        [stage] = self.inst.staging_folders()
        stage = os.path.join(self.inst.path, stage)
        self.assertEqual(result.stderr, (
            "mirelo: Update failed: Input/output error (os error 5). Update needs recovery for mirelo. "
            f"Backups are retained at {stage}. Backups retained at {stage}. Run mirelo update to recover.\n"))
        self.assertTrue(os.path.isdir(self.inst.lock_folder))

        self.server.publish(CURRENT_VERSION)
        result = self.run_update()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, (
            f"Recovered the interrupted update. Installed version: {CURRENT_VERSION}.\n"
            "Checking for a Mirelo update…\n"
            f"Mirelo {CURRENT_VERSION} is up to date.\n"))
        self.assert_untouched()


class RecoveryTest(unittest.TestCase):
    """Interrupted installs left on disk the way a killed run leaves them."""

    def setUp(self):
        self.server = ReleaseServer()
        self.addCleanup(self.server.close)
        self.inst = Installation()
        self.addCleanup(self.inst.close)
        self.new = self.server.publish(NEW)

    def kill_at(self, select):
        """Runs an install killed just before the operation that `select`
        picks from the trace of a complete install (given the probe's folder)."""
        probe = Installation()
        self.addCleanup(probe.close)
        trace_file = os.path.join(probe.root, "trace")
        result = run_harness(self.server.origin, probe.executable, "--trace", trace_file)
        self.assertEqual(result.returncode, 0, result.stderr)
        op = select(read_trace(trace_file), probe.path)
        result = run_harness(self.server.origin, self.inst.executable, "--kill-at", str(op["n"]))
        self.assertEqual(result.returncode, -9, result.stderr)

    @staticmethod
    def third_rename(trace, path):
        return next(op for op in trace if op["op"] == "rename" and op.get("to") == os.path.join(path, "mirelo"))

    @staticmethod
    def committed_receipt(trace, path):
        return next(op for op in trace if op["op"] == "create" and "/receipt." in op["path"]
                    and op["n"] > RecoveryTest.third_rename(trace, path)["n"])

    def journal(self):
        with open(os.path.join(self.inst.lock_folder, "owner"), "rb") as f:
            return f.read()

    def test_killed_between_the_second_and_third_rename_is_rolled_back(self):
        self.kill_at(self.third_rename)
        self.assertTrue(self.journal().endswith(b'"}}\n'))
        self.assert_recovers_to(CURRENT_VERSION, self.inst.old)

    def test_killed_after_the_last_rename_is_finished(self):
        # Killed before the "committed" receipt is created: all renames done.
        self.kill_at(self.committed_receipt)
        self.assert_recovers_to(NEW, self.new)

    def assert_recovers_to(self, version, members):
        """The next run recovers `version`; with the feed naming that version
        it then finds the installation up to date."""
        self.server.publish(version)
        result = run_harness(self.server.origin, self.inst.executable)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, (
            f"Recovered the interrupted update. Installed version: {version}.\n"
            "Checking for a Mirelo update…\n"
            f"Mirelo {version} is up to date.\n"))
        self.assertTrue(self.inst.matches(members))
        self.assertEqual(self.inst.entries(), ["LICENSE-nushell.txt", "mirelo", "mirelo-nu"])

    def test_unknown_phase_keeps_the_lock(self):
        self.kill_at(self.third_rename)
        [stage] = self.inst.staging_folders()
        receipt = os.path.join(self.inst.path, stage, "receipt.json")
        with open(receipt, "w") as f:
            json.dump({"phase": "paused"}, f)
        journal = self.journal()
        result = run_harness(self.server.origin, self.inst.executable)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "mirelo: Unknown saved update state; retained backups are at "
                                        f"{os.path.join(self.inst.path, stage)}\n")
        self.assertEqual(self.journal(), journal)
        self.assertEqual(self.inst.staging_folders(), [stage])

    def test_staging_folder_removed_by_hand(self):
        self.kill_at(self.third_rename)
        [stage] = self.inst.staging_folders()
        shutil.rmtree(os.path.join(self.inst.path, stage))
        for _ in range(2):
            result = run_harness(self.server.origin, self.inst.executable)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr, "mirelo: Invalid saved update plan\n")
        self.assertTrue(os.path.isdir(self.inst.lock_folder))

    def test_pending_nonce_differs_from_the_plan(self):
        self.kill_at(self.third_rename)
        [stage] = self.inst.staging_folders()
        plan_path = os.path.join(self.inst.path, stage, "plan.json")
        with open(plan_path) as f:
            plan = json.load(f)
        plan["nonce"] = "00000000-0000-4000-8000-000000000000"
        with open(plan_path, "w") as f:
            f.write(json.dumps(plan, separators=(",", ":")))
        result = run_harness(self.server.origin, self.inst.executable)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "mirelo: Invalid update transaction\n")


if __name__ == "__main__":
    unittest.main()
