#!/usr/bin/env bash
# Lists a generated capture of mixed frames with `tarnwick-cli list` and with `tcpdump -nn -r`
# (and `tshark -r` with --tshark), output to /dev/null, side by side; prints the frame rates
# and the ratio. Wall-clock time is the best of the runs; CPU time (user + system) is shown too,
# which is the fairer figure on a machine shared with other work.
#
# Usage: bench/bench_list_vs_tcpdump.sh [--cli PATH] [--frames N] [--runs N] [--tshark]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=$here/../build/release/cli/tarnwick-cli
frames=1000000
runs=3
with_tshark=0
while [ $# -gt 0 ]; do
  case $1 in
    --cli) cli=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --tshark) with_tshark=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -x "$cli" ] || { echo "no tarnwick-cli at $cli (build it, or pass --cli)" >&2; exit 2; }
command -v tcpdump >/dev/null || { echo "tcpdump is not installed" >&2; exit 2; }

work=${TMPDIR:-/tmp}/tarnwick-bench
mkdir -p "$work"
capture=$work/mixed-$frames.pcap
if [ ! -s "$capture" ]; then
  echo "writing $capture ($frames frames)..." >&2
  python3 "$here/make_mixed_pcap.py" "$capture.part" "$frames"
  mv "$capture.part" "$capture"
fi

# best_of NAME COMMAND...: runs the command `runs` times; sets BEST_WALL and BEST_CPU (seconds).
best_of() {
  local name=$1; shift
  BEST_WALL=; BEST_CPU=
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$work/time" -f '%e %U %S' "$@" >/dev/null 2>/dev/null || true
    read -r wall user sys <"$work/time"
    local cpu
    cpu=$(echo "$user + $sys" | bc)
    if [ -z "$BEST_WALL" ] || [ "$(echo "$wall < $BEST_WALL" | bc)" = 1 ]; then BEST_WALL=$wall; fi
    if [ -z "$BEST_CPU" ] || [ "$(echo "$cpu < $BEST_CPU" | bc)" = 1 ]; then BEST_CPU=$cpu; fi
  done
  printf '%-22s wall %7.2f s  %9.0f frames/s   cpu %7.2f s  %9.0f frames/s\n' "$name" \
    "$BEST_WALL" "$(echo "$frames / $BEST_WALL" | bc -l)" "$BEST_CPU" \
    "$(echo "$frames / $BEST_CPU" | bc -l)"
}

echo "capture: $capture ($(stat -c %s "$capture") bytes, $frames frames), best of $runs runs"
best_of "tarnwick-cli list" "$cli" list "$capture"; ours_wall=$BEST_WALL; ours_cpu=$BEST_CPU
best_of "tarnwick-cli list --json" "$cli" list --json "$capture"
best_of "tcpdump -nn -r" env TZ=UTC tcpdump -nn -r "$capture"; td_wall=$BEST_WALL; td_cpu=$BEST_CPU
if [ "$with_tshark" = 1 ] && command -v tshark >/dev/null; then
  best_of "tshark -r" tshark -n -r "$capture"
fi
printf 'ratio tcpdump / tarnwick-cli list: wall %.2fx, cpu %.2fx\n' \
  "$(echo "$td_wall / $ours_wall" | bc -l)" "$(echo "$td_cpu / $ours_cpu" | bc -l)"
