#!/usr/bin/env bash
# Sets up a fresh machine, builds the three configurations and runs every
# test. Exits non-zero on any failure.
#   x86: 32-bit with the sanitizers, over the Linux stand-ins of the Windows
#        calls (everything, filter included)
#   x64: native 64-bit with the sanitizers, the kit without the filter
#   win-test: 32-bit Windows (mingw-w64) on the real Win32 API, tests under
#        Wine in a prefix of its own (build/win-test/wineprefix); no sanitizers
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

jobs=$(nproc)
configure() {  # dir, extra args...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
}
configure build/x86 -DQM_SANITIZE=ON -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake
configure build/x64 -DQM_SANITIZE=ON
configure build/win-test -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DQM_BUILD_BENCH=OFF

status=0
for cfg in x86 x64 win-test; do
  echo "== build $cfg"
  cmake --build "build/$cfg" -j "$jobs" -- --no-print-directory >"build/$cfg.log" 2>&1 || {
    tail -n 60 "build/$cfg.log"; echo "build $cfg failed"; exit 1; }
  if grep -q 'warning:' "build/$cfg.log"; then
    grep 'warning:' "build/$cfg.log" | head -n 20
    echo "build $cfg has warnings"; status=1
  fi
done
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for cfg in x86 x64 win-test; do
  echo "== test $cfg"
  # LeakSanitizer runs only on x86-64.
  if [ "$cfg" = x64 ]; then export ASAN_OPTIONS=detect_leaks=1; else export ASAN_OPTIONS=detect_leaks=0; fi
  (cd "build/$cfg" && ctest -j "$jobs" --output-on-failure --timeout 900) || status=1
done
exit $status
