#!/usr/bin/env bash
# Sending speed. Continuous sending with no delay of 64-byte frames over a veth pair in a network
# namespace of its own, by tarnwick-cli send (the engine's sender) and by tcpreplay --topspeed
# with the same frames on the same pair, side by side: frames sent, seconds, frames per second,
# and the sending process's processor time per frame. Each sender runs SECONDS seconds and is
# stopped with Ctrl+C (SIGINT); ROUNDS rounds alternate the two. Needs root; touches nothing
# outside the namespace.
# Usage: bench/send_vs_tcpreplay.sh [BUILD_DIR] [SECONDS] [ROUNDS] [SIZE]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
seconds=${2:-5}
rounds=${3:-3}
size=${4:-64}
cli=$(realpath "$build/cli/tarnwick-cli")
[ -x "$cli" ] || { echo "build tarnwick-cli in $build first"; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "send_vs_tcpreplay: needs root"; exit 1; }
command -v tcpreplay >/dev/null || { echo "send_vs_tcpreplay: tcpreplay is not installed (scripts/install-deps.sh)"; exit 1; }

ns=tw-i16-bench-$$
work=$(mktemp -d)
cleanup() { ip netns del "$ns" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
ip netns add "$ns"
ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
ip -n "$ns" link add i16a type veth peer name i16b
ip -n "$ns" link set i16a up
ip -n "$ns" link set i16b up

# 100 different frames of SIZE bytes (Ethernet, IPv4, UDP), in a pcap file both senders read.
python3 - "$work/frames.pcap" "$size" <<'PY'
import struct, sys
path, size = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as f:
    f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
    for i in range(100):
        eth = bytes.fromhex("020000000002" "020000000001" "0800")
        ip_len = size - 14
        ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, ip_len, i, 0, 64, 17, 0,
                         bytes([10, 0, 0, 1]), bytes([10, 0, 0, 2]))
        udp = struct.pack("!HHHH", 40000 + i, 9, ip_len - 20, 0)
        frame = (eth + ip + udp).ljust(size, b"\x5a")[:size]
        f.write(struct.pack("<IIII", 1700000000, i, len(frame), len(frame)) + frame)
PY

# measure NAME COMMAND...: runs COMMAND in the namespace for SECONDS seconds, then SIGINT.
# Prints the frames it reports, the wall time, the rate and its processor time per frame.
measure() {
  local name=$1
  shift
  local out=$work/out
  local start end
  start=$(date +%s.%N)
  ip netns exec "$ns" "$@" >"$out" 2>&1 &
  local pid=$!
  sleep "$seconds"
  local ticks
  ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)
  kill -INT "$pid"
  wait "$pid" || true
  end=$(date +%s.%N)
  local sent
  if grep -q '^Sent: ' "$out"; then
    sent=$(sed -n 's/^Sent: //p' "$out")
  else
    sent=$(sed -n 's/^Actual: \([0-9]*\) packets.*/\1/p' "$out")
  fi
  if [ -z "$sent" ]; then
    echo "$name: no result"; cat "$out"; return
  fi
  local wall
  wall=$(echo "$end - $start" | bc -l)
  printf '%-36s %10d frames  %6.2f s  %10.0f frames/s  %6.0f ns CPU/frame\n' "$name" "$sent" "$wall" \
    "$(echo "$sent / $wall" | bc -l)" \
    "$(echo "$ticks * 1000000000 / $(getconf CLK_TCK) / ($sent + 1)" | bc -l)"
}

echo "== $size-byte frames, $seconds s each, load $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  measure "tarnwick-cli send --count 0" "$cli" send -i i16a --count 0 --delay 0 "$work/frames.pcap"
  measure "tcpreplay --topspeed --loop 0 -K" tcpreplay -q --topspeed --loop 0 -K -i i16a "$work/frames.pcap"
done
