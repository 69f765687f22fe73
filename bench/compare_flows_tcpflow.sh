#!/usr/bin/env bash
# tarnwick-cli flows --export beside tcpflow -r FILE -o DIR on the generated flow captures of
# 200,000 and 1,000,000 frames: five runs of each, alternating, with the median wall time, CPU
# time and peak memory of each tool, the speed ratio and the load average at every run.
# usage: bench/compare_flows_tcpflow.sh [RUNS]
#   TW_CLI        the tarnwick-cli to measure (default build/release/cli/tarnwick-cli)
#   TW_BENCH_DIR  where the captures live (default /tmp/tarnwick-bench; made on first use by
#                 bench/gen_flow_capture.py as flows-200k.pcap and flows-1m.pcap)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cli=${TW_CLI:-build/release/cli/tarnwick-cli}
dir=${TW_BENCH_DIR:-/tmp/tarnwick-bench}
command -v tcpflow >/dev/null || { echo "tcpflow is not installed (scripts/install-deps.sh)"; exit 1; }
[ -x "$cli" ] || { echo "no $cli: build first (scripts/build.sh)"; exit 1; }
mkdir -p "$dir"
out=$(mktemp -d /tmp/tw-flows-bench.XXXXXX)
trap 'rm -rf "$out"' EXIT

# Runs a command with its output folder emptied first; prints "wall-s cpu-s peak-KiB load1".
measure() {
  local target=$1
  shift
  rm -rf "$target"
  python3 - "$@" <<'PY'
import os, resource, subprocess, sys, time
load = os.getloadavg()[0]
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
elapsed = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{elapsed:.3f} {usage.ru_utime + usage.ru_stime:.3f} {usage.ru_maxrss} {load:.2f}")
PY
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

for sizes in 200k:200000 1m:1000000; do
  name=${sizes%%:*}
  frames=${sizes##*:}
  capture="$dir/flows-$name.pcap"
  if [ ! -s "$capture" ]; then
    echo "generating $frames frames into $capture"
    python3 bench/gen_flow_capture.py "$capture" "$frames" 2000
  fi
  cat "$capture" >/dev/null  # both tools read the file from the page cache
  echo "== $capture ($frames frames, $(du -m "$capture" | cut -f1) MB)"
  : >"$out/tw.txt"
  : >"$out/tf.txt"
  for run in $(seq "$runs"); do
    # Alternate which tool goes first, so neither always follows the other.
    if [ $((run % 2)) -eq 1 ]; then
      measure "$out/tw" "$cli" flows "$capture" --export "$out/tw" >>"$out/tw.txt"
      measure "$out/tf" tcpflow -r "$capture" -o "$out/tf" >>"$out/tf.txt"
    else
      measure "$out/tf" tcpflow -r "$capture" -o "$out/tf" >>"$out/tf.txt"
      measure "$out/tw" "$cli" flows "$capture" --export "$out/tw" >>"$out/tw.txt"
    fi
    printf 'run %d  tarnwick %s s (load %s)  tcpflow %s s (load %s)\n' "$run" \
      "$(tail -1 "$out/tw.txt" | cut -d' ' -f1)" "$(tail -1 "$out/tw.txt" | cut -d' ' -f4)" \
      "$(tail -1 "$out/tf.txt" | cut -d' ' -f1)" "$(tail -1 "$out/tf.txt" | cut -d' ' -f4)"
  done
  tw_s=$(cut -d' ' -f1 "$out/tw.txt" | median)
  tf_s=$(cut -d' ' -f1 "$out/tf.txt" | median)
  tw_cpu=$(cut -d' ' -f2 "$out/tw.txt" | median)
  tf_cpu=$(cut -d' ' -f2 "$out/tf.txt" | median)
  tw_kb=$(cut -d' ' -f3 "$out/tw.txt" | sort -n | tail -1)
  tf_kb=$(cut -d' ' -f3 "$out/tf.txt" | sort -n | tail -1)
  printf '%-30s %10s %10s %10s %8s\n' "" "median s" "CPU s" "peak MB" "files"
  printf '%-30s %10.2f %10.2f %10.0f %8d\n' "tarnwick-cli flows --export" "$tw_s" "$tw_cpu" \
    "$((tw_kb / 1024))" "$(find "$out/tw" -type f | wc -l)"
  printf '%-30s %10.2f %10.2f %10.0f %8d\n' "tcpflow -r -o" "$tf_s" "$tf_cpu" \
    "$((tf_kb / 1024))" "$(find "$out/tf" -type f | wc -l)"
  printf 'tarnwick-cli against tcpflow: %.2f times as fast by median wall time, %.2f by CPU time\n\n' \
    "$(echo "$tf_s / $tw_s" | bc -l)" "$(echo "$tf_cpu / $tw_cpu" | bc -l)"
done
