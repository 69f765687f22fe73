#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tarnwick. Without a display it says so and shows
# the bundled sample capture with tarnwick-cli instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Only what it runs: the two programs and the capture helper (the tests and benchmarks are
# scripts/test.sh's).
bash scripts/build.sh tarnwick tarnwick-cli tarnwick-capture
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/gui/tarnwick "$@"
fi
echo "No display found (DISPLAY and WAYLAND_DISPLAY are not set), so the window cannot open."
echo "Showing the bundled sample capture with tarnwick-cli instead:"
echo
exec build/release/cli/tarnwick-cli list data/sample.pcap
