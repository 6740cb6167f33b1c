#!/usr/bin/python3
"""Reference texts of the report number formats DTOA, DTOC, QTOA and QTOC.

The digits come from Python's decimal module applied to the exact binary value of each number
(Decimal(float) is exact; a 128-bit value m * 2**e is formed exactly as an integer times a power
of ten), rounded to nearest with ties to even. No C library formatting is involved. DTOA's width
test uses the common logarithm in double precision (math.log10), as the format defines it.

Output (tab-separated, one case per line; the expected text is the last field, leading blanks
kept):
  DTOA <x as float.hex()> <W> <D> <text>
  DTOC <x as float.hex()> <text>
  QTOA <m hex> <e> <W> <D> <text>      (x = (-1 if m starts with '-') * m * 2**e)
  QTOC <m hex> <e> <text>

Run: /usr/bin/python3 tools/oracles/stringlib_format_fixture.py > tessaly/StringLIB/testdata/format_fixture.tsv
"""
import math
import random
import struct
import sys
from decimal import Decimal, Context, ROUND_HALF_EVEN, localcontext

BIG = Context(prec=20000, rounding=ROUND_HALF_EVEN, Emax=10**6, Emin=-10**6)


# ---- the edits -------------------------------------------------------------------------------

def right(text, w):
    if w < 1:
        return ""
    if len(text) > w:
        return "*" * w
    return " " * (w - len(text)) + text


def nonfinite(is_nan, negative, w):
    if is_nan:
        return right("NaN", w)
    full = "-Infinity" if negative else "Infinity"
    brief = "-Inf" if negative else "Inf"
    if w >= len(full):
        return right(full, w)
    if w >= len(brief):
        return right(brief, w)
    return "*" * w


def fixed(v, negative, w, d):
    """Fixed-point edit of the exact value v (a Decimal >= 0, or 'nan'/'inf')."""
    if w < 1:
        return ""
    if v in ("nan", "inf"):
        return nonfinite(v == "nan", negative, w)
    q = v.quantize(Decimal(1).scaleb(-d), rounding=ROUND_HALF_EVEN, context=BIG)
    sign, digits, exp = q.as_tuple()
    # integer and fractional digit strings of q = digits * 10**exp, exp == -d
    s = "".join(map(str, digits))
    if d > 0:
        s = s.rjust(d + 1, "0")
        ip, fp = s[:-d], s[-d:]
    else:
        ip, fp = s, ""
    ip = ip.lstrip("0") or "0"
    zero = q == 0
    minus = negative and not zero
    text = "-" if minus else ""
    if ip == "0":
        if w > d + 1 and not (w == d + 2 and minus):
            text += "0"
    else:
        text += ip
    text += "." + fp
    return right(text, w)


def general(v, negative, w, p):
    if v in ("nan", "inf"):
        return nonfinite(v == "nan", negative, w)
    if v == 0:
        return fixed(v, False, w - 4, p - 1) + "    "
    r = Context(prec=p, rounding=ROUND_HALF_EVEN, Emax=10**6, Emin=-10**6).plus(v)
    e = r.adjusted() + 1
    if 0 <= e <= p:
        return fixed(v, negative, w - 4, p - e) + "    "
    digits = "".join(map(str, r.as_tuple().digits)).ljust(p, "0")
    text = ("-" if negative else "") + "0." + digits
    if abs(e) <= 99:
        text += ("E-" if e < 0 else "E+") + "%02d" % abs(e)
    else:
        text += ("-" if e < 0 else "+") + str(abs(e))
    return right(text, w)


def trimmed_general(v, negative, w, p, work):
    return (general(v, negative, w, p).ljust(work)).strip(" ")


def exact_double(x):
    if math.isnan(x):
        return "nan", False
    if math.isinf(x):
        return "inf", x < 0
    return Decimal(x).copy_abs(), x < 0


