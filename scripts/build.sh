#!/usr/bin/env bash
# Configures the release tree in build/release and builds it: everything (programs, tests,
# benchmarks), or only the targets named (scripts/build.sh tarnwick tarnwick-cli).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ $# -gt 0 ]; then
  cmake --build build/release -j "$(nproc)" --target "$@"
else
  cmake --build build/release -j "$(nproc)"
fi
