#!/usr/bin/env bash
# The reference for bench_terminal_pane_throughput: the time tmux takes to
# show `cat` of the same 100 MB text in a window of the pane's size (120 x 40).
set -euo pipefail
bytes=${1:-100000000}
dir=$(mktemp -d)
socket="mirelo-bench-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT

python3 - "$dir/sample.txt" "$bytes" <<'PY'
import sys
path, size = sys.argv[1], int(sys.argv[2])
line = "drwxr-xr-x 2 user group  4096 Dec 14 07:00 \x1b[1;34msrc\x1b[0m  some/longer/path/name.cpp: ok\r\n"
parts, total, n = [], 0, 0
while total < size:
    chunk = f"{n} {line}"
    parts.append(chunk)
    total += len(chunk)
    n += 1
with open(path, "w", newline="") as f:
    f.write("".join(parts)[:size])
PY

start=$(date +%s.%N)
tmux -L "$socket" -f /dev/null new-session -d -x 120 -y 40 \
  "cat '$dir/sample.txt'; tmux -L '$socket' wait-for -S done"
tmux -L "$socket" wait-for done
end=$(date +%s.%N)
python3 -c "import sys; s=float(sys.argv[2])-float(sys.argv[1]); b=int(sys.argv[3]); print(f'tmux: {b/s/1e6:.1f} MB/s ({s:.2f} s for {b} bytes)')" "$start" "$end" "$bytes"
