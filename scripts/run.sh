#!/usr/bin/env bash
# The main job: builds the filter module as a 32-bit Windows DLL, our
# stand-in PLCORE.dll and the stand-in host vorsel_host.exe (mingw-w64,
# optimised, build/win), then describes a sample file through the loaded
# DLL under Wine and decodes it into a PNG.
#   scripts/run.sh [FILE [OUT.png|OUT.ppm]]
# Defaults: samples/tile_rgb.vg3 into build/sample.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
file=${1:-samples/tile_rgb.vg3}
out=${2:-build/sample.png}

bash scripts/setup.sh
mkdir -p build
cmake --no-warn-unused-cli -S . -B build/win -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
      -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF >/dev/null
echo "== build (build/win)"
cmake --build build/win --target qm_host qm_filter_module PLCORE -j "$(nproc)" -- --no-print-directory \
      >build/win.log 2>&1 || { tail -n 40 build/win.log; echo "build failed"; exit 1; }

# A private Wine prefix, created on first use; no display is needed.
export WINEPREFIX="$root/build/win/wineprefix" WINEDEBUG=-all
[ -d "$WINEPREFIX" ] || echo "(creating the Wine prefix $WINEPREFIX once)"
# Paths as a Windows program sees them: Wine's drive Z: is /.
winpath() {
  local p
  p=$(realpath -m -- "$1")
  printf 'Z:%s' "${p//\//\\}"
}
host=build/win/module/vorsel_host.exe
module=$(winpath build/win/module/vorsel_filter.dll)
wfile=$(winpath "$file")
echo "== info $file"
wine "$host" --module "$module" info "$wfile"
echo "== dims $file"
wine "$host" --module "$module" dims "$wfile"
echo "== load $file"
wine "$host" --module "$module" load "$wfile" "$(winpath "$out")"
