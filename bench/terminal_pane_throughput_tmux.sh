#!/usr/bin/env bash
# Builds and runs the terminal pane's benchmark: `cat` of 100 MB in mirelo's
# pane and in tmux side by side, with the bare pty as the ceiling, and the
# system calls of both (with perf, when it is installed). Extra arguments go
# to the benchmark (--megabytes N, --idle-seconds S, --size COLUMNSxROWS of the
# pane, --no-syscalls); MIRELO_BIN measures another client (a release build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build" --target mirelo bench_terminal_pane_throughput >/dev/null
exec "$build/bench/bench_terminal_pane_throughput" --mirelo "${MIRELO_BIN:-$build/mirelo}" "$@"
