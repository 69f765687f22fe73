#!/usr/bin/env bash
# Installs the Debian packages Tarnwick needs to build, run and test.
# Idempotent: only missing packages are installed. Uses sudo when not root.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git
  libpcap-dev zlib1g-dev libpugixml-dev libcli11-dev libcap-dev
  qt6-base-dev qt6-charts-dev qt6-svg-dev qt6-webengine-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format-14 libbpf-dev bpftool
  xvfb xauth fonts-dejavu-core
  tshark wireshark-common tcpdump tcpflow tcpreplay iproute2 libcap2-bin curl python3
  desktop-file-utils appstream man-db
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
# The package index may be stale or missing on a fresh machine.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections || true
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
