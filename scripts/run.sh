#!/usr/bin/env bash
# The main job: builds the filter module, its kernel library and the
# stand-in host (optimised 32-bit, build/release32), then describes a
# sample file through the loaded module and decodes it into a PNG.
#   scripts/run.sh [FILE [OUT.png|OUT.ppm]]
# Defaults: samples/tile_rgb.vg3 into build/sample.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
file=${1:-samples/tile_rgb.vg3}
out=${2:-build/sample.png}

bash scripts/setup.sh
mkdir -p build
cmake -S . -B build/release32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake \
      -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF >/dev/null
echo "== build (build/release32)"
cmake --build build/release32 --target qm_host qm_filter_module PLCORE -j "$(nproc)" -- --no-print-directory \
      >build/release32.log 2>&1 || { tail -n 40 build/release32.log; echo "build failed"; exit 1; }

host=build/release32/vorsel_host
module=build/release32/module/vorsel_filter.so
echo "== info $file"
"$host" --module "$module" info "$file"
echo "== dims $file"
"$host" --module "$module" dims "$file"
echo "== load $file"
"$host" --module "$module" load "$file" "$out"
