#!/usr/bin/env bash
# Times the VG2 decode against OpenJPEG's on the same picture, one thread:
#   bash scripts/bench_vg2_vs_openjpeg.sh [RUNS]      (default 5)
# bench_vg2_decode_bench (optimised 32-bit) writes its 4096 x 4096 RGB source
# and its VG2 file (about 1 bit per pixel) and times our decode at levels 0
# and 3; the source is then coded irreversibly by opj_compress -I at the
# same file size and decoded by opj_decompress -threads 1 at full
# resolution and with -r 3. Prints megapixels per second of both, PSNR of
# both against the source, and the ratio. Files go to a RAM disk.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${1:-5}

bash scripts/setup.sh
if ! command -v opj_decompress >/dev/null || ! command -v opj_compress >/dev/null; then
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "Installing: libopenjp2-tools"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq libopenjp2-tools >/dev/null
fi

cmake --no-warn-unused-cli -S . -B build/bench32 -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake \
      -DCMAKE_BUILD_TYPE=Release -DQM_SANITIZE=OFF -DQM_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench32 --target bench_vg2_decode_bench -j "${BENCH_JOBS:-4}" -- --no-print-directory >/dev/null

work=$(mktemp -d /dev/shm/qm_vg2_vs_openjpeg.XXXXXX)
trap 'rm -rf "$work"' EXIT
VG2_BENCH_DIR=$work build/bench32/bench/bench_vg2_decode_bench --benchmark_filter='BM_VG2Decode/' \
  --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true --benchmark_format=json \
  >"$work/vg2.json"

size=$(stat -c %s "$work/image.vg2")
ratio=$(python3 -c "print(4096 * 4096 * 3 / $size)")
opj_compress -i "$work/source.ppm" -o "$work/image.j2k" -I -r "$ratio" >/dev/null

python3 - "$work" "$runs" <<'PY'
import json, math, os, statistics, subprocess, sys, time
work, runs = sys.argv[1], int(sys.argv[2])
W = lambda n: os.path.join(work, n)

def read_ppm(path):
    data = open(path, 'rb').read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos+1].isspace(): pos += 1
        if data[pos:pos+1] == b'#':
            pos = data.index(b'\n', pos)
            continue
        end = pos
        while not data[end:end+1].isspace(): end += 1
        fields.append(data[pos:end]); pos = end
    return int(fields[1]), int(fields[2]), data[pos+1:]

def psnr(a, b):
    se = sum((x - y) * (x - y) for x, y in zip(a, b))
    return 10 * math.log10(255 * 255 / (se / len(a))) if se else 99.0

def opj(reduce):
    out = W('opj%d.ppm' % reduce)
    cmd = ['opj_decompress', '-threads', '1', '-i', W('image.j2k'), '-o', out]
    if reduce: cmd += ['-r', str(reduce)]
    times = []
    for _ in range(runs):
        t = time.perf_counter(); subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL); times.append(time.perf_counter() - t)
    w, h, _ = read_ppm(out)
    return w * h / 1e6 / statistics.median(times), out

ours = {}
for b in json.load(open(W('vg2.json')))['benchmarks']:
    if b.get('aggregate_name') == 'median':
        level = int(b['run_name'].split('/')[1])
        ours[level] = b
j2k_size = os.path.getsize(W('image.j2k'))
vg2_size = os.path.getsize(W('image.vg2'))
print('file sizes: VG2 %d bytes (%.3f bpp), OpenJPEG %d bytes (%.3f bpp)' % (vg2_size, vg2_size * 8 / 4096**2, j2k_size, j2k_size * 8 / 4096**2))
_, _, src = read_ppm(W('source.ppm'))
mp0, out0 = opj(0)
mp3, _ = opj(3)
_, _, dec = read_ppm(out0)
print('PSNR level 0: VG2 %.2f dB, OpenJPEG %.2f dB' % (ours[0]['psnr_level0'], psnr(src, dec)))
print('peak heap: VG2 level 0 %.1f MB, level 3 %.1f MB' % (ours[0]['peak_heap_MB'], ours[3]['peak_heap_MB']))
for level, theirs in ((0, mp0), (3, mp3)):
    mine = ours[level]['MP/s']
    print('level %d: VG2 %.1f MP/s, OpenJPEG %.1f MP/s, ratio %.2f' % (level, mine, theirs, mine / theirs))
PY
