// Detection of a one-factor matrix cov = l l^T + diag(d): the loadings from three of the
// largest entries, then every off-diagonal entry checked against l_i l_j, in O(n^2) reads of
// the caller's matrix and O(n) memory.
#include <cmath>

#include "structure/structure.hpp"

namespace tavolimbra {
namespace structure {

bool find_one_factor(std::span<const double> cov, std::size_t n, std::vector<double>& loadings,
                     std::vector<double>& uniquenesses) {
  if (n < 3) return false;
  // The lower triangle: at(i, j) for i != j.
  auto at = [&](std::size_t i, std::size_t j) { return i > j ? cov[i * n + j] : cov[j * n + i]; };
  // |cov_ij| = |l_i| |l_j|: the largest entry pairs the two largest loadings p and q, the
  // largest other entry of row p the third, r.
  std::size_t p = 0, q = 0;
  double largest = 0.0;
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (std::fabs(cov[i * n + j]) > largest) {
        largest = std::fabs(cov[i * n + j]);
        p = i;
        q = j;
      }
  if (largest == 0.0) return false;
  std::size_t r = n;
  double third = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    if (i != p && i != q && std::fabs(at(p, i)) > third) {
      third = std::fabs(at(p, i));
      r = i;
    }
  if (r == n || at(q, r) == 0.0) return false;
  const double lp2 = at(p, q) * at(p, r) / at(q, r);
  if (!(lp2 > 0) || !std::isfinite(lp2)) return false;
  const double lp = std::sqrt(lp2);

  std::vector<double> l(n), s(n);
  for (std::size_t i = 0; i < n; ++i) {
    l[i] = i == p ? lp : at(i, p) / lp;
    s[i] = std::sqrt(cov[i * n + i]);
  }
  for (std::size_t i = 1; i < n; ++i) {
    const double* row = &cov[i * n];
    const double li = l[i], si = s[i];
    bool ok = true;
    for (std::size_t j = 0; j < i; ++j)
      ok &= std::fabs(row[j] - li * l[j]) <= factor_tolerance * si * s[j];
    if (!ok) return false;
  }
  std::vector<double> d;
  if (!uniquenesses_of(cov, n, 1, l, d)) return false;
  loadings = std::move(l);
  uniquenesses = std::move(d);
  return true;
}

namespace {

// Checks every off-diagonal entry against the rows of l (n x k, row-major) and forms the
// uniquenesses; false when an entry or a uniqueness is off by more than the tolerance.
bool verified(std::span<const double> cov, std::size_t n, std::size_t k,
              const std::vector<double>& l, std::vector<double>& d) {
  std::vector<double> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = std::sqrt(cov[i * n + i]);
  for (std::size_t i = 1; i < n; ++i) {
    const double* row = &cov[i * n];
    bool ok = true;
    for (std::size_t j = 0; j < i; ++j) {
      double f = 0.0;
      for (std::size_t c = 0; c < k; ++c) f += l[i * k + c] * l[j * k + c];
      ok &= std::fabs(row[j] - f) <= factor_tolerance * s[i] * s[j];
    }
    if (!ok) return false;
  }
  return uniquenesses_of(cov, n, k, l, d);
}

}  // namespace

bool uniquenesses_of(std::span<const double> cov, std::size_t n, std::size_t k,
                     const std::vector<double>& l, std::vector<double>& d) {
  d.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = cov[i * n + i];
    double f = 0.0;
    for (std::size_t c = 0; c < k; ++c) f += l[i * k + c] * l[i * k + c];
    const double di = v - f;
    if (!(di >= -factor_tolerance * v)) return false;
    d[i] = di > 0 ? di : 0.0;
  }
  return true;
}

bool find_two_factors(std::span<const double> cov, std::size_t n, std::vector<double>& loadings,
                      std::vector<double>& uniquenesses) {
  if (n < 6) return false;
  auto at = [&](std::size_t i, std::size_t j) { return i > j ? cov[i * n + j] : cov[j * n + i]; };
  // F = L L^T agrees with cov off the diagonal and has rank 2, so F = F[:, T] M^-1 F[S, :]
  // for rows S = {p, q} and columns T = {r, s} with M = F[S, T] invertible (a skeleton):
  // (p, r) the largest entry, (q, s) the largest of the rank-one residual off p and r.
  std::size_t p = 0, r = 0;
  double largest = 0.0;
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (std::fabs(cov[i * n + j]) > largest) largest = std::fabs(cov[i * n + j]), p = i, r = j;
  if (largest == 0.0) return false;
  const double cpr = at(p, r);
  std::size_t q = n, s = n;
  double second = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == p || i == r) continue;
    for (std::size_t j = 0; j < n; ++j) {
      if (j == p || j == r || j == i) continue;
      const double e = std::fabs(at(i, j) - at(i, r) * at(p, j) / cpr);
      if (e > second) second = e, q = i, s = j;
    }
  }
  if (q == n || !(second > factor_tolerance * largest)) return false;
  // A second skeleton for the diagonal of F at r and s: rows S, columns t and u outside
  // {p, q, r, s}, picked the same way on the two rows.
  std::size_t t = n, u = n;
  double best = 0.0;
  for (std::size_t j = 0; j < n; ++j)
    if (j != p && j != q && j != r && j != s && std::fabs(at(p, j)) > best)
      best = std::fabs(at(p, j)), t = j;
  if (t == n) return false;
  best = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    if (j == p || j == q || j == r || j == s || j == t) continue;
    const double e = std::fabs(at(q, j) - at(q, t) * at(p, j) / at(p, t));
    if (e > best) best = e, u = j;
  }
  if (u == n) return false;
  // h_x = F[x, {t, u}] M2^-1 F[S, x], M2 = F[S, {t, u}].
  const double m11 = at(p, t), m12 = at(p, u), m21 = at(q, t), m22 = at(q, u);
  const double det2 = m11 * m22 - m12 * m21;
  if (!(std::fabs(det2) > 0) || !std::isfinite(det2)) return false;
  auto diagonal = [&](std::size_t x) {
    const double a1 = at(x, t), a2 = at(x, u), b1 = at(p, x), b2 = at(q, x);
    // [a1 a2] M2^-1 [b1; b2], M2^-1 = [m22 -m12; -m21 m11] / det2
    return (a1 * (m22 * b1 - m12 * b2) + a2 * (-m21 * b1 + m11 * b2)) / det2;
  };
  const double hr = diagonal(r), hs = diagonal(s), crs = at(r, s);
  // K = F[T, T] = R R^T (Cholesky); L = F[:, T] R^-T.
  if (!(hr > 0)) return false;
  const double r11 = std::sqrt(hr), r21 = crs / r11, rest = hs - r21 * r21;
  if (!(rest > 0)) return false;
  const double r22 = std::sqrt(rest);
  std::vector<double> l(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const double u1 = i == r ? hr : at(i, r), u2 = i == s ? hs : at(i, s);
    l[2 * i] = u1 / r11;
    l[2 * i + 1] = (u2 - r21 * l[2 * i]) / r22;
  }
  std::vector<double> d;
  if (!verified(cov, n, 2, l, d)) return false;
  loadings = std::move(l);
  uniquenesses = std::move(d);
  return true;
}

}  // namespace structure
}  // namespace tavolimbra
