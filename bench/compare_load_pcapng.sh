#!/usr/bin/env bash
# Loading a million-frame pcapng file: tarnwick against reading the file into fresh memory and
# against tshark -n -r, on the file bench_pcapng writes (/tmp/tarnwick-bench, or TW_BENCH_DIR).
# Usage: bench/compare_load_pcapng.sh [BUILD_DIR]   (default build/release; needs bench_pcapng
# and tarnwick-cli)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
dir=${TW_BENCH_DIR:-/tmp/tarnwick-bench}
bench=$build/bench/bench_pcapng
cli=$build/cli/tarnwick-cli
for program in "$bench" "$cli"; do
  [ -x "$program" ] || { echo "build $program first (scripts/build.sh)"; exit 1; }
done

mkdir -p "$dir"
echo "== load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== bench_pcapng (writes $dir/million.pcapng on first use)"
"$bench" --benchmark_format=json --benchmark_out="$dir/bench_pcapng.json" \
  --benchmark_out_format=json >/dev/null
ms() { python3 -c "import json; d=json.load(open('$dir/bench_pcapng.json')); \
print([b['real_time'] for b in d['benchmarks'] if b['name'].startswith('$1/')][0])"; }
fresh=$(ms BM_ReadIntoFreshMemoryPcapNg); load=$(ms BM_LoadPcapNg); save=$(ms BM_SavePcapNg)

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; end=$(date +%s.%N); \
  python3 -c "print(($end - $start) * 1000)"; }
tshark_ms=n/a
if command -v tshark >/dev/null; then tshark_ms=$(seconds tshark -n -r "$dir/million.pcapng"); fi
echo "== tarnwick-cli info (a fresh process)"
"$cli" info "$dir/million.pcapng"
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$fresh" "$load" "$save" "$tshark_ms" <<'PY'
import sys
fresh, load, save = map(float, sys.argv[1:4])
try: tshark = float(sys.argv[4])
except ValueError: tshark = None
print(f"\nread into fresh memory {fresh:.0f} ms, SessionLoad {load:.0f} ms ({load / fresh:.2f}x the read), "
      f"SessionSave {save:.0f} ms")
if tshark: print(f"tshark -n -r {tshark:.0f} ms: {tshark / load:.1f}x the load")
PY
