#!/usr/bin/env bash
# Times our VG3 decode against OpenJPEG's on the same pictures, one thread,
# side by side:
#   bash scripts/bench_vs_openjpeg.sh [PAIRS]      (default 7, at least 7)
# Writes a natural-looking 4096 x 4096 RGB image and a 2048 x 2048 grey one
# (bench/natural_image.cpp), codes each losslessly both ways (ours: the
# test-side tile encoder, 5 levels, 64 x 64 subblocks, every plane
# arithmetic-coded, RGB with colour transform 4; OpenJPEG: opj_compress
# -n 6 -b 64,64), checks once that both decodes give the picture back, then
# times the cases in turn (ours 32-bit, OpenJPEG, ours 64-bit, again ...).
# Prints per case the median of our time / OpenJPEG's time (-threads 1) and
# the peak resident memory of each side. Decodes write PPM/PGM files to a
# RAM disk (/dev/shm). Set BENCH_JOBS to change the build parallelism.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
pairs=${1:-7}
if ! [ "$pairs" -ge 7 ] 2>/dev/null; then echo "PAIRS must be a number of at least 7" >&2; exit 2; fi

bash scripts/setup.sh
# OpenJPEG's command-line tools, and GNU time for the peak memory of a run.
need=()
command -v opj_decompress >/dev/null && command -v opj_compress >/dev/null || need+=(libopenjp2-tools)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""; [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "Installing: ${need[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}" >/dev/null
fi

# The optimised configurations of scripts/bench.sh: 32-bit (the module's
# real one) and native 64-bit for comparison.
jobs=${BENCH_JOBS:-$(nproc)}
for cfg in bench32 bench64; do
  extra=(); [ "$cfg" = bench32 ] && extra=(-DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake)
  cmake --no-warn-unused-cli -S . -B "build/$cfg" "${extra[@]}" -DCMAKE_BUILD_TYPE=Release -DQM_SANITIZE=OFF \
        -DQM_BUILD_TESTS=OFF >/dev/null
  cmake --build "build/$cfg" --target natural_image vg3_to_ppm -j "$jobs" -- --no-print-directory >/dev/null
done

work=$(mktemp -d /dev/shm/qm_vs_openjpeg.XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "== writing and coding the test images in $work"
build/bench64/bench/natural_image rgb 4096 "$work/rgb.ppm" "$work/rgb.vg3"
build/bench64/bench/natural_image grey 2048 "$work/grey.pgm" "$work/grey.vg3"
opj_compress -i "$work/rgb.ppm" -o "$work/rgb.j2k" -n 6 -b 64,64 >/dev/null
opj_compress -i "$work/grey.pgm" -o "$work/grey.j2k" -n 6 -b 64,64 >/dev/null

python3 - "$work" "$pairs" "$root/build/bench32/bench/vg3_to_ppm" "$root/build/bench64/bench/vg3_to_ppm" <<'EOF'
import os, statistics, sys, time

work, pairs, ours32, ours64 = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
W = lambda name: os.path.join(work, name)

def read_pnm(path):
    """(width, height, bands, pixel bytes) of an 8-bit PPM/PGM; comments allowed."""
    data = open(path, 'rb').read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            pos = data.index(b'\n', pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    bands = {b'P5': 1, b'P6': 3}[fields[0]]
    return int(fields[1]), int(fields[2]), bands, data[pos:]

def run(cmd):
    """Wall time in seconds and peak resident memory in MiB of one run. The
    peak comes from /usr/bin/time, whose own child starts from a small
    process (a child of this one would inherit this process's peak)."""
    err_path, mem_path = W('stderr.txt'), W('peak.txt')
    actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    argv = ['/usr/bin/time', '-f', '%M', '-o', mem_path] + cmd
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, _ = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit('failed (%d): %s\n%s' % (code, ' '.join(cmd), open(err_path).read()))
    return elapsed, int(open(mem_path).read().split()[-1]) / 1024.0

def ours(exe, src, out, args):
    return [exe, '-i', W(src), '-o', W(out)] + args

def theirs(src, out, args):
    return ['opj_decompress', '-i', W(src), '-o', W(out), '-threads', '1'] + args

window = [1536, 1536, 2560, 2560]
area = ['-d', ','.join(map(str, window))]
cases = [  # name, our file, their file, output extension, options
    ('4096^2 RGB, full resolution', 'rgb.vg3', 'rgb.j2k', 'ppm', []),
    ('4096^2 RGB, level 3 (-r 3)', 'rgb.vg3', 'rgb.j2k', 'ppm', ['-r', '3']),
    ('4096^2 RGB, 1024^2 window (-d)', 'rgb.vg3', 'rgb.j2k', 'ppm', area),
    ('2048^2 grey, full resolution', 'grey.vg3', 'grey.j2k', 'pgm', []),
]

print('== file sizes (bits per pixel)')
for name, pixels in (('rgb', 4096 * 4096), ('grey', 2048 * 2048)):
    a, b = os.path.getsize(W(name + '.vg3')), os.path.getsize(W(name + '.j2k'))
    print('  %-5s ours %6.3f  OpenJPEG %6.3f  (ours %+.1f %%)' %
          (name, 8.0 * a / pixels, 8.0 * b / pixels, 100.0 * (a - b) / b))

print('== lossless check')
for src, ref in (('rgb', 'rgb.ppm'), ('grey', 'grey.pgm')):
    ext = ref[-3:]
    want = read_pnm(W(ref))
    for label, cmd in (('ours 32-bit', ours(ours32, src + '.vg3', 'check.' + ext, [])),
                       ('ours 64-bit', ours(ours64, src + '.vg3', 'check.' + ext, [])),
                       ('OpenJPEG', theirs(src + '.j2k', 'check.' + ext, []))):
        run(cmd)
        got = read_pnm(W('check.' + ext))
        if got != want:
            sys.exit('%s: %s does not decode to the original picture' % (label, src))
    # The window is the same area on both sides: the crop of the picture.
    w, h, bands, px = want
    x0, y0, x1, y1 = [v * (w // 4096) if src == 'rgb' else v // 2 for v in window]
    crop = b''.join(px[(y * w + x0) * bands:(y * w + x1) * bands] for y in range(y0, y1))
    for label, cmd in (('ours', ours(ours32, src + '.vg3', 'check.' + ext, ['-d', '%d,%d,%d,%d' % (x0, y0, x1, y1)])),
                       ('OpenJPEG', theirs(src + '.j2k', 'check.' + ext, ['-d', '%d,%d,%d,%d' % (x0, y0, x1, y1)]))):
        run(cmd)
        if read_pnm(W('check.' + ext)) != (x1 - x0, y1 - y0, bands, crop):
            sys.exit('%s: the window of %s is not the crop of the picture' % (label, src))
    del want, px, crop
    print('  %-5s both decoders lossless; windows equal the crop' % src)
os.remove(W('check.ppm'))
os.remove(W('check.pgm'))

print('== %d rounds per case (ours 32-bit, OpenJPEG, ours 64-bit), one thread, output to %s' % (pairs, work))
print('%-32s %9s %9s %9s %8s %8s %9s %9s %9s' % ('case', 'ours32 s', 'ours64 s', 'OpenJPEG', 'ratio32',
                                                 'ratio64', 'MiB ours32', 'ours64', 'OpenJPEG'))
for name, mine, theirs_file, ext, args in cases:
    t32, t64, tj, r32, r64 = [], [], [], [], []
    m32 = m64 = mj = 0.0
    for _ in range(pairs):
        a, ma = run(ours(ours32, mine, 'ours.' + ext, args))
        b, mb = run(theirs(theirs_file, 'theirs.' + ext, args))
        c, mc = run(ours(ours64, mine, 'ours.' + ext, args))
        t32.append(a); tj.append(b); t64.append(c)
        r32.append(a / b); r64.append(c / b)
        m32, mj, m64 = max(m32, ma), max(mj, mb), max(m64, mc)
    med = statistics.median
    print('%-32s %9.3f %9.3f %9.3f %8.2f %8.2f %9.1f %9.1f %9.1f' % (
        name, med(t32), med(t64), med(tj), med(r32), med(r64), m32, m64, mj))
print('ratio = our wall time / OpenJPEG\'s, median over the rounds; memory = peak resident set')
EOF
