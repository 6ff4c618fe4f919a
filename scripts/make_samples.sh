#!/usr/bin/env bash
# Regenerates the bundled sample files in samples/ with the test-side
# encoders (optimised 32-bit build in build/release32).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build/release32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake \
      -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build build/release32 --target qm_make_samples -j "$(nproc)" -- --no-print-directory >build/release32.log 2>&1 || {
  tail -n 40 build/release32.log; echo "build failed"; exit 1; }
build/release32/qm_make_samples samples
