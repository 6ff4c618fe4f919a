#!/usr/bin/env bash
# The speed line of the Windows build: the filter DLL under Wine against
# the Linux module, both 32-bit and optimised, each loaded by its host and
# decoding the 4096 x 4096 RGB benchmark picture (bench/natural_image.cpp,
# as in scripts/bench_vs_openjpeg.sh) through `load` into a PPM, side by
# side in turn:
#   bash scripts/bench_dll.sh [ROUNDS]      (default 7)
# The Wine prefix's server is started first and kept up (wineserver -p),
# so no round pays for starting it. Checks once that both write the same
# file; prints the median of the DLL's time / the Linux module's time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rounds=${1:-7}
if ! [ "$rounds" -ge 1 ] 2>/dev/null; then echo "ROUNDS must be a positive number" >&2; exit 2; fi

bash scripts/setup.sh
jobs=${BENCH_JOBS:-$(nproc)}
cmake --no-warn-unused-cli -S . -B build/bench64 -DCMAKE_BUILD_TYPE=Release -DQM_SANITIZE=OFF \
      -DQM_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench64 --target natural_image -j "$jobs" -- --no-print-directory >/dev/null
cmake --no-warn-unused-cli -S . -B build/release32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake \
      -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build build/release32 --target qm_host qm_filter_module PLCORE -j "$jobs" -- --no-print-directory >/dev/null
cmake --no-warn-unused-cli -S . -B build/win -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
      -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build build/win --target qm_host qm_filter_module PLCORE -j "$jobs" -- --no-print-directory >/dev/null

export WINEPREFIX="$root/build/win/wineprefix" WINEDEBUG=-all
work=$(mktemp -d /dev/shm/qm_dll.XXXXXX)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
# A first run makes the prefix; its server must be gone before ours, kept
# up for every round, starts.
if [ ! -d "$WINEPREFIX" ]; then wineboot -i >/dev/null 2>&1; wineserver -w; fi
wineserver -p
wine cmd /c exit 0 >/dev/null 2>&1  # the server is warm

echo "== writing and coding the test picture in $work"
build/bench64/bench/natural_image rgb 4096 "$work/rgb.ppm" "$work/rgb.vg3"
rm -f "$work/rgb.ppm"

python3 - "$work" "$rounds" "$root" <<'PY'
import os, statistics, subprocess, sys, time

work, rounds, root = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def winpath(p):
    return 'Z:' + os.path.abspath(p).replace('/', '\\')
linux = [os.path.join(root, 'build/release32/vorsel_host'), '--module',
         os.path.join(root, 'build/release32/module/vorsel_filter.so'), 'load',
         os.path.join(work, 'rgb.vg3'), os.path.join(work, 'linux.ppm'), '--width', '4096']
dll = ['wine', os.path.join(root, 'build/win/module/vorsel_host.exe'), '--module',
       winpath(os.path.join(root, 'build/win/module/vorsel_filter.dll')), 'load',
       winpath(os.path.join(work, 'rgb.vg3')), winpath(os.path.join(work, 'dll.ppm')), '--width', '4096']

def run(cmd):
    start = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit('failed (%d): %s\n%s' % (r.returncode, ' '.join(cmd), r.stderr.decode(errors='replace')))
    return elapsed

run(linux)
run(dll)
if open(os.path.join(work, 'linux.ppm'), 'rb').read() != open(os.path.join(work, 'dll.ppm'), 'rb').read():
    sys.exit('the DLL and the Linux module wrote different pictures')
print('== both hosts wrote the same 4096 x 4096 picture; %d rounds (Linux module, DLL under Wine)' % rounds)
tl, tw, ratio = [], [], []
for _ in range(rounds):
    a = run(linux)
    b = run(dll)
    tl.append(a); tw.append(b); ratio.append(b / a)
med = statistics.median
print('%-44s %10s %10s %7s' % ('case', 'Linux s', 'DLL s', 'ratio'))
print('%-44s %10.3f %10.3f %7.2f' % ('4096^2 RGB, host load into PPM', med(tl), med(tw), med(ratio)))
print('ratio = DLL under Wine / Linux module, wall time of the host\'s load, median over the rounds')
PY
