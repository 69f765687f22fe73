#!/usr/bin/env bash
# tarnwick-cli flows --export beside tcpflow on the same generated capture: wall time, frames per
# second, peak memory and the bytes each wrote, then the speed ratio.
# usage: bench/compare_flows_tcpflow.sh [FRAMES] [CONCURRENT]
#   TW_CLI   the tarnwick-cli to measure (default build/release/cli/tarnwick-cli)
#   TW_WORK  where the capture and the outputs go (default a fresh folder under /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-1000000}
concurrent=${2:-2000}
cli=${TW_CLI:-build/release/cli/tarnwick-cli}
command -v tcpflow >/dev/null || { echo "tcpflow is not installed (scripts/install-deps.sh)"; exit 1; }
[ -x "$cli" ] || { echo "no $cli: build first (scripts/build.sh)"; exit 1; }
work=${TW_WORK:-$(mktemp -d /tmp/tw-flows-bench.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"/tw "$work"/tcpflow' EXIT
capture="$work/capture.pcap"
if [ ! -s "$capture" ]; then
  echo "generating $frames frames ($concurrent sessions at a time) into $capture"
  python3 bench/gen_flow_capture.py "$capture" "$frames" "$concurrent"
fi
cat "$capture" >/dev/null  # both runs read the file from the page cache

# Runs a command, prints "wall-seconds cpu-seconds peak-KiB" (CPU: user + system; on a busy
# machine it is the fairer figure).
measure() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
elapsed = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{elapsed:.3f} {usage.ru_utime + usage.ru_stime:.3f} {usage.ru_maxrss}")
PY
}

rm -rf "$work/tw" "$work/tcpflow"
read -r tw_s tw_cpu tw_kb < <(measure "$cli" flows "$capture" --export "$work/tw")
read -r tf_s tf_cpu tf_kb < <(measure tcpflow -r "$capture" -o "$work/tcpflow")
tw_bytes=$(du -sb "$work/tw" | cut -f1)
tf_bytes=$(du -sb "$work/tcpflow" | cut -f1)
tw_files=$(find "$work/tw" -type f | wc -l)
tf_files=$(find "$work/tcpflow" -type f | wc -l)
printf '%-28s %9s %9s %14s %10s %8s %12s\n' "" "wall s" "CPU s" "frames/CPU s" "peak MB" \
  "files" "bytes"
row() {
  printf '%-28s %9.2f %9.2f %14.0f %10.0f %8d %12d\n' "$1" "$2" "$3" "$(echo "$frames / $3" | bc -l)" \
    "$(echo "$4 / 1024" | bc -l)" "$5" "$6"
}
row "tarnwick-cli flows --export" "$tw_s" "$tw_cpu" "$tw_kb" "$tw_files" "$tw_bytes"
row "tcpflow -r -o" "$tf_s" "$tf_cpu" "$tf_kb" "$tf_files" "$tf_bytes"
printf 'tarnwick-cli against tcpflow: %.2f times as fast by wall time, %.2f by CPU time\n' \
  "$(echo "$tf_s / $tw_s" | bc -l)" "$(echo "$tf_cpu / $tw_cpu" | bc -l)"
