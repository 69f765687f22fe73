#!/usr/bin/env bash
# The connection table with 10,000 open loopback sockets: `tarnwick-cli netstat` (and --json)
# beside `ss -tanp` and `ss -tuanp` listing the same sockets, each run as a fresh process (what a
# user waits for), best of several runs. The sockets are 5,000 TCP connections on 127.0.0.1 held
# by a helper process for the length of the run. First bench_socket_table measures the window's
# refresh and the per-packet owner lookup in-process, beside ss, with sockets of its own.
# Usage: bench/compare_netstat_ss.sh [BUILD_DIR]   (default build/release; needs tarnwick-cli)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cli=$build/cli/tarnwick-cli
bench=$build/bench/bench_socket_table
[ -x "$cli" ] || { echo "build $cli first (scripts/build.sh)"; exit 1; }
command -v ss >/dev/null || { echo "ss (iproute2) is not installed"; exit 1; }
ulimit -n 20000
if [ -x "$bench" ]; then "$bench"; echo; fi

ready=$(mktemp)
python3 - "$ready" <<'PY' &
import os, signal, socket, struct, sys
# Closed with a reset when the run ends, so no TIME_WAIT sockets are left for the next run.
linger = struct.pack("ii", 1, 0)
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1024)
held = [listener]
for _ in range(5000):
    c = socket.create_connection(listener.getsockname())
    s, _ = listener.accept()
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, linger)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, linger)
    held += [c, s]
open(sys.argv[1], "w").write("ready\n")
signal.pause()
PY
holder=$!
trap 'kill $holder 2>/dev/null; rm -f "$ready"' EXIT
while [ ! -s "$ready" ]; do sleep 0.1; done

best() {  # wall time and processor time (user + system) in ms of 7 runs: best and median
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
walls, cpus = [], []
for _ in range(7):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    walls.append((time.perf_counter() - t) * 1000)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpus.append((after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000)
med = lambda v: sorted(v)[len(v) // 2]
print(f"wall {min(walls):6.0f} ms (median {med(walls):4.0f})   processor {min(cpus):6.0f} ms "
      f"(median {med(cpus):4.0f})")
PY
}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), sockets listed by ss: $(ss -tanH | wc -l)"
printf '%-32s %s\n' "ss -tanp" "$(best ss -tanp)"
printf '%-32s %s\n' "ss -tuanp" "$(best ss -tuanp)"
printf '%-32s %s\n' "tarnwick-cli netstat" "$(best "$cli" netstat)"
printf '%-32s %s\n' "tarnwick-cli netstat --json" "$(best "$cli" netstat --json)"
