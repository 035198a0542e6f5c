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
  std::vector<double> d(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = cov[i * n + i];
    const double di = v - l[i] * l[i];
    if (di < -factor_tolerance * v) return false;
    d[i] = di > 0 ? di : 0.0;
  }
  loadings = std::move(l);
  uniquenesses = std::move(d);
  return true;
}

}  // namespace structure
}  // namespace tavolimbra
