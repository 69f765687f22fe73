#!/usr/bin/env bash
# Loading a million-frame capture: tarnwick against reading the file into fresh memory, tshark and
# tcpdump, on the capture bench_files generates (/tmp/tarnwick-bench, or TW_BENCH_DIR).
# Usage: bench/compare_load.sh [BUILD_DIR]   (default build/release; needs bench_files and tarnwick-cli)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
dir=${TW_BENCH_DIR:-/tmp/tarnwick-bench}
bench=$build/bench/bench_files
cli=$build/cli/tarnwick-cli
for program in "$bench" "$cli"; do
  [ -x "$program" ] || { echo "build $program first (scripts/build.sh)"; exit 1; }
done

echo "== bench_files (generates $dir/million.{cap,pcap} on first use)"
"$bench" --benchmark_filter='Load|ReadIntoFreshMemory' --benchmark_format=json \
  --benchmark_out="$dir/bench.json" --benchmark_out_format=json >/dev/null
ms() { python3 -c "import json,sys; d=json.load(open('$dir/bench.json')); \
print([b['real_time'] for b in d['benchmarks'] if b['name'].startswith('$1/')][0])"; }
fresh_cap=$(ms BM_ReadIntoFreshMemoryCap); load_cap=$(ms BM_LoadCap)
fresh_pcap=$(ms BM_ReadIntoFreshMemoryPcap); load_pcap=$(ms BM_LoadPcap)

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; end=$(date +%s.%N); \
  python3 -c "print(($end - $start) * 1000)"; }
tshark_ms=n/a; tcpdump_ms=n/a
if command -v tshark >/dev/null; then tshark_ms=$(seconds tshark -n -r "$dir/million.pcap"); fi
if command -v tcpdump >/dev/null; then tcpdump_ms=$(seconds tcpdump -r "$dir/million.pcap" -w /dev/null); fi

echo "== tarnwick-cli info (a fresh process: load time and peak memory)"
for kind in cap pcap; do "$cli" info "$dir/million.$kind" --json; done | tee "$dir/info.json"

python3 - "$fresh_cap" "$load_cap" "$fresh_pcap" "$load_pcap" "$tshark_ms" "$tcpdump_ms" "$dir/info.json" <<'PY'
import json, sys
fresh_cap, load_cap, fresh_pcap, load_pcap = map(float, sys.argv[1:5])
def num(x):
    try: return float(x)
    except ValueError: return None
tshark, tcpdump = num(sys.argv[5]), num(sys.argv[6])
infos = [json.loads(l) for l in open(sys.argv[7]) if l.strip()]
print()
print(f"{'file':6} {'load ms':>9} {'fresh-read ms':>14} {'load/fresh':>11} {'tshark/load':>12} {'tcpdump/load':>13} {'peak MB':>8} {'peak/(bytes+48/rec)':>20}")
for kind, load, fresh, info in (("cap", load_cap, fresh_cap, infos[0]), ("pcap", load_pcap, fresh_pcap, infos[1])):
    need = (info["bytes"] + 48 * info["frames"]) / 1048576
    ts = f"{tshark / load:.1f}x" if tshark else "n/a"
    td = f"{tcpdump / load:.2f}x" if tcpdump else "n/a"
    print(f"{kind:6} {load:9.0f} {fresh:14.0f} {load / fresh:10.2f}x {ts:>12} {td:>13} {info['peakMemoryMB']:8.0f} {info['peakMemoryMB'] / need:19.2f}x")
print(f"\ntshark -n -r: {tshark:.0f} ms, tcpdump -r -w /dev/null: {tcpdump:.0f} ms" if tshark and tcpdump else "")
PY
