// Detection of a matrix that is a diagonal plus a rank of 3 to 8, cov = L L^T + diag(d):
// cross approximation of the off-diagonal part on pivots off the diagonal (rows R and
// columns C disjoint, so that F = F[:, C] F[R, C]^-1 F[R, :] holds for the rank-k part F with
// every entry used known), its diagonal at C from a second such skeleton, L from the Cholesky
// factor of F[C, C], then every off-diagonal entry verified. O(n k^2) to refuse a general
// matrix, O(n^2 k) to accept one.
#include <algorithm>
#include <cmath>

#include "structure/structure.hpp"

namespace tavolimbra {
namespace structure {
namespace {

// A cross approximation of the off-diagonal entries: the residual
// E(i, j) = cov_ij - sum_s u[s][i] w[s][j] for i != j outside the used indices (the pivots'
// rows and columns, and those excluded from the start).
struct Cross {
  std::size_t n = 0;
  std::vector<double> u, w;  // rank rows of n
  std::vector<std::size_t> rows, columns;
  std::vector<char> used;
  std::size_t rank() const { return rows.size(); }
};

class Detector {
 public:
  Detector(std::span<const double> cov, std::size_t n) : cov_(cov), n_(n), s_(n), e_(n) {
    for (std::size_t i = 0; i < n; ++i) s_[i] = std::sqrt(cov[i * n + i]);
  }
  double at(std::size_t i, std::size_t j) const {
    return i > j ? cov_[i * n_ + j] : cov_[j * n_ + i];
  }
  double scale(std::size_t i) const { return s_[i]; }

  // The residual row i of the cross over the free columns into e_ (0 elsewhere); returns
  // the column of its largest entry relative to the tolerance, or n when none exceeds it.
  std::size_t residual_row(const Cross& x, std::size_t i) {
    double best = 1.0;
    std::size_t column = n_;
    for (std::size_t j = 0; j < n_; ++j) e_[j] = j == i || x.used[j] ? 0.0 : at(i, j);
    for (std::size_t s = 0; s < x.rank(); ++s) {
      const double ui = x.u[s * n_ + i];
      const double* ws = &x.w[s * n_];
      for (std::size_t j = 0; j < n_; ++j) e_[j] -= ui * ws[j];
    }
    for (std::size_t j = 0; j < n_; ++j) {
      if (j == i || x.used[j]) continue;
      const double bound = factor_tolerance * s_[i] * s_[j];
      const double r = std::fabs(e_[j]);
      if (r > bound && r > best * bound) best = r / bound, column = j;
    }
    return column;
  }

  // Adds the pivot (i, j), E(i, j) != 0, to the cross; returns the free row with the largest
  // entry of the new residual column (n when none is left).
  std::size_t add_pivot(Cross& x, std::size_t i, std::size_t j) {
    // e_ holds residual row i (residual_row was called for it).
    const double pivot = e_[j];
    x.w.insert(x.w.end(), e_.begin(), e_.end());
    x.w[x.rank() * n_ + j] = 0.0;
    std::vector<double> col(n_, 0.0);
    for (std::size_t r = 0; r < n_; ++r) {
      if (r == j || r == i || x.used[r]) continue;
      double v = at(r, j);
      for (std::size_t s = 0; s < x.rank(); ++s) v -= x.u[s * n_ + r] * x.w[s * n_ + j];
      col[r] = v / pivot;
    }
    col[i] = 1.0;
    x.u.insert(x.u.end(), col.begin(), col.end());
    x.rows.push_back(i);
    x.columns.push_back(j);
    x.used[i] = x.used[j] = 1;
    std::size_t next = n_;
    double best = 0.0;
    for (std::size_t r = 0; r < n_; ++r) {
      const double v = x.used[r] || !(s_[r] > 0) ? 0.0 : std::fabs(col[r]) / s_[r];
      if (v > best) best = v, next = r;
    }
    return next;
  }

  // The largest residual entry relative to its tolerance over every free pair: (row, column)
  // or (n, n) when all are within it.
  std::pair<std::size_t, std::size_t> scan(const Cross& x) {
    std::pair<std::size_t, std::size_t> worst{n_, n_};
    double best = 1.0;
    for (std::size_t i = 0; i < n_; ++i) {
      if (x.used[i]) continue;
      const std::size_t j = residual_row(x, i);
      if (j == n_) continue;
      const double r = std::fabs(e_[j]) / (factor_tolerance * s_[i] * s_[j]);
      if (r > best) best = r, worst = {i, j};
    }
    return worst;
  }

  // Grows the cross to `want` pivots (a full scan when the rows run out), or, with
  // exact_rank, until the residual vanishes within the tolerance; false when it needs more
  // than max_rank pivots or no free pivot is left.
  bool grow(Cross& x, std::size_t max_rank, bool exact_rank, std::size_t want = 0) {
    std::size_t row = n_;
    for (std::size_t i = 0; i < n_ && row == n_; ++i)
      if (!x.used[i]) row = i;
    for (;;) {
      if (!exact_rank && x.rank() == want) return true;
      std::size_t column = row == n_ ? n_ : residual_row(x, row);
      if (column == n_) {
        // This row is within the tolerance: the largest residual entry anywhere decides.
        const auto [i, j] = scan(x);
        if (i == n_) return exact_rank;
        row = i;
        column = residual_row(x, row);
      }
      if (x.rank() == max_rank) return false;
      row = add_pivot(x, row, column);
    }
  }

