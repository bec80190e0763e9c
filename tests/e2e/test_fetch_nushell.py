"""scripts/fetch-nushell, which install-deps runs to put the pinned Nushell
into .deps/: against a local registry on 127.0.0.1 serving a small package
of its own with its own lock file, it installs a tarball that matches the
lock file's integrity from the registry the user configured, and refuses a
tampered or missing one, leaving the folder exactly as it was. Against a
registry that stalls, crawls or never ends it gives up within its limits; a
signal stops it and its curl; a tarball that holds more than a package may
(devices, links out, set-id bits) and lock keys outside node_modules/ are
refused. Every line it prints fits 80 columns."""

import base64
import hashlib
import io
import json
import os
import pathlib
import signal
import subprocess
import sys
import tarfile
import unittest

from harness import SOURCE_DIR, TempDir, wait_until
from hostile_registry import HostileRegistry
from update_release_server import ReleaseServer

SCRIPT = os.path.join(SOURCE_DIR, "scripts", "fetch-nushell")
NAME = "@fake/tool"
# How long a run of the script, or anything a test waits for, may take.
DEADLINE = 60.0
# A speed floor that gives a stalled registry up in seconds.
QUICK = ["--speed-limit", "1000", "--speed-time", "2", "--retries", "0"]
# A window that no local registry, however busy the machine, falls below.
PATIENT = ["--speed-time", "600", "--retries", "0"]


def member(name, data=b"", kind=tarfile.REGTYPE, mode=0o644, link="", **fields):
    info = tarfile.TarInfo(name)
    info.type, info.mode, info.linkname, info.mtime = kind, mode, link, 499162500
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    for key, value in fields.items():
        setattr(info, key, value)
    return info, data


def package_files(version, tool=None):
    """An npm-style package: everything under package/, the tool executable."""
    return [member("package/package.json", json.dumps({"name": NAME, "version": version}).encode()),
            member("package/bin/tool", (tool or f"#!/bin/sh\necho tool {version}\n").encode(), mode=0o755)]


def tarball(members):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        for info, data in members:
            tar.addfile(info, io.BytesIO(data) if info.isreg() else None)
    return out.getvalue()


def package_tarball(version):
    return tarball(package_files(version))


def integrity(data):
    return "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()


def tarball_path(version):
    return f"/{NAME}/-/tool-{version}.tgz"


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except FileNotFoundError:
        return []


