#!/usr/bin/env python3
"""Process start, side by side: `mirelo --version` against `tmux -V`, each from
spawn to exit, above the spawn floor (`/bin/true` spawned the same way). The
three run in turn, round after round, so drift hits them alike; the medians
are compared.

Usage: bench/start_vs_tmux.py [path/to/mirelo] [--rounds N]
"""

import os
import statistics
import subprocess
import sys
import time

from side_by_side import bench_parser, mirelo_binary, ratio, require_tmux


def spawn_ms(argv, devnull):
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status = os.waitpid(pid, 0)
    elapsed = (time.perf_counter() - start) * 1000
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{argv} ended with status {status}")
    return elapsed


def shared_libraries(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    return sum(1 for line in out.splitlines() if line.strip())


def main():
    parser = bench_parser(__doc__)
    parser.add_argument("--rounds", type=int, default=200)
    args = parser.parse_args()
    require_tmux()
    binary = mirelo_binary(args.binary)
    tmux = subprocess.run(["sh", "-c", "command -v tmux"], capture_output=True, text=True).stdout.strip()
    commands = {"floor": ["/bin/true"], "mirelo": [binary, "--version"], "tmux": [tmux, "-V"]}
    times = {name: [] for name in commands}
    devnull = os.open(os.devnull, os.O_WRONLY)
    for argv in commands.values():  # warm the page cache
        spawn_ms(argv, devnull)
    for _ in range(args.rounds):
        for name, argv in commands.items():
            times[name].append(spawn_ms(argv, devnull))
    os.close(devnull)
    median = {name: statistics.median(values) for name, values in times.items()}
    ours, theirs = median["mirelo"] - median["floor"], median["tmux"] - median["floor"]
    print(f"process start ({binary}; median of {args.rounds} rounds; spawn floor {median['floor']:.2f} ms):")
    print(f"  mirelo --version {ours:.2f} ms above the floor ({shared_libraries(binary)} lines of ldd), "
          f"tmux -V {theirs:.2f} ms, ratio {ratio(ours, theirs):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
