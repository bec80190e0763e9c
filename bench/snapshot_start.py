#!/usr/bin/env python3
"""`mirelo snapshot` at 300x120 as an HTML page against process start alone
(`mirelo --version`), both timed in the same run, alternating, and the
difference of their medians. The goal is a difference within 2 ms.

Each line also shows the run's minor page faults: where touching fresh memory
is expensive (a virtual machine that hands pages out lazily), they dominate
both times.

The page goes to a file in a temporary folder (--output), so the time
includes writing it; with --stdout it goes to /dev/null instead.

Usage: bench/snapshot_start.py [path/to/mirelo] [--runs N] [--size 300x120] [--stdout]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

from side_by_side import bench_parser, mirelo_binary


def timed(args, env):
    """Milliseconds from start to end of one run, and its minor page faults."""
    start = time.perf_counter()
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} ended with status {proc.returncode}")
    return elapsed * 1000, usage.ru_minflt


def main():
    parser = bench_parser(__doc__, size="300x120")
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--stdout", action="store_true", help="write the page to /dev/null")
    args = parser.parse_args()
    columns, rows = (str(v) for v in args.size)
    binary = mirelo_binary(args.binary)
    env = dict(os.environ, TZ="UTC")
    with tempfile.TemporaryDirectory(prefix="mirelo-bench-") as tmp:
        snapshot = [binary, "snapshot", "--width", columns, "--height", rows, "--html"]
        if not args.stdout:
            snapshot += ["--output", os.path.join(tmp, "snapshot.html")]
        version = [binary, "--version"]
        for _ in range(5):  # warm the page cache
            timed(version, env)
            timed(snapshot, env)
        start_times, snapshot_times = [], []
        start_faults = snapshot_faults = 0
        for _ in range(args.runs):
            elapsed, start_faults = timed(version, env)
            start_times.append(elapsed)
            elapsed, snapshot_faults = timed(snapshot, env)
            snapshot_times.append(elapsed)
        size = os.path.getsize(snapshot[-1]) if not args.stdout else None
    start_median = statistics.median(start_times)
    snapshot_median = statistics.median(snapshot_times)
    where = "/dev/null" if args.stdout else f"a file ({size} bytes)"
    print(f"{args.runs} runs each, alternating; the page goes to {where}")
    print(f"mirelo --version:               min {min(start_times):7.2f} ms, median {start_median:7.2f} ms, "
          f"{start_faults} page faults")
    print(f"mirelo snapshot {columns}x{rows} --html: min {min(snapshot_times):7.2f} ms, "
          f"median {snapshot_median:7.2f} ms, {snapshot_faults} page faults")
    print(f"difference of the medians: {snapshot_median - start_median:.2f} ms "
          f"(of the minimums: {min(snapshot_times) - min(start_times):.2f} ms; goal: within 2 ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
