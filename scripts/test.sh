#!/usr/bin/env bash
# Installs what is missing, builds Release and runs every test, then builds the engine's tests
# with AddressSanitizer and UndefinedBehaviorSanitizer and runs them too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Paths under the checkout are hashed relative to it, so a fresh clone anywhere reuses what
# earlier builds of the same sources compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
jobs=$(nproc)

echo "== Source format"
bash scripts/check-format.sh

echo "== Release build and tests"
bash scripts/build.sh
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 1500

echo "== Sanitizer build (ASan + UBSan) and engine tests"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_SANITIZE=ON \
  -DTW_BUILD_GUI=OFF -DTW_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 3000
