#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time.
#   scripts/fuzz.sh TARGET SECONDS [32|64]      (default 64)
# Builds build/fuzz32 or build/fuzz64 with clang, the kit instrumented for
# coverage and both sanitizers, then fuzzes a working copy of the target's
# seed corpus and reproducers (build/fuzzNN/corpus/TARGET, kept between runs).
# Crashes, leaks, timeouts and out-of-memory inputs land in
# build/fuzzNN/artifacts/TARGET/; the exit status is non-zero when one did.
# Extra libFuzzer flags can be given in FUZZ_FLAGS (e.g. FUZZ_FLAGS=-jobs=4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [32|64]" >&2
  echo "targets: $(sed -n '/^set(QM_FUZZ_TARGETS/,/^)/p' fuzz/CMakeLists.txt | sed '1d;$d' | tr -s ' \n' ' ')" >&2
  exit 2
fi
target=$1 seconds=$2 bits=${3:-64}
case "$bits" in 32|64) ;; *) echo "bits must be 32 or 64" >&2; exit 2 ;; esac
if ! grep -qx "  $target" <(sed -n '/^set(QM_FUZZ_TARGETS/,/^)/p' fuzz/CMakeLists.txt); then
  echo "unknown target: $target" >&2; exit 2
fi

# clang and its fuzzer runtimes (both architectures), installed when missing.
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
need=()
for p in clang libclang-rt-dev; do have "$p" || need+=("$p"); done
if [ "$bits" = 32 ]; then
  for p in g++-multilib lib32stdc++6; do have "$p" || need+=("$p"); done
fi
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "Installing: ${need[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}" >/dev/null
fi

dir=build/fuzz$bits
args=(-DCMAKE_CXX_COMPILER=clang++ -DQM_BUILD_FUZZ=ON -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF
      -DQM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g")
[ "$bits" = 32 ] && args+=(-DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake)
cmake -S . -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" --target "fuzz_$target" -j "${FUZZ_BUILD_JOBS:-4}" -- --no-print-directory >"$dir/build-$target.log" 2>&1 || {
  tail -n 40 "$dir/build-$target.log"; echo "build of fuzz_$target failed"; exit 1; }

# Bounds per target: the largest input worth mutating. Everything else
# shares the same memory and time limits.
case "$target" in
  classical_metadata|packet_headers|image_info|huge_tile) max_len=4096 ;;
  plane_records|tile_decode) max_len=16384 ;;
  frontend) max_len=32768 ;;
  *) max_len=65536 ;;
esac

corpus=$dir/corpus/$target
artifacts=$dir/artifacts/$target
mkdir -p "$corpus" "$artifacts"
cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
if [ -d "fuzz/regressions/$target" ]; then
  find "fuzz/regressions/$target" -maxdepth 1 -type f -exec cp -n {} "$corpus"/ \;
fi

leaks=1; [ "$bits" = 32 ] && leaks=0  # LeakSanitizer runs only on x86-64
# Short allocation stacks and a smaller quarantine: the run is dominated by
# the allocator otherwise; a replay of a finding prints the full stacks.
export ASAN_OPTIONS=detect_leaks=$leaks:allocator_may_return_null=1:malloc_context_size=8:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=$dir/fuzz-$target.log
set +e
# shellcheck disable=SC2086
"$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 \
  -malloc_limit_mb=1024 -timeout=10 -detect_leaks=$leaks -print_final_stats=1 \
  -artifact_prefix="$artifacts/" ${FUZZ_FLAGS:-} "$corpus" 2>&1 | tee "$log" | grep -E '^#[0-9]+ +(INITED|DONE|pulse)|ERROR|SUMMARY|stat::' 
status=${PIPESTATUS[0]}
set -e
echo "log: $log; artifacts: $artifacts/"
exit "$status"
