#!/usr/bin/env bash
# Live capture throughput. Sends FRAMES frames of SIZE bytes as fast as the kernel takes them
# over a veth pair in a network namespace of its own, captured on the far end by tarnwick-cli
# run as root (it opens the adapter itself), by tarnwick-cli run as an ordinary user (nobody,
# through the capture helper, which a copy granted the rights serves), and by tcpdump -w
# /dev/null (with its default buffer and with the same buffer as ours). Prints frames captured,
# frames lost, kernel drops, frames per second and the processor time per frame of the capturing
# process and its helper while the frames came (set-up not counted). The two tarnwick-cli runs
# alternate, twice each. Then bursts of 100,000 frames of 64 and of 1514 bytes. Needs root;
# touches nothing outside the namespace and a temporary folder.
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
# The ordinary user's installed tree: the program and a helper granted the rights, where every
# user may enter.
user_tree=$(mktemp -d)
chmod 755 "$user_tree"
mkdir -p "$user_tree/bin" "$user_tree/libexec/tarnwick"
cp "$cli" "$user_tree/bin/tarnwick-cli"
cp "$(dirname "$cli")/../libexec/tarnwick/tarnwick-capture" "$user_tree/libexec/tarnwick/"
chmod 755 "$user_tree/bin" "$user_tree/libexec" "$user_tree/libexec/tarnwick"
setcap cap_net_raw,cap_net_admin,cap_bpf,cap_perfmon=ep "$user_tree/libexec/tarnwick/tarnwick-capture"
cleanup() {
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$user_tree"
}
trap cleanup EXIT
ip netns add "$ns"
ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
ip -n "$ns" link add va type veth peer name vb
ip -n "$ns" link set va up
ip -n "$ns" link set vb up

# ticks_of PID: processor ticks of the process and of its children.
ticks_of() {
  local total
  total=$(awk '{print $14 + $15}' "/proc/$1/stat")
  for child in $(cat "/proc/$1/task/$1/children" 2>/dev/null); do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$child/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# run NAME FRAMES COMMAND...: capture on vb with COMMAND while FRAMES frames are sent from va.
run() {
  local name=$1 count=$2
  shift 2
  local out
  out=$(mktemp)
  ip netns exec "$ns" "$@" >"$out" 2>&1 &
  local pid=$!
  sleep 1.5
  # user + system ticks of the capturing process (ip netns exec became it) and of its capture
  # helper, if it has one, before the frames: setting up a large kernel buffer costs a fixed
  # amount that is not per frame
  local ticks0
  ticks0=$(ticks_of "$pid")
  local report seconds
  report=$(ip netns exec "$ns" "$sender" va "$count" "$size")
  seconds=$(sed -n 's/.* in \([0-9.]*\) s .*/\1/p' <<<"$report")
  sleep 1.5
  local ticks
  ticks=$(($(ticks_of "$pid") - ticks0))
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
  printf '%-32s sent %8d  captured %8d  lost %7d  kernel drops %7d  %8.0f frames/s  %6.0f ns CPU/frame  (sender %s s)\n' \
    "$name" "$count" "$captured" $((count - captured)) "${dropped:-0}" \
    "$(echo "$captured / $seconds" | bc -l)" \
    "$(echo "$ticks * 1000000000 / $(getconf CLK_TCK) / ($captured + 1)" | bc -l)" "$seconds"
}

tarnwick=("$cli" capture -i vb -q --mem 600000 --overflow reset -a 600)
as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all
  "$user_tree/bin/tarnwick-cli" capture -i vb -q --mem 600000 --overflow reset -a 600)
echo "== $frames frames of $size bytes, as fast as the sender goes"
for round in 1 2; do
  run "tarnwick-cli capture (256 MiB)" "$frames" "${tarnwick[@]}"
  run "tarnwick-cli as a user, helper" "$frames" "${as_user[@]}"
done
run "tcpdump -w /dev/null (2 MiB)" "$frames" tcpdump -i vb -n -w /dev/null
run "tcpdump -w /dev/null -B 262144" "$frames" tcpdump -i vb -n -B 262144 -w /dev/null
for size in 64 1514; do
  echo "== burst of 100000 frames of $size bytes"
  run "tarnwick-cli capture (256 MiB)" 100000 "${tarnwick[@]}"
  run "tarnwick-cli as a user, helper" 100000 "${as_user[@]}"
  run "tarnwick-cli capture (64 MiB)" 100000 "${tarnwick[@]}" --kernel-buffer 64
  run "tcpdump -w /dev/null (2 MiB)" 100000 tcpdump -i vb -n -w /dev/null
  run "tcpdump -w /dev/null -B 262144" 100000 tcpdump -i vb -n -B 262144 -w /dev/null
done