def running(pid):
    """Whether `pid` is a process that has not ended (a zombie has)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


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
        self.lock = os.path.join(self.project, "package-lock.json")
        self.env = {"npm_config_registry": self.server.origin + "/npm"}
        os.makedirs(self.home)
        os.makedirs(self.project)

    def write_lock(self, version, tarball_bytes, packages=None):
        lock = {"name": "fake-deps", "lockfileVersion": 3, "requires": True, "packages": {
            "": {"name": "fake-deps", "dependencies": {NAME: version}},
            f"node_modules/{NAME}": {"version": version, "integrity": integrity(tarball_bytes)},
            **(packages or {})}}
        with open(self.lock, "w") as f:
            json.dump(lock, f, indent=2)

    def publish(self, version, prefix="/npm", body=None, served=None):
        """Serves the package's tarball (or `body` in its place) under
        `prefix` and writes the project's lock file naming `served` (by
        default the package's own tarball)."""
        tarball_bytes = served or package_tarball(version)
        self.server.set(prefix + tarball_path(version), tarball_bytes if body is None else body)
        self.write_lock(version, tarball_bytes)

    def start(self, env=None, args=()):
        """Starts the script; its standard error goes to a file that
        `finish` reads (a test may read it while the script runs)."""
        clean = {k: v for k, v in os.environ.items() if not k.lower().startswith("npm_config_")}
        clean.update({"HOME": self.home, **(env if env is not None else self.env)})
        err = os.path.join(self.root, f"stderr-{len(os.listdir(self.root))}")
        with open(err, "w") as f:
            proc = subprocess.Popen([sys.executable, SCRIPT, "--lock", self.lock, "--into", self.deps, *args],
                                    env=clean, stdout=subprocess.DEVNULL, stderr=f)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        proc.err = err
        return proc

    def finish(self, proc):
        """Waits for the script; gives (status, standard error), which must
        be lines of at most 80 columns and no traceback."""
        status = proc.wait(timeout=DEADLINE)
        stderr = pathlib.Path(proc.err).read_text()
        self.assertNotIn("Traceback", stderr)
        for line in stderr.splitlines():
            self.assertLessEqual(len(line), 80, line)
        return status, stderr

    def fetch(self, env=None, args=()):
        return self.finish(self.start(env, args))

    def stderr_so_far(self, proc):
        return pathlib.Path(proc.err).read_text()

    def write_npmrc(self, folder, text):
        with open(os.path.join(folder, ".npmrc"), "w") as f:
            f.write(text)

    def tree(self):
        """path → (mode, owner, bytes or link) of everything under .deps/
        (None if absent)."""
        if not os.path.exists(self.deps):
            return None
        out = {}
        for folder, dirs, files in os.walk(self.deps):
            for name in dirs + files:
                path = os.path.join(folder, name)
                st = os.lstat(path)
                if os.path.islink(path):
                    data = os.readlink(path)
                elif os.path.isfile(path):
                    data = pathlib.Path(path).read_bytes()
                else:
                    data = None
                out[os.path.relpath(path, self.deps)] = (st.st_mode, st.st_uid, data)
        return out

    def assert_installed(self, version):
        tool = os.path.join(self.deps, "node_modules", NAME, "bin", "tool")
        self.assertEqual(subprocess.run([tool], capture_output=True, text=True).stdout, f"tool {version}\n")
        with open(os.path.join(self.deps, "package-lock.json")) as f, open(self.lock) as g:
            self.assertEqual(f.read(), g.read(), "the installed lock file's copy")
        self.assertEqual(sorted(os.listdir(self.deps)), ["node_modules", "package-lock.json"])

    def install_first(self, installed):
        """.deps/ absent, or holding version 1.0.0; gives its tree."""
        if installed:
            self.publish("1.0.0")
            self.assertEqual(self.fetch()[0], 0)
        else:
            subprocess.run(["rm", "-rf", self.deps], check=True)
        return self.tree()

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
                status, stderr = self.fetch(env)
                self.assertEqual(status, 0, stderr)
                self.assertEqual(self.server.requests, ["/npm" + tarball_path("1.0.0")])
                self.assert_installed("1.0.0")

    def test_a_newer_lock_replaces_the_installed_package(self):
        self.publish("1.0.0")
        self.assertEqual(self.fetch()[0], 0)
        self.publish("1.1.0")
        status, stderr = self.fetch()
        self.assertEqual(status, 0, stderr)
        self.assert_installed("1.1.0")

    def test_a_tampered_or_missing_tarball_is_refused_and_leaves_the_folder_as_it_was(self):
        # A sound tarball of other contents: only the hash check can refuse it.
        other = tarball(package_files("2.0.0", tool="#!/bin/sh\necho not the locked tool\n"))
        cases = [
            ("tampered", other, "fetch-nushell: the tarball does not match the lock file's integrity"),
            ("missing", None, "fetch-nushell: the registry answered HTTP 404"),
        ]
        for label, body, message in cases:
            for installed in (False, True):
                with self.subTest(label, installed=installed):
                    before = self.install_first(installed)
                    self.publish("2.0.0", body=body)
                    if body is None:
                        self.server.remove("/npm" + tarball_path("2.0.0"))
                    status, stderr = self.fetch()
                    self.assertEqual(status, 1)
                    self.assertEqual(stderr.splitlines()[-1], message)
                    self.assertEqual(self.tree(), before)

    def test_a_stalled_or_crawling_registry_is_given_up_within_the_speed_floor(self):
        # The speed floor, 1000 bytes/s over 2 s, decides however slow the
        # machine is: these registries send nothing, or a byte a second.
        cases = [("accepts and never answers", "silent", QUICK, 1),
                 ("a byte a second", "drip", QUICK, 1),
                 ("never answers, with one more try", "silent", [*QUICK, "--retries", "1"], 2)]
        self.publish("1.0.0")
        for label, behaviour, args, tries in cases:
            with self.subTest(label):
                registry = HostileRegistry(behaviour)
                self.addCleanup(registry.close)
                status, stderr = self.fetch({"npm_config_registry": registry.origin}, args)
                self.assertEqual(status, 1, stderr)
                self.assertEqual(stderr.splitlines()[-1],
                                 "fetch-nushell: the registry sent less than 1000 bytes/s for 2 s")
                self.assertEqual(stderr.count("trying again"), tries - 1)
                self.assertEqual(registry.connections, tries)
                self.assertIsNone(self.tree())

    def test_a_body_larger_than_the_cap_is_cut_off(self):
        # "endless" has no length, so curl's own cap does not see it coming.
        before = self.install_first(True)
        for behaviour in ("endless", "huge"):
            with self.subTest(behaviour):
                registry = HostileRegistry(behaviour)
                self.addCleanup(registry.close)
                status, stderr = self.fetch({"npm_config_registry": registry.origin},
                                            [*PATIENT, "--max-bytes", str(1 << 20)])
                self.assertEqual(status, 1, stderr)
                self.assertEqual(stderr.splitlines()[-1], "fetch-nushell: the tarball is larger than 1 MiB")
                self.assertEqual(self.tree(), before)

    def start_mid_download(self, registry):
        """Starts the script against `registry` and waits until its curl
        has asked for the tarball; gives the script and its curl's pid."""
        proc = self.start({"npm_config_registry": registry.origin}, PATIENT)
        wait_until(lambda: registry.connections > 0, DEADLINE, message="the download to begin")
        curl = wait_until(lambda: children(proc.pid), DEADLINE, message="the script's curl")[0]
        return proc, curl

    def test_a_signal_mid_download_stops_curl_and_leaves_the_folder_as_it_was(self):
        for signum, installed in ((signal.SIGINT, False), (signal.SIGTERM, True), (signal.SIGHUP, False)):
            with self.subTest(signal.Signals(signum).name, installed=installed):
                before = self.install_first(installed)
                registry = HostileRegistry("silent")
                self.addCleanup(registry.close)
                self.publish("2.0.0")
                proc, curl = self.start_mid_download(registry)
                proc.send_signal(signum)
                status, stderr = self.finish(proc)
                self.assertEqual(status, -signum, stderr)
                self.assertEqual(stderr.splitlines()[-1], f"fetch-nushell: stopped by "
                                 f"{signal.Signals(signum).name}; nothing was installed")
                self.assertFalse(running(curl), "curl goes on")
                self.assertEqual(self.tree(), before)

    def test_a_killed_runs_folder_goes_with_the_next_run_but_not_while_a_run_holds_it(self):
        registry = HostileRegistry("silent")
        self.addCleanup(registry.close)
        self.publish("1.0.0")
        # Its curl would wait ten minutes for a byte were it not ended with it.
        first, curl = self.start_mid_download(registry)
        [work] = os.listdir(self.deps)
        second = self.start()
        wait_until(lambda: "waiting for another run" in self.stderr_so_far(second), DEADLINE,
                   message="the second run to wait")
        self.assertEqual(os.listdir(self.deps), [work])
        first.kill()
        first.wait(timeout=DEADLINE)
        # The kernel ends the killed run's curl; no one may be left to reap it.
        wait_until(lambda: not running(curl), DEADLINE, message="the killed run's curl to end")
        status, stderr = self.finish(second)
        self.assertEqual(status, 0, stderr)
        self.assertIn(f"removing {work}, left by a run that was stopped", stderr)
        self.assert_installed("1.0.0")

    def test_a_tarball_holding_more_than_a_package_may_is_refused(self):
        outside = os.path.join(self.root, "outside")
        os.makedirs(os.path.join(outside, "bin"))
        pathlib.Path(outside, "bin", "tool").write_text("#!/bin/sh\necho outside\n")
        zeros = bytes(8 << 20)
        cases = [
            ("a character device", [member("package/mem", kind=tarfile.CHRTYPE, mode=0o666,
                                           devmajor=1, devminor=1)], (), "the tarball holds a character device"),
            ("a block device", [member("package/sda", kind=tarfile.BLKTYPE, devmajor=8)], (),
             "the tarball holds a block device"),
            ("a FIFO", [member("package/fifo", kind=tarfile.FIFOTYPE)], (), "the tarball holds a FIFO"),
            ("an absolute link", [member("package/etc", kind=tarfile.SYMTYPE, link="/etc")], (),
             "the link 'package/etc' leaves the package"),
            ("a link up and out", [member("package/up", kind=tarfile.SYMTYPE, link="../../..")], (),
             "the link 'package/up' leaves the package"),
            ("a link out through a link inside",
             [member("package/here", kind=tarfile.SYMTYPE, link="."),
              member("package/out", kind=tarfile.SYMTYPE, link="here/..")], (),
             "the link 'package/out' leaves the package"),
            ("a hard link out", [member("package/passwd", kind=tarfile.LNKTYPE, link="/etc/passwd")], (),
             "the hard link 'package/passwd' leaves the package"),
            ("a name that climbs out", [member("package/../../escaped", b"x")], (),
             "the tarball names 'package/../../escaped', outside the package"),
            ("a file under a link", [member("package/lib", kind=tarfile.SYMTYPE, link="bin"),
                                     member("package/lib/x", b"x")], (), "the tarball writes through 'package/lib'"),
            ("more than eight times the cap unpacked", [member("package/zeros", zeros)],
             ("--max-bytes", str(1 << 20)), "the tarball unpacks to more than 8 MiB"),
        ]
        # Each refusal leaves the installed 1.0.0 as it was, for the next case too.
        before = self.install_first(True)
        for label, extra, args, message in cases:
            with self.subTest(label):
                self.publish("2.0.0", served=tarball(package_files("2.0.0") + extra))
                status, stderr = self.fetch(args=args)
                self.assertEqual(status, 1, stderr)
                self.assertEqual(stderr.splitlines()[-1], f"fetch-nushell: {message}")
                self.assertEqual(self.tree(), before)
        with self.subTest("a top folder that is a link out"):
            self.publish("2.0.0", served=tarball([member("package", kind=tarfile.SYMTYPE, link=outside)]))
            status, stderr = self.fetch()
            self.assertEqual(status, 1, stderr)
            self.assertEqual(stderr.splitlines()[-1], "fetch-nushell: the link 'package' leaves the package")
            self.assertEqual(self.tree(), before)

    def test_set_id_bits_and_owners_are_not_kept_and_links_inside_stay(self):
        owned = {"uid": 4242, "gid": 4242, "uname": "someone", "gname": "someone"}
        extra = [member("package/bin/setuid", b"#!/bin/sh\n", mode=0o6755, uid=0, gid=0, uname="root",
                        gname="root"),
                 member("package/shared", kind=tarfile.DIRTYPE, mode=0o3777, **owned),
                 member("package/shared/file", b"data", mode=0o4644, **owned),
                 member("package/bin/alias", kind=tarfile.SYMTYPE, link="tool"),
                 member("package/bin/again", kind=tarfile.LNKTYPE, link="package/bin/tool")]
        self.publish("1.0.0", served=tarball(package_files("1.0.0") + extra))
        status, stderr = self.fetch()
        self.assertEqual(status, 0, stderr)
        self.assert_installed("1.0.0")
        package = os.path.join(self.deps, "node_modules", NAME)
        for path, (mode, uid, _) in self.tree().items():
            with self.subTest(path):
                self.assertEqual(mode & 0o7000, 0, oct(mode))
                self.assertEqual(uid, os.getuid())
        for name in ("alias", "again"):
            result = subprocess.run([os.path.join(package, "bin", name)], capture_output=True, text=True)
            self.assertEqual(result.stdout, "tool 1.0.0\n", name)
        self.assertEqual(os.readlink(os.path.join(package, "bin", "alias")), "tool")

    def test_lock_keys_outside_node_modules_are_refused(self):
        escaped = os.path.join(self.root, "escaped")
        cases = [
            ("climbs out", "node_modules/../../../escaped"),
            ("absolute after node_modules/", "node_modules/" + escaped),
            ("absolute", escaped),
            ("nested", f"node_modules/{NAME}/node_modules/other"),
        ]
        tarball_bytes = package_tarball("1.0.0")
        self.server.set("/npm" + tarball_path("1.0.0"), tarball_bytes)
        resolved = "https://registry.npmjs.org" + tarball_path("1.0.0")
        for label, key in cases:
            with self.subTest(label):
                before = self.install_first(False)
                self.write_lock("1.0.0", tarball_bytes, {key: {
                    "version": "1.0.0", "resolved": resolved, "integrity": integrity(tarball_bytes)}})
                status, stderr = self.fetch()
                self.assertEqual(status, 1, stderr)
                self.assertRegex(stderr.splitlines()[-1], "^fetch-nushell: lock key '.*' is not node_modules/<name>$")
                self.assertEqual(self.server.requests, [], "nothing is downloaded")
                self.assertFalse(os.path.lexists(escaped))
                self.assertFalse(os.path.lexists(os.path.join(self.project, "escaped")))
                self.assertEqual(self.tree(), before)


if __name__ == "__main__":
    unittest.main()
