#!/usr/bin/env python3
"""Generate transformers/qm_cmykLabTable.cpp, the CMYK to L, a, b colour table.

Run from the repository root:  python3 scripts/gen_cmyk_lab_table.py
The output is deterministic; the script checks every stated property of the
table before it writes anything and stops with an error if one fails.

Table layout (see transformers/qm_cmykLabTable.h): a node count of 6, 256
input-curve records (cyan, magenta, yellow, black), a 7x7x7x7 grid of encoded
L, a, b in 16 bits (black fastest, cyan slowest; node 6 repeats node 5) and an
output curve 257 * i.

The ink model
-------------
Colours are computed wavelength by wavelength, 380..730 nm in 5 nm steps, and
turned into CIE XYZ with an analytic fit of the 1931 standard observer (sums
of Gaussians with different widths either side of their peaks). Colorimetry is relative to the bare paper, taken as an ideal
white; XYZ are scaled to the white point (0.9505, 1, 1.0891) used by the
L, a, b to RGB conversion, so the paper encodes as L 100, a 0, b 0.

Each ink is a transparent film with an optical density at every wavelength:
  * cyan: a skewed Gaussian absorption band in the red (peak 630 nm) plus an
    unwanted absorption band in the blue-green;
  * magenta: a skewed Gaussian band in the green (peak near 535 nm) plus a flat
    unwanted density;
  * yellow: a skewed Gaussian band in the blue (peak 410 nm) plus a flat
    unwanted density;
  * black: a flat density of 4, a near-ideal absorber; full black is the
    table's black point and encodes as L 0.
Peak density, band width and unwanted density of cyan, magenta and yellow are
solved so that each solid ink alone lands exactly on its stated colour.

Tints are halftones: coverage u of an ink (the grid axis, 0..1) grows by dot
gain to e = u + 4 g u (1 - u), and the ink filters light as a Yule-Nielsen
halftone layer, T = ((1 - e) + e * 10^(-D / n))^n with n = 1.8. Overprints
multiply the layers' transmittances (Beer-Lambert: densities add). The dot
gains of cyan, magenta and yellow are solved so that the 20 % four-ink patch
lands on its stated colour; black has a fixed dot gain of 0.12.

Two quantities tune the overprints: the centre of cyan's unwanted band sets
how pure the cyan-yellow green is (the least a of the grid), and a soft limit
on the blue side sets the least b.

The soft limit is a colorimetric adjustment, not ink physics. Below the knee
b = -44 the computed b approaches a floor exponentially,
  b' = -44 - r (1 - exp((b + 44) / r)),
with the same value and slope at the knee and rising with b throughout; its
depth r is fitted. The films alone make the cyan-magenta blue about b -60,
bluer than the least b the table must reach (-52). A spectral term for light
reflected at the ink surface would pale that blue, but it would also lift
full black above L 0, which the table must keep, so the limit acts on b
alone and leaves L and a as the films give them. It stands in for the chroma
that deep blue overprints lose in print. It moves only nodes near the
cyan-magenta edge: 14 of the 1296 distinct nodes lie past the knee, 10 of
them change their encoded b, by at most 8 (full cyan plus magenta).

Encoding: L 0..100 as round(L * 255 / 100), a and b as round(value) + 128,
each clamped to 0..255 and stored times 256.

Input curves: the tone response of the press, curve(x) = x (h + (1 - h) x^p)
for ink value x = i / 255, scaled to 0..65535 and rounded; h and p are solved
per curve so that indices 1 and 128 give the stated values (cyan has its own
curve; magenta, yellow and black share one).
"""

import math
import os
import sys

WL = [380 + 5 * i for i in range(71)]


def lobe(l, mu, s1, s2):
    s = s1 if l < mu else s2
    t = (l - mu) / s
    return math.exp(-0.5 * t * t)


XBAR = [1.056 * lobe(l, 599.8, 37.9, 31.0) + 0.362 * lobe(l, 442.0, 16.0, 26.7)
        - 0.065 * lobe(l, 501.1, 20.4, 26.2) for l in WL]
