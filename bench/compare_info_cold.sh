#!/usr/bin/env bash
# tarnwick-cli info on the million-frame capture warm (run again and again) and cold (right
# after another program allocated, wrote and freed 1 GB), beside tshark -n -r on the same file.
# Medians of RUNS runs each, alternating warm and cold, with the load average at every run and
# the kernel's compaction and huge-page counters (/proc/vmstat) around the cold runs.
# usage: bench/compare_info_cold.sh [RUNS]   (default 5; tshark runs 3 times)
#   TW_CLI        the tarnwick-cli to measure (default build/release/cli/tarnwick-cli)
#   TW_BENCH_DIR  where million.pcap lives (default /tmp/tarnwick-bench; bench_files makes it)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cli=${TW_CLI:-build/release/cli/tarnwick-cli}
dir=${TW_BENCH_DIR:-/tmp/tarnwick-bench}
file=$dir/million.pcap
[ -x "$cli" ] || { echo "no $cli: build first (scripts/build.sh)"; exit 1; }
if [ ! -s "$file" ]; then
  bench=$(dirname "$cli")/../bench/bench_files
  [ -x "$bench" ] || { echo "no $file: build bench_files, which generates it"; exit 1; }
  "$bench" --benchmark_filter=BM_LoadPcap >/dev/null
fi
cat "$file" >/dev/null

counters='compact_stall|compact_fail|compact_success|thp_fault_alloc|thp_fault_fallback|pgfault'
vmstat() { grep -E "^($counters) " /proc/vmstat; }
# Another program takes 1 GB, writes every page and gives it back.
allocate_free() { python3 -c "b = bytearray(b'\x01') * (1 << 30)"; }
# "wall-s user-s system-s minor-faults load1"
timed() {
  local load
  load=$(cut -d' ' -f1 /proc/loadavg)
  /usr/bin/time -f "%e %U %S %R $load" "$@" 2>&1 >/dev/null | tail -1
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

out=$(mktemp -d /tmp/tw-info-bench.XXXXXX)
trap 'rm -rf "$out"' EXIT
"$cli" info "$file" >/dev/null  # one warm-up
vmstat >"$out/vm-before"
for run in $(seq "$runs"); do
  timed "$cli" info "$file" >>"$out/warm"
  allocate_free
  timed "$cli" info "$file" >>"$out/cold"
  printf 'run %d  warm %s  cold %s   (s user sys faults load)\n' "$run" "$(tail -1 "$out/warm")" \
    "$(tail -1 "$out/cold")"
done
vmstat >"$out/vm-after"
echo "vmstat over all runs (after - before):"
paste "$out/vm-before" "$out/vm-after" | awk '{printf "  %-20s %d\n", $1, $4 - $2}'
for run in $(seq 3); do
  allocate_free
  timed tshark -n -r "$file" >>"$out/tshark"
  printf 'tshark run %d  %s\n' "$run" "$(tail -1 "$out/tshark")"
done
warm=$(cut -d' ' -f1 "$out/warm" | median)
cold=$(cut -d' ' -f1 "$out/cold" | median)
tshark=$(cut -d' ' -f1 "$out/tshark" | median)
printf 'medians: warm %.2f s, cold %.2f s, tshark -n -r %.2f s\n' "$warm" "$cold" "$tshark"
printf 'cold / warm %.2f (target at most 1.5); tshark / cold %.1f (target at least 20)\n' \
  "$(echo "$cold / $warm" | bc -l)" "$(echo "$tshark / $cold" | bc -l)"