def dtoa(x, w, d):
    avail = w - d - 1
    if not math.isinf(x):
        if x == 0 or math.isnan(x):
            need = 1
        else:
            need = math.trunc(math.log10(abs(x))) + 1 + (1 if x < 0 else 0)
        if avail < need:
            return "*" * w
    v, neg = exact_double(x)
    return fixed(v, neg, w, d)


def dtoc(x):
    v, neg = exact_double(x)
    return trimmed_general(v, neg, 22, 12, 30)


def exact_quad(m, e):
    """|x| for x = m * 2**e, exactly, as a Decimal."""
    m = abs(m)
    if e >= 0:
        return Decimal(m << e)
    n = -e
    return Decimal(m * 5 ** n).scaleb(-n, context=BIG)


def quad_need(v, negative):
    """trunc(log10 |x|) + 1 (+1 for x < 0) from the exact value; None when too close to call."""
    adj = v.adjusted()  # 10**adj <= v < 10**(adj+1)
    # log10 v lies in [adj, adj + 1); refuse values within 1e-30 (relative) of a power of ten.
    lo = Decimal(10) ** adj
    if abs(v - lo) / lo < Decimal("1e-30") or abs(v - lo * 10) / (lo * 10) < Decimal("1e-30"):
        return None
    t = adj if adj >= 0 else adj + 1  # truncation toward zero of a value in (adj, adj + 1)
    return t + 1 + (1 if negative else 0)


def qtoa(m, e, w, d):
    v = exact_quad(m, e)
    neg = m < 0
    need = quad_need(v, neg)
    if need is None:
        return None
    if w - d - 1 < need:
        return "*" * w
    return fixed(v, neg, w, d)


def qtoc(m, e):
    return trimmed_general(exact_quad(m, e), m < 0, 30, 20, 40)


# ---- the cases -------------------------------------------------------------------------------

def random_double_bits(rng):
    while True:
        bits = rng.getrandbits(64)
        x = struct.unpack("<d", struct.pack("<Q", bits))[0]
        if not math.isnan(x) and not math.isinf(x):
            return x


def dtoa_cases(rng):
    cases = []
    # various magnitudes, widths and decimals
    for _ in range(1500):
        k = rng.randint(-12, 15)
        x = rng.uniform(1, 10) * 10.0 ** k * rng.choice((1, -1))
        d = rng.randint(0, 12)
        w = rng.randint(max(1, d - 2), d + 20)
        cases.append((x, w, d))
    # halfway cases: multiples of 2**-j that are ties at j - 1 decimals or fewer
    for _ in range(600):
        j = rng.randint(1, 12)
        n = rng.randint(-10**6, 10**6) * 2 + 1
        x = math.ldexp(n, -j)
        d = rng.randint(max(0, j - 4), j - 1) if j > 1 else 0
        w = d + rng.randint(3, 12)
        cases.append((x, w, d))
    for i in range(-20, 21):  # n + 0.5 with no decimals, and k/8 with two
        cases.append((i + 0.5, 6, 0))
        cases.append((i / 8.0, 8, 2))
        cases.append((i / 16.0, 9, 3))
    # negatives that round to zero, and small values near the rounding edge
    for _ in range(300):
        d = rng.randint(0, 8)
        x = -rng.uniform(0, 0.5) * 10.0 ** -d
        w = d + rng.randint(1, 6)
        cases.append((x, w, d))
        h = 0.5 * 10.0 ** -d
        cases.append((-h, w, d))
        cases.append((-math.nextafter(h, 1), w, d))
        cases.append((math.nextafter(h, 0), w, d))
    # narrow fields: leading zero, "-.", asterisks
    for _ in range(400):
        d = rng.randint(0, 6)
        w = rng.randint(1, d + 3)
        x = rng.uniform(-2, 2) * 10.0 ** rng.randint(-3, 1)
        cases.append((x, w, d))
    # near powers of ten (the width test) and rounding carries (99.996 -> 100.00)
    for k in range(-8, 16):
        p = 10.0 ** k
        for x in (p, math.nextafter(p, 0), math.nextafter(p, math.inf), p * (1 - 4e-5)):
            for sgn in (1, -1):
                d = rng.randint(0, 6)
                need = max(k, 0) + 1 + (1 if sgn < 0 else 0)
                for w in (d + need, d + need + 1):
                    cases.append((sgn * x, max(w, 1), d))
    # large exponents in wide fields, and arbitrary bit patterns
    for _ in range(300):
        x = random_double_bits(rng)
        d = rng.randint(0, 20)
        e = abs(x)
        digits = 1 if e < 1 else int(math.log10(e)) + 2
        w = rng.choice((d + digits + 2, d + digits, rng.randint(1, 30)))
        cases.append((x, max(w, 1), d))
    for x in (0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
              -1.7976931348623157e308):
        for d in (0, 3, 17):
            cases.append((x, 330, d))
            cases.append((x, d + 3, d))
    return cases


