#!/usr/bin/python3
"""The polynomial in t of the vector kernels' Phi (erfc_monomial in normal_inl.hpp).

The Chebyshev series of exp(x^2) erfc(x) (the table erfc_chebyshev of
src/univariate/erfc_chebyshev.hpp), summed by Clenshaw's recurrence in t = 2u as the scalar
code does, b_k = t b_{k+1} - b_{k+2} + A_k and the value (b_0 - b_2)/4, is a polynomial in t.
This script carries the recurrence out on polynomials with exact rational arithmetic on the
table's doubles, prints the coefficients of t^0 ... t^24 rounded to doubles, and the largest
ratio of the sum of the terms' magnitudes to the value over t in [-2, 1.51] (x from 0 to
26.5), which bounds how much Horner's rule can amplify rounding.

Run: /usr/bin/python3 src/numerics/erfc_monomial.py
"""

import re
from fractions import Fraction
from pathlib import Path

HERE = Path(__file__).resolve().parent
TABLE = HERE.parent / "univariate" / "erfc_chebyshev.hpp"


def chebyshev_table():
    text = TABLE.read_text()
    body = text[text.index("{", text.index("erfc_chebyshev[25]")) + 1:text.index("};")]
    return [Fraction(float(v)) for v in re.findall(r"-?[0-9.]+(?:e-?[0-9]+)?", body)]


def add(a, b):
    n = max(len(a), len(b))
    return [(a[i] if i < len(a) else 0) + (b[i] if i < len(b) else 0) for i in range(n)]


def main():
    a = chebyshev_table()
    assert len(a) == 25
    bm, b, bp = [a[24]], [Fraction(0)], [Fraction(0)]
    for i in range(23, -1, -1):
        bp, b = b, bm
        bm = add(add([Fraction(0)] + b, [-c for c in bp]), [a[i]])
    poly = [c / 4 for c in add(bm, [-c for c in bp])]
    print("inline constexpr double erfc_monomial[25] = {")
    print(",\n".join(f"    {float(c)!r}" for c in poly))
    print("};")
    worst = 0.0
    for j in range(801):
        t = Fraction(-2) + Fraction(351, 100) * j / 800
        value = sum(c * t**k for k, c in enumerate(poly))
        size = sum(abs(c * t**k) for k, c in enumerate(poly))
        worst = max(worst, float(size / abs(value)))
    print(f"// largest sum of |terms| / value over t in [-2, 1.51]: {worst:.4g}")


if __name__ == "__main__":
    main()
