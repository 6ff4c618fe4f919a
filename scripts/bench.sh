#!/usr/bin/env bash
# Builds the optimised 32-bit configuration and runs the benchmarks.
#   bash scripts/bench.sh [benchmark-name-filter]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build/bench32 -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake \
      -DCMAKE_BUILD_TYPE=Release -DQM_SANITIZE=OFF -DQM_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench32 -j "$(nproc)" -- --no-print-directory >/dev/null
for b in build/bench32/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" ${1:+--benchmark_filter="$1"}
done