def dtoc_cases(rng):
    xs = []
    for _ in range(1500):
        xs.append(random_double_bits(rng))
    for _ in range(1500):
        k = rng.randint(-25, 25)
        xs.append(rng.uniform(1, 10) * 10.0 ** k * rng.choice((1, -1)))
    for k in range(-20, 21):  # around the switch between fixed and exponent forms
        for base in (1.0, 9.99999999999, 9.999999999995, 9.9999999999949, 9.9999999999951):
            x = base * 10.0 ** (k - 1)
            xs += [x, -x, math.nextafter(x, 0), math.nextafter(x, math.inf)]
    for _ in range(500):  # ties at 12 significant digits: short decimals times powers of two
        n = rng.randint(10**11, 10**12) * 10 + 5
        x = n * 2.0 ** rng.randint(-60, 20)
        xs.append(x)
        xs.append(math.ldexp(rng.randint(1, 2**20) * 2 + 1, -rng.randint(1, 40)))
    xs += [0.0, -0.0, 5e-324, -5e-324, 1e-310, 2.2250738585072014e-308, 1.7976931348623157e308,
           1e-100, 1e100, 1e-99, 1e99, 9.999999999995e-100, 9.9999999999949e98]
    return xs


def quad_cases(rng):
    cases = []
    for _ in range(800):
        m = rng.getrandbits(113) | (1 << 112)
        e = rng.choice((rng.randint(-200, 100) - 112, rng.randint(-16494, 16271)))
        if rng.random() < 0.5:
            m = -m
        cases.append((m, e))
    for _ in range(400):  # moderate magnitudes, where QTOA fields stay short
        m = rng.getrandbits(113) | (1 << 112)
        e = rng.randint(-112 - 40, -112 + 60)
        if rng.random() < 0.3:
            m = -m
        cases.append((m, e))
    for _ in range(200):  # ties: odd integers over powers of two (short exact decimals)
        n = rng.randint(1, 2**40) * 2 + 1
        cases.append((n, -rng.randint(1, 30)))
    return cases


def main():
    rng = random.Random(20261215)
    out = sys.stdout
    for x, w, d in dtoa_cases(rng):
        out.write("DTOA\t%s\t%d\t%d\t%s\n" % (x.hex(), w, d, dtoa(x, w, d)))
    for x in dtoc_cases(rng):
        out.write("DTOC\t%s\t%s\n" % (x.hex(), dtoc(x)))
    for m, e in quad_cases(rng):
        mh = ("-" if m < 0 else "") + "0x%x" % abs(m)
        out.write("QTOC\t%s\t%d\t%s\n" % (mh, e, qtoc(m, e)))
        v = exact_quad(m, e)
        digits = 1 if v < 1 else v.adjusted() + 2
        for _ in range(2):
            d = rng.randint(0, 25)
            if digits <= 60:
                w = rng.choice((d + digits + 1, d + digits, rng.randint(1, 40)))
            else:  # very large magnitudes: narrow fields only (asterisks), keeps lines short
                w = rng.randint(1, 40)
            w = max(w, 1)
            t = qtoa(m, e, w, d)
            if t is not None:
                out.write("QTOA\t%s\t%d\t%d\t%d\t%s\n" % (mh, e, w, d, t))


if __name__ == "__main__":
    main()
