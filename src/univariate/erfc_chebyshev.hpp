// The Chebyshev expansion of exp(x^2) erfc(x) behind the normal distribution function of
// mvphi_. The numerics layer's vector kernels sum the same series rewritten as a polynomial
// (src/numerics/erfc_monomial.py derives it from this table).
#pragma once

namespace tavolimbra {

// Chebyshev coefficients A0..A24 of exp(x^2) erfc(x) in u = (4x - 15)/(4x + 15).
inline constexpr double erfc_chebyshev[25] = {
    0.6101430819232004,     -0.4348412727125775,     0.1763511936436055,
    -0.06071079560924941,   0.017712068995694115,    -0.004321119385567294,
    0.0008542166768870987,  -0.00012715509060916275, 1.1248167243671189e-05,
    3.1306388542182096e-07, -2.70988068537762e-07,   3.073762270140769e-08,
    2.515620384817623e-09,  -1.0289299213203192e-09, 2.994405211994994e-11,
    2.6051789687266936e-11, -2.6348399241719693e-12, -6.434045098906365e-13,
    1.1245740180166345e-13, 1.7281533389986097e-14,  -4.264101694942375e-15,
    -5.45371977880191e-16,  1.58697607761671e-16,    2.0899837844334e-17,
    -5.900526869409e-18,
};

}  // namespace tavolimbra
