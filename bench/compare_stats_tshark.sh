#!/usr/bin/env bash
# `tarnwick-cli stats protocols` beside `tshark -q -z io,phs` (the protocol hierarchy) on the same
# generated capture of mixed frames, output to /dev/null; prints wall and CPU times and the ratio.
#
# Usage: bench/compare_stats_tshark.sh [--cli PATH] [--frames N] [--runs N] [--file CAPTURE]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=$here/../build/release/cli/tarnwick-cli
frames=1000000
runs=3
capture=""
while [ $# -gt 0 ]; do
  case $1 in
    --cli) cli=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --file) capture=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -x "$cli" ] || { echo "no tarnwick-cli at $cli (build it, or pass --cli)" >&2; exit 2; }
command -v tshark >/dev/null || { echo "tshark is not installed" >&2; exit 2; }

work=${TMPDIR:-/tmp}/tarnwick-bench
mkdir -p "$work"
[ -n "$capture" ] || capture=$work/mixed-$frames.pcap
if [ ! -s "$capture" ]; then
  echo "writing $capture ($frames frames)..." >&2
  python3 "$here/make_mixed_pcap.py" "$capture" "$frames"
fi

# Best wall time of the runs, with that run's CPU time (user + system).
measure() {
  local best_wall="" best_cpu=""
  for _ in $(seq "$runs"); do
    local out
    /usr/bin/time -o "$work/time.txt" -f "%e %U %S" "$@" >/dev/null 2>/dev/null
    out=$(tail -1 "$work/time.txt")
    local wall cpu
    wall=$(echo "$out" | awk '{print $1}')
    cpu=$(echo "$out" | awk '{printf "%.2f", $2 + $3}')
    if [ -z "$best_wall" ] || awk "BEGIN{exit !($wall < $best_wall)}"; then
      best_wall=$wall best_cpu=$cpu
    fi
  done
  echo "$best_wall $best_cpu"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
read -r tw_wall tw_cpu < <(measure "$cli" stats protocols "$capture")
read -r ts_wall ts_cpu < <(measure tshark -n -q -z io,phs -r "$capture")
printf "%-32s %8s s wall %8s s cpu\n" "tarnwick-cli stats protocols" "$tw_wall" "$tw_cpu"
printf "%-32s %8s s wall %8s s cpu\n" "tshark -q -z io,phs" "$ts_wall" "$ts_cpu"
awk -v a="$ts_wall" -v b="$tw_wall" -v c="$ts_cpu" -v d="$tw_cpu" \
  'BEGIN { printf "tarnwick-cli is %.1fx faster (wall), %.1fx (cpu)\n", a / b, (d > 0 ? c / d : 0) }'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