 private:
  std::span<const double> cov_;
  std::size_t n_;
  std::vector<double> s_, e_;
};

// Solves the k x k system a z = b (row-major a, destroyed) by Gaussian elimination with
// partial pivoting; false when a is singular.
bool solve(std::vector<double>& a, std::vector<double>& b, std::size_t k) {
  for (std::size_t c = 0; c < k; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < k; ++r)
      if (std::fabs(a[r * k + c]) > std::fabs(a[p * k + c])) p = r;
    if (!(std::fabs(a[p * k + c]) > 0)) return false;
    if (p != c) {
      for (std::size_t q = 0; q < k; ++q) std::swap(a[c * k + q], a[p * k + q]);
      std::swap(b[c], b[p]);
    }
    for (std::size_t r = c + 1; r < k; ++r) {
      const double f = a[r * k + c] / a[c * k + c];
      for (std::size_t q = c; q < k; ++q) a[r * k + q] -= f * a[c * k + q];
      b[r] -= f * b[c];
    }
  }
  for (std::size_t c = k; c-- > 0;) {
    double z = b[c];
    for (std::size_t q = c + 1; q < k; ++q) z -= a[c * k + q] * b[q];
    b[c] = z / a[c * k + c];
  }
  return true;
}

}  // namespace

bool find_factors(std::span<const double> cov, std::size_t n, std::vector<double>& loadings,
                  std::vector<double>& uniquenesses) {
  const std::size_t max_rank = std::min(max_detected_factors, n / 4);
  if (max_rank < 3) return false;
  Detector det(cov, n);
  Cross first;
  first.n = n;
  first.used.assign(n, 0);
  if (!det.grow(first, max_rank, true)) return false;
  const std::size_t k = first.rank();
  if (k < 3) return false;
  // A second skeleton on the other variables gives the diagonal of F at the columns C:
  // h_c = cov[c, C2] M2^-1 cov[R2, c], M2 = cov[R2, C2].
  Cross second;
  second.n = n;
  second.used = first.used;
  if (!det.grow(second, k, false, k)) return false;
  std::vector<double> m2(k * k), h(k);
  for (std::size_t a = 0; a < k; ++a) {
    const std::size_t c = first.columns[a];
    for (std::size_t r = 0; r < k; ++r)
      for (std::size_t q = 0; q < k; ++q) m2[r * k + q] = det.at(second.rows[r], second.columns[q]);
    std::vector<double> z(k);
    for (std::size_t r = 0; r < k; ++r) z[r] = det.at(second.rows[r], c);
    if (!solve(m2, z, k)) return false;
    double v = 0.0;
    for (std::size_t q = 0; q < k; ++q) v += det.at(c, second.columns[q]) * z[q];
    h[a] = v;
  }
  // K = F[C, C] = R R^T; L = F[:, C] R^-T, row by row.
  std::vector<double> chol(k * k, 0.0);
  for (std::size_t a = 0; a < k; ++a) {
    for (std::size_t b = 0; b <= a; ++b) {
      double v = a == b ? h[a] : det.at(first.columns[a], first.columns[b]);
      for (std::size_t q = 0; q < b; ++q) v -= chol[a * k + q] * chol[b * k + q];
      if (a == b) {
        if (!(v > 0)) return false;
        chol[a * k + a] = std::sqrt(v);
      } else {
        chol[a * k + b] = v / chol[b * k + b];
      }
    }
  }
  std::vector<double> l(n * k);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t a = 0; a < k; ++a) {
      const std::size_t c = first.columns[a];
      double v = i == c ? h[a] : det.at(i, c);
      for (std::size_t q = 0; q < a; ++q) v -= chol[a * k + q] * l[i * k + q];
      l[i * k + a] = v / chol[a * k + a];
    }
  }
  // Every off-diagonal entry within the tolerance, row by row over the factors' columns
  // (a loop over j that vectorises).
  std::vector<double> columns(k * n), row(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t a = 0; a < k; ++a) columns[a * n + i] = l[i * k + a];
  for (std::size_t i = 1; i < n; ++i) {
    std::fill(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(i), 0.0);
    for (std::size_t a = 0; a < k; ++a) {
      const double lia = l[i * k + a];
      const double* ca = &columns[a * n];
      for (std::size_t j = 0; j < i; ++j) row[j] += lia * ca[j];
    }
    const double* ci = &cov[i * n];
    const double si = det.scale(i) * factor_tolerance;
    bool ok = true;
    for (std::size_t j = 0; j < i; ++j) ok &= std::fabs(ci[j] - row[j]) <= si * det.scale(j);
    if (!ok) return false;
  }
  std::vector<double> d;
  if (!uniquenesses_of(cov, n, k, l, d)) return false;
  loadings = std::move(l);
  uniquenesses = std::move(d);
  return true;
}

}  // namespace structure
}  // namespace tavolimbra
