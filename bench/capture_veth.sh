#!/usr/bin/env bash
# Live capture throughput. Sends FRAMES frames of SIZE bytes as fast as the kernel takes them
# over a veth pair in a network namespace of its own, captured on the far end by tarnwick-cli
# and, on the same setup, by tcpdump -w /dev/null (with its default buffer and with the same
# buffer as ours). Prints frames captured, frames lost, kernel drops and frames per second.
# Then the same with a burst of 100,000 frames. Needs root; touches nothing outside the namespace.
# Usage: bench/capture_veth.sh [BUILD_DIR] [FRAMES] [SIZE]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
frames=${2:-1000000}
size=${3:-64}
cli=$(realpath "$build/cli/tarnwick-cli")
sender=$(realpath "$build/bench/veth_sender")
[ -x "$cli" ] && [ -x "$sender" ] || { echo "build tarnwick-cli and veth_sender in $build first"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "capture_veth: needs root"; exit 1; }
command -v tcpdump >/dev/null || { echo "capture_veth: tcpdump is not installed"; exit 1; }

ns=twbench-$$
cleanup() { ip netns del "$ns" 2>/dev/null || true; }
trap cleanup EXIT
ip netns add "$ns"
ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
ip -n "$ns" link add va type veth peer name vb
ip -n "$ns" link set va up
ip -n "$ns" link set vb up

# run NAME FRAMES COMMAND...: capture on vb with COMMAND while FRAMES frames are sent from va.
run() {
  local name=$1 count=$2
  shift 2
  local out
  out=$(mktemp)
  ip netns exec "$ns" "$@" >"$out" 2>&1 &
  local pid=$!
  sleep 1.5
  local report seconds
  report=$(ip netns exec "$ns" "$sender" va "$count" "$size")
  seconds=$(sed -n 's/.* in \([0-9.]*\) s .*/\1/p' <<<"$report")
  sleep 1.5
  kill -INT "$pid"
  wait "$pid" || true
  local captured dropped
  if grep -q '^Captured:' "$out"; then
    captured=$(sed -n 's/^Captured: //p' "$out")
    dropped=$(sed -n 's/^Dropped: //p' "$out")
  else
    captured=$(sed -n 's/^\([0-9]*\) packets\? captured.*/\1/p' "$out")
    dropped=$(sed -n 's/^\([0-9]*\) packets\? dropped by kernel.*/\1/p' "$out")
  fi
  if [ -z "$captured" ]; then
    echo "$name: no result"; cat "$out"; rm -f "$out"; return
  fi
  rm -f "$out"
  printf '%-34s sent %8d  captured %8d  lost %8d  kernel drops %8d  %10.0f frames/s  (sender %s s)\n' \
    "$name" "$count" "$captured" $((count - captured)) "${dropped:-0}" \
    "$(echo "$captured / $seconds" | bc -l)" "$seconds"
}

echo "== $frames frames of $size bytes, as fast as the sender goes"
run "tarnwick-cli capture (64 MiB)" "$frames" "$cli" capture -i vb -q --mem 600000 --overflow reset -a 600
run "tcpdump -w /dev/null (default)" "$frames" tcpdump -i vb -n -w /dev/null
run "tcpdump -w /dev/null -B 65536" "$frames" tcpdump -i vb -n -B 65536 -w /dev/null
echo "== burst of 100000 frames"
run "tarnwick-cli capture (64 MiB)" 100000 "$cli" capture -i vb -q --mem 600000 --overflow reset -a 600
run "tcpdump -w /dev/null (default)" 100000 tcpdump -i vb -n -w /dev/null