YBAR = [0.821 * lobe(l, 568.8, 46.9, 40.5) + 0.286 * lobe(l, 530.9, 16.3, 31.1) for l in WL]
ZBAR = [1.217 * lobe(l, 437.0, 11.8, 36.0) + 0.681 * lobe(l, 459.0, 26.0, 13.8) for l in WL]
SX, SY, SZ = sum(XBAR), sum(YBAR), sum(ZBAR)

YULE_NIELSEN = 1.8
BLACK_DENSITY = 4.0
BLACK_GAIN = 0.12
B_KNEE = -44.0


def lab_f(t):
    d = 6.0 / 29.0
    return t ** (1.0 / 3.0) if t > d ** 3 else t / (3 * d * d) + 4.0 / 29.0


def soft_limit_b(b, room):
    if b >= B_KNEE:
        return b
    return B_KNEE - room * (1.0 - math.exp(-(B_KNEE - b) / room))


def to_lab(refl, room):
    # Relative to the paper, so the white-point factors cancel in the ratios.
    x = sum(r * c for r, c in zip(refl, XBAR)) / SX
    y = sum(r * c for r, c in zip(refl, YBAR)) / SY
    z = sum(r * c for r, c in zip(refl, ZBAR)) / SZ
    fx, fy, fz = lab_f(x), lab_f(y), lab_f(z)
    return (116 * fy - 16, 500 * (fx - fy), soft_limit_b(200 * (fy - fz), room))


def linsolve(a, b):
    n = len(b)
    m = [a[i][:] + [b[i]] for i in range(n)]
    for c in range(n):
        piv = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[piv] = m[piv], m[c]
        for r in range(n):
            if r != c:
                f = m[r][c] / m[c][c]
                m[r] = [u - f * v for u, v in zip(m[r], m[c])]
    return [m[i][n] / m[i][i] for i in range(n)]


def newton(fun, x, steps, valid, tol=1e-10):
    """Damped Newton with a forward-difference Jacobian."""
    r = fun(x)
    for _ in range(200):
        if max(abs(v) for v in r) < tol:
            return x, r
        jac = []
        for j in range(len(x)):
            xx = list(x)
            xx[j] += steps[j]
            rr = fun(xx)
            jac.append([(rr[i] - r[i]) / steps[j] for i in range(len(r))])
        a = [[jac[j][i] for j in range(len(x))] for i in range(len(r))]
        dx = linsolve(a, [-v for v in r])
        lam = 1.0
        while True:
            xn = [x[i] + lam * dx[i] for i in range(len(x))]
            if valid(xn):
                rn = fun(xn)
                if max(abs(v) for v in rn) < max(abs(v) for v in r):
                    break
            lam *= 0.5
            if lam < 1e-6:
                sys.exit("gen_cmyk_lab_table: solver stalled at %r (residual %r)" % (x, r))
        x, r = xn, rn
    sys.exit("gen_cmyk_lab_table: solver did not converge")


def decode(node_value):
    l8, a8, b8 = [v // 256 for v in node_value]
    return (l8 * 100.0 / 255.0, a8 - 128.0, b8 - 128.0)


# Stated colours (encoded 16-bit L, a, b) of the solids and of the 20 % patch.
CYAN_SOLID = (40704, 24832, 20480)
MAGENTA_SOLID = (31232, 54016, 32000)
YELLOW_SOLID = (61440, 29184, 58368)
QUARTER_PATCH = (38912, 33792, 34304)
LEAST_A, LEAST_B = 12544, 19456


def ink_density(kind, p, cyan_blue_centre):
    d, mu, s1, s2, u = p
    if kind == "c":
        return [d * lobe(l, mu, s1, s2) + u * lobe(l, cyan_blue_centre, 60.0, 60.0) for l in WL]
    return [d * lobe(l, mu, s1, s2) + u for l in WL]


INK_SHAPES = {  # peak wavelength, width ratio right/left, starting guess
    "c": (630.0, 0.8, [1.68, 44.3, 0.156], CYAN_SOLID),
    "m": (535.0, 0.6, [2.7, 54.0, 0.026], MAGENTA_SOLID),
    "y": (410.0, 0.7, [3.05, 56.7, 0.0288], YELLOW_SOLID),
}


def solve_ink(kind, cyan_blue_centre, room, cache={}):
    key = (kind, cyan_blue_centre if kind == "c" else None, room)
    if key not in cache:
        mu, ratio, x0, target = INK_SHAPES[kind]
        target = decode(target)

        def fun(x):
            dens = ink_density(kind, (x[0], mu, x[1], ratio * x[1], x[2]), cyan_blue_centre)
            got = to_lab([10 ** -v for v in dens], room)
            return [g - t for g, t in zip(got, target)]

        x, _ = newton(fun, x0, [1e-5, 1e-4, 1e-6],
                      lambda x: x[0] > 0 and x[1] > 5 and x[2] >= 0)
        cache[key] = ink_density(kind, (x[0], mu, x[1], ratio * x[1], x[2]), cyan_blue_centre)
    return cache[key]


def coverage(u, gain):
    return u + 4.0 * gain * u * (1.0 - u)


class Model:
    def __init__(self, params):
        self.cyan_blue_centre, self.room, gc, gm, gy = params
        self.gains = (gc, gm, gy, BLACK_GAIN)
        self.dens = (solve_ink("c", self.cyan_blue_centre, self.room),
                     solve_ink("m", self.cyan_blue_centre, self.room),
                     solve_ink("y", self.cyan_blue_centre, self.room),
                     [BLACK_DENSITY] * len(WL))

    def lab(self, u):
        n = YULE_NIELSEN
        e = [coverage(u[i], self.gains[i]) for i in range(4)]
        refl = []
        for w in range(len(WL)):
            t = 1.0
            for i in range(4):
                if e[i] > 0:
                    t *= ((1 - e[i]) + e[i] * 10 ** (-self.dens[i][w] / n)) ** n
            refl.append(t)
        return to_lab(refl, self.room)


def encode(lab):
    L, a, b = lab
    l8 = min(255, max(0, int(round(L * 255.0 / 100.0))))
    a8 = min(255, max(0, int(round(a)) + 128))
    b8 = min(255, max(0, int(round(b)) + 128))
    return (l8 * 256, a8 * 256, b8 * 256)


CMY_NODES = [(c, m, y, 0) for c in range(6) for m in range(6) for y in range(6)]


def fit_model():
    quarter = decode(QUARTER_PATCH)
    least_a = LEAST_A / 256 - 128.0
    least_b = LEAST_B / 256 - 128.0

    def fun(p):
        model = Model(p)
        labs = [model.lab([v / 5.0 for v in nd]) for nd in CMY_NODES]
        q = model.lab([0.2] * 4)
        return [min(l[1] for l in labs) - least_a, min(l[2] for l in labs) - least_b,
                q[0] - quarter[0], q[1] - quarter[1], q[2] - quarter[2]]

    p, _ = newton(fun, [500.0, 8.0, 0.12, 0.12, 0.12], [0.01, 1e-3, 1e-5, 1e-5, 1e-5],
                  lambda p: 440 < p[0] < 560 and 0.5 < p[1] < 40 and
                  all(0 <= g < 0.25 for g in p[2:]), tol=1e-7)
    return Model(p), p


def tone_curve(at1, at128):
    def value(h, p, x):
        return 65535.0 * x * (h + (1 - h) * x ** p)

    def fun(x):
        return [value(x[0], x[1], 1 / 255.0) - at1, value(x[0], x[1], 128 / 255.0) - at128]

    (h, p), _ = newton(fun, [0.7, 1.5], [1e-7, 1e-6], lambda x: 0 < x[0] < 1 and x[1] > 0)
    return [int(round(value(h, p, i / 255.0))) for i in range(256)], (h, p)


def node_index(c, m, y, k):
    return ((c * 7 + m) * 7 + y) * 7 + k


def build():
    model, params = fit_model()
    distinct = {}
    for c in range(6):
        for m in range(6):
            for y in range(6):
                for k in range(6):
                    distinct[(c, m, y, k)] = encode(model.lab([c / 5.0, m / 5.0, y / 5.0, k / 5.0]))
    grid = []
    for c in range(7):
        for m in range(7):
            for y in range(7):
                for k in range(7):
                    grid.append(distinct[(min(c, 5), min(m, 5), min(y, 5), min(k, 5))])
    cyan, cyan_params = tone_curve(194, 27616)
    other, other_params = tone_curve(170, 25248)
    curves = [(cyan[i], other[i], other[i], other[i]) for i in range(256)]
    return grid, curves, params, cyan_params, other_params


def check(grid, curves):
    def fail(what):
        sys.exit("gen_cmyk_lab_table: property failed: " + what)

    for band in range(4):
        col = [r[band] for r in curves]
        if col[0] != 0 or col[255] != 65535:
            fail("curve ends")
        if any(col[i] > col[i + 1] for i in range(255)):
            fail("curve not monotone")
    if curves[128] != (27616, 25248, 25248, 25248) or curves[1] != (194, 170, 170, 170):
        fail("curve values at 1 and 128")
    if any(v % 256 for node in grid for v in node):
        fail("multiples of 256")
    for c in range(7):
        for m in range(7):
            for y in range(7):
                for k in range(7):
                    want = grid[node_index(min(c, 5), min(m, 5), min(y, 5), min(k, 5))]
                    if grid[node_index(c, m, y, k)] != want:
                        fail("node 6 repeats node 5")
    ranges = [(min(n[i] for n in grid), max(n[i] for n in grid)) for i in range(3)]
    if ranges != [(0, 65280), (12544, 54016), (19456, 58368)]:
        fail("ranges %r" % ranges)
    telling = {
        (0, 0, 0, 0): (65280, 32768, 32768), (0, 0, 0, 5): (0, 32768, 32768),
        (5, 0, 0, 0): CYAN_SOLID, (0, 5, 0, 0): MAGENTA_SOLID, (0, 0, 5, 0): YELLOW_SOLID,
        (5, 5, 5, 5): (0, 32768, 32768), (1, 1, 1, 1): QUARTER_PATCH,
    }
    for node, want in telling.items():
        if grid[node_index(*node)] != want:
            fail("telling node %r is %r" % (node, grid[node_index(*node)]))


def emit(path, grid, curves, params, cyan_params, other_params):
    out = []
    out.append("// Generated by scripts/gen_cmyk_lab_table.py; do not edit. The script")
    out.append("// documents the ink model and checks the table's properties.")
    out.append("// Fitted: cyan blue-band centre %.6f nm, blue soft-limit depth %.6f," % (params[0], params[1]))
    out.append("// dot gains cyan %.6f, magenta %.6f, yellow %.6f;" % tuple(params[2:]))
    out.append("// tone curves (h, p): cyan (%.9f, %.9f), others (%.9f, %.9f)."
               % (cyan_params + other_params))
    out.append('#include "qm_cmykLabTable.h"')
    out.append("")
    out.append("namespace Quillmark {")
    out.append("")
    out.append("const CmykLabTable cmyk_lab_table = {")
    out.append("    6,")
    out.append("    {")
    for i in range(0, 256, 4):
        out.append("        " + " ".join("{%d, %d, %d, %d}," % r for r in curves[i:i + 4]))
    out.append("    },")
    out.append("    {")
    for i in range(0, len(grid), 7):
        out.append("        " + " ".join("{%d, %d, %d}," % n for n in grid[i:i + 7]))
    out.append("    },")
    out.append("    {")
    for i in range(0, 256, 8):
        out.append("        " + " ".join("%d," % (257 * j) for j in range(i, i + 8)))
    out.append("    },")
    out.append("};")
    out.append("")
    out.append("}  // namespace Quillmark")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    grid, curves, params, cyan_params, other_params = build()
    check(grid, curves)
    emit(os.path.join(root, "transformers", "qm_cmykLabTable.cpp"), grid, curves, params,
         cyan_params, other_params)


if __name__ == "__main__":
    main()
