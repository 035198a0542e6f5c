// Minimax tilting for normal rectangles. With z ~ N(0, I) and the unit-diagonal factor L,
// P = E over the sequential truncated proposals of prod_k exp(mu_k^2/2 - z_k mu_k) (Phi(b_k) -
// Phi(a_k)), a_k = l_k - sum_j L_kj z_j - mu_k (b_k likewise), for any tilt mu; the tilt at
// the saddle point of psi(x, mu) = sum_k [log(Phi(b_k) - Phi(a_k)) + mu_k^2/2 - x_k mu_k]
// makes the weights nearly constant, so the relative error stays bounded as P -> 0.
#include "tilting/tilting.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "lattice/kernels.hpp"
#include "lattice/lattice.hpp"
#include "lattice/passes.hpp"
#include "lattice/point_set.hpp"
#include "support/threads.hpp"
#include "tavolimbra/tavolimbra.hpp"
#include "tilting/log_normal.hpp"
#include "tilting/tilted_kernels.hpp"

namespace tavolimbra::tilting {
namespace {

constexpr double neg_inf = -std::numeric_limits<double>::infinity();

// Points per block of the estimate's work items, and the Gram-elimination rows or factor
// steps between two polls of the interrupt.
constexpr int block_points = 128;
constexpr std::size_t poll_rows = 16;

// Throws Interrupted when the caller's check says so.
void poll(const Interrupt* interrupt) {
  if (interrupt != nullptr && *interrupt && (*interrupt)()) throw Interrupted();
}

// A pivot whose conditional variance is below this share of the variable's own variance is
// zero: the variable is then a linear combination of the earlier ones.
constexpr double singular_share = 1e-10;

// Solves A x = r in place (A n*n row-major, destroyed) by elimination with partial
// pivoting; false when a pivot vanishes.
bool solve_dense(std::vector<double>& A, std::vector<double>& r, std::size_t n,
                 const Interrupt* interrupt) {
  for (std::size_t k = 0; k < n; ++k) {
    if (k % poll_rows == 0) poll(interrupt);
    std::size_t p = k;
    for (std::size_t i = k + 1; i < n; ++i)
      if (std::fabs(A[i * n + k]) > std::fabs(A[p * n + k])) p = i;
    if (!(std::fabs(A[p * n + k]) > 0.0)) return false;
    if (p != k) {
      for (std::size_t j = 0; j < n; ++j) std::swap(A[k * n + j], A[p * n + j]);
      std::swap(r[k], r[p]);
    }
    const double inv = 1.0 / A[k * n + k];
    for (std::size_t i = k + 1; i < n; ++i) {
      const double f = A[i * n + k] * inv;
      if (f == 0.0) continue;
      for (std::size_t j = k; j < n; ++j) A[i * n + j] -= f * A[k * n + j];
      r[i] -= f * r[k];
    }
  }
  for (std::size_t k = n; k-- > 0;) {
    double s = r[k];
    for (std::size_t j = k + 1; j < n; ++j) s -= A[k * n + j] * r[j];
    r[k] = s / A[k * n + k];
  }
  return true;
}

// psi and its gradient F at (x, mu), with the truncated moments' 1 - variance q_k of every
// row k (when q is not empty); unknowns are ordered x_0..x_{m-1}, mu_0..mu_{m-1}, m = n - 1.
double evaluate(const Factor& f, std::span<const double> x, std::span<const double> mu,
                std::span<double> F, std::span<double> q = {}) {
  const std::size_t n = f.n, m = n - 1;
  std::vector<double> w(n);
  double psi = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    double c = 0.0;
    for (std::size_t j = 0; j < k; ++j) c += f.L[k * n + j] * x[j];
    const double muk = k < m ? mu[k] : 0.0;
    const double a = f.lower[k] - c - muk, b = f.upper[k] - c - muk;
    const double lp = log_normal_interval(a, b);
    psi += lp;
    if (k < m) psi += muk * (0.5 * muk - x[k]);
    const TruncatedMoments mo = truncated_normal_moments(a, b, lp);
    w[k] = mo.mean;
    if (!q.empty()) q[k] = mo.one_minus_variance;
  }
  for (std::size_t j = 0; j < m; ++j) {
    double s = 0.0;
    for (std::size_t k = j + 1; k < n; ++k) s += f.L[k * n + j] * w[k];
    F[j] = s - mu[j];
    F[m + j] = mu[j] - x[j] + w[j];
  }
  return psi;
}

// The Hessian J of psi (2m x 2m, row-major) from q: the x-x block
// -sum_{k > max(i, j)} L_ki L_kj q_k, the x-mu block -B^T and the mu-x block -B with
// B = I + diag(q) L (the rows and columns below m), and the mu-mu block diag(1 - q).
void hessian(const Factor& f, std::span<const double> q, std::vector<double>& J,
             const Interrupt* interrupt) {
  const std::size_t n = f.n, m = n - 1, dim = 2 * m;
  J.assign(dim * dim, 0.0);
  // The x-x block by rows of L: for each k in increasing order the products are subtracted
  // from the lower triangle, contiguous in i, which is the same sequence of operations per
  // entry as the sum over k, then mirrored.
  for (std::size_t k = 1; k < n; ++k) {
    if (k % poll_rows == 0) poll(interrupt);
    const double* lk = &f.L[k * n];
    const double qk = q[k];
    for (std::size_t j = 0; j < std::min(k, m); ++j) {
      const double lkj = lk[j];
      double* __restrict jj = &J[j * dim];
      for (std::size_t i = 0; i <= j; ++i) jj[i] -= lkj * lk[i] * qk;
    }
  }
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t i = 0; i < j; ++i) J[i * dim + j] = J[j * dim + i];
  }
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t i = 0; i < m; ++i) {
      double v = i > j ? -q[i] * f.L[i * n + j] : 0.0;
      if (i == j) v = -1.0;
      J[j * dim + m + i] = J[(m + i) * dim + j] = v;
    }
    J[(m + j) * dim + m + j] = 1.0 - q[j];
  }
}

// The Newton step J step = -F by eliminating mu. With d = 1 - q (the mu-mu block) and B as in
// hessian(), the mu rows give step_mu = (B step_x - F_mu) / d, and the x rows leave
//   M step_x = F_x + B^T D^-1 F_mu,  M = L^T C L + D^-1 + sym(diag(q / d) L),
// C = diag(q_k / d_k) for k < m and q_{n-1} for the last row: M is symmetric positive
// definite, an m x m system solved by Cholesky's method instead of the 2m x 2m one by
// elimination. M is built and factored as its upper triangle by rows (U^T U, every inner loop
// contiguous). False when some d is not positive or a pivot is not: the caller then solves
// the whole system.
bool schur_step(const Factor& f, std::span<const double> q, std::span<const double> F,
                std::span<double> step, std::vector<double>& U, const Interrupt* interrupt) {
  const std::size_t n = f.n, m = n - 1;
  constexpr double least_variance = 1e-8;
  for (std::size_t j = 0; j < m; ++j)
    if (!(1.0 - q[j] > least_variance)) return false;
  U.assign(m * m, 0.0);
  std::vector<double> a(m);
  // sum_k c_k L_ki L_kj over the rows k, for i <= j < min(k, m)
  for (std::size_t k = 1; k < n; ++k) {
    if (k % poll_rows == 0) poll(interrupt);
    const double* lk = &f.L[k * n];
    const double ck = k < m ? q[k] / (1.0 - q[k]) : q[k];
    if (ck == 0.0) continue;
    const std::size_t top = std::min(k, m);
    for (std::size_t i = 0; i < top; ++i) a[i] = ck * lk[i];
    upper_rank_one(a.data(), lk, U.data(), m, 0, top);
  }
  for (std::size_t j = 0; j < m; ++j) {
    const double dj = 1.0 - q[j], r = q[j] / dj;
    U[j * m + j] += 1.0 / dj;
    for (std::size_t i = 0; i < j; ++i) U[i * m + j] += r * f.L[j * n + i];
  }
  // Cholesky, right-looking by rows: row k divided by its pivot, then subtracted from the
  // rows below.
  for (std::size_t k = 0; k < m; ++k) {
    if (k % poll_rows == 0) poll(interrupt);
    double* __restrict uk = &U[k * m];
    if (!(uk[k] > 0.0)) return false;
    const double pivot = std::sqrt(uk[k]);
    const double inv = 1.0 / pivot;
    uk[k] = pivot;
    for (std::size_t j = k + 1; j < m; ++j) {
      uk[j] *= inv;
      a[j] = -uk[j];
    }
    upper_rank_one(a.data(), uk, U.data(), m, k + 1, m);
  }
  // The right-hand side F_x + B^T D^-1 F_mu, then U^T y = rhs and U step_x = y.
  std::vector<double> y(m);
  for (std::size_t j = 0; j < m; ++j) y[j] = F[j] + F[m + j] / (1.0 - q[j]);
  for (std::size_t i = 1; i < m; ++i) {
    const double g = q[i] * F[m + i] / (1.0 - q[i]);
    if (g == 0.0) continue;
    const double* li = &f.L[i * n];
    for (std::size_t j = 0; j < i; ++j) y[j] += g * li[j];
  }
  for (std::size_t k = 0; k < m; ++k) {
    const double v = y[k] / U[k * m + k];
    y[k] = v;
    const double* uk = &U[k * m];
    for (std::size_t j = k + 1; j < m; ++j) y[j] -= v * uk[j];
  }
  for (std::size_t k = m; k-- > 0;) {
    const double* uk = &U[k * m];
    double s = y[k];
    for (std::size_t j = k + 1; j < m; ++j) s -= uk[j] * step[j];
    step[k] = s / uk[k];
  }
  for (std::size_t j = 0; j < m; ++j) {
    double s = step[j];
    const double* lj = &f.L[j * n];
    for (std::size_t i = 0; i < j; ++i) s += q[j] * lj[i] * step[i];
    step[m + j] = (s - F[m + j]) / (1.0 - q[j]);
  }
  return true;
}

double squared_norm(std::span<const double> v) {
  double s = 0.0;
  for (double e : v) s += e * e;
  return s;
}

// Running log-sum-exp of one shift's log-weights.
struct LogSum {
  double max = neg_inf;
  double sum = 0.0;
  void add(double v) {
    if (v == neg_inf) return;
    if (v > max) {
      sum = sum * std::exp(max - v) + 1.0;
      max = v;
    } else {
      sum += std::exp(v - max);
    }
  }
  void add(const LogSum& o) {
    if (o.max == neg_inf) return;
    if (o.max > max) {
      sum = sum * std::exp(max - o.max) + o.sum;
      max = o.max;
    } else {
      sum += o.sum * std::exp(o.max - max);
    }
  }
};

// log of the tilted samples' weights at `points` points of a block (a multiple of 16): w holds
// coordinate k of point p at w[k * points + p] (n - 1 coordinates in (0, 1)), z the samples
// in the same layout, sums panel_steps rows of points. Step by step over the whole block: the
// inner products of a panel of steps with the earlier samples in one sweep (the lattice
// driver's blocked kernels), then each step's Phi, log mass and draw on vectors.
void block_log_weights(const Factor& f, std::span<const double> mu, const double* w,
                       std::size_t points, double* z, double* sums, double* logw) {
  const std::size_t n = f.n, m = n - 1;
  for (std::size_t p = 0; p < points; ++p) logw[p] = 0.0;
  std::size_t panel_first = 0, panel_count = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (k == panel_first + panel_count) {
      panel_first = k;
      panel_count = std::min(lattice::panel_steps, n - k);
      lattice::panel_sums(f.rows.data(), panel_first, panel_count, z, sums, points);
    }
    double* const s = sums + (k - panel_first) * points;
    lattice::add_products(f.rows.data() + k * (k - 1) / 2, panel_first, k, z, s, points);
    const double lk = f.lower[k], uk = f.upper[k];
    const LimitKind kind = lk == neg_inf                                   ? LimitKind::lower_open
                           : uk == std::numeric_limits<double>::infinity() ? LimitKind::upper_open
                                                                           : LimitKind::general;
    const bool draw = k < m;
    tilted_step(kind, draw, lk, uk, draw ? mu[k] : 0.0, s, w + k * points, z + k * points, logw,
                points);
  }
}

}  // namespace

Factor factorize(std::span<const double> lower, std::span<const double> upper,
                 std::span<const double> cov, const Interrupt* interrupt) {
  poll(interrupt);
  // The lattice driver's reordered factor: its rows divided by the pivots are the unit lower
  // triangular L, its limits divided by the pivots the rows' limits.
  lattice::Factor g;
  lattice::factorize({lower, upper, cov, inf}, g, interrupt);
  poll(interrupt);
  Factor f;
  const std::size_t n = lower.size();
  f.n = n;
  // A variable without variance, a deterministic one, or a pivot whose conditional variance
  // is below singular_share of the variable's own leaves no usable factor.
  f.singular = g.infeasible || g.rank != n || !g.extras.empty() ||
               std::any_of(g.pivot.begin(), g.pivot.end(),
                           [](double s) { return !(s * s > singular_share); });
  if (f.singular) return f;
  f.order = g.order;
  f.start = g.start;
  f.lower = g.lower;
  f.upper = g.upper;
  f.rows = g.coefficients;
  f.L.assign(n * n, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    const double* row = g.coefficients.data() + k * (k - 1) / 2;
    for (std::size_t j = 0; j < k; ++j) f.L[k * n + j] = row[j];
    f.L[k * n + k] = 1.0;
  }
  return f;
}

double tilt_function(const Factor& factor, std::span<const double> x, std::span<const double> mu,
                     std::span<double> gradient) {
  return evaluate(factor, x, mu, gradient);
}

Tilt solve_tilt(const Factor& f, const Interrupt* interrupt) {
  const std::size_t m = f.n - 1, dim = 2 * m;
  Tilt t;
  t.x.assign(f.start.begin(), f.start.begin() + static_cast<std::ptrdiff_t>(m));
  t.mu.assign(m, 0.0);
  std::vector<double> F(dim), q(f.n), J, U, step(dim), x2(m), mu2(m), F2(dim);
  poll(interrupt);
  t.psi = evaluate(f, t.x, t.mu, F, q);
  if (m == 0) {
    t.solved = true;
    return t;
  }
  double norm = squared_norm(F);
  // Newton's method on grad psi = 0, steps halved until |F| shrinks. psi is convex in mu
  // and concave in x, so its Hessian is indefinite and a merit on |F|^2 is the one to use.
  for (int it = 0; it < 100; ++it) {
    t.iterations = it;
    if (std::sqrt(norm) <= 1e-10 * (1.0 + std::sqrt(static_cast<double>(dim)))) {
      t.solved = true;
      return t;
    }
    for (std::size_t i = 0; i < dim; ++i) step[i] = -F[i];
    if (!schur_step(f, q, F, step, U, interrupt)) {
      for (std::size_t i = 0; i < dim; ++i) step[i] = -F[i];
      hessian(f, q, J, interrupt);
      if (!solve_dense(J, step, dim, interrupt)) break;
    }
    double scale = 1.0, next_norm = 0.0, next_psi = 0.0;
    bool moved = false;
    for (int h = 0; h < 40; ++h, scale *= 0.5) {
      for (std::size_t i = 0; i < m; ++i) {
        x2[i] = t.x[i] + scale * step[i];
        mu2[i] = t.mu[i] + scale * step[m + i];
      }
      next_psi = evaluate(f, x2, mu2, F2, q);
      next_norm = squared_norm(F2);
      if (std::isfinite(next_psi) && next_norm < (1.0 - 1e-4 * scale) * norm) {
        moved = true;
        break;
      }
    }
    if (!moved) break;
    t.x = x2;
    t.mu = mu2;
    t.psi = next_psi;
    F.swap(F2);
    norm = next_norm;
    poll(interrupt);
  }
  t.solved = std::sqrt(norm) <= 1e-8 * (1.0 + std::sqrt(static_cast<double>(dim)));
  return t;
}

Estimate estimate_log(const Factor& f, const Tilt& tilt, const EstimateOptions& options) {
  const std::size_t n = f.n, m = n - 1;
  const unsigned K = std::max(2u, options.shifts);
  Estimate e;
  if (m == 0) {  // one variable: the interval's mass itself
    e.log_value = log_normal_interval(f.lower[0], f.upper[0]);
    e.converged = true;
    return e;
  }
  lattice::PointSet points;
  points.prepare(lattice::point_kind, m, K, options.seed, 0);
  std::vector<LogSum> sums(K);
  unsigned threads = options.threads == 0 ? std::thread::hardware_concurrency() : options.threads;
  threads = std::max(threads, 1u);
  const int top_level = lattice::PointSet::max_level(lattice::point_kind);

  // Points [begin, end) of every shift, as items of one shift and one block (or fewer points
  // at the first levels); threads take the next item from a shared counter, each item's
  // log-sum has its own slot and the slots are added in item order, so the bits do not
  // depend on the thread count. The calling thread polls the interrupt after each item.
  std::vector<LogSum> item_sums;
  auto run_pass = [&](std::uint64_t begin, std::uint64_t end) {
    points.extend(end);  // before the threads read the point set
    const std::uint64_t span = end - begin;
    const std::uint64_t block = std::min<std::uint64_t>(span, block_points);
    const std::size_t per_shift = static_cast<std::size_t>(span / block);
    const std::size_t items = per_shift * K;
    item_sums.assign(items, LogSum{});
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    // Blocks of fewer points than a multiple of 16 are padded (coordinates 1/2); the padding's
    // weights are not added.
    const int count = static_cast<int>(block);
    const std::size_t padded = (block + 15) / 16 * 16;
    auto work = [&](bool calling) {
      std::vector<double> w(m * padded, 0.5), z(n * padded), logw(padded),
          sums(lattice::panel_steps * padded);
      for (;;) {
        const std::size_t item = next.fetch_add(1, std::memory_order_relaxed);
        if (item >= items || stop.load(std::memory_order_relaxed)) return;
        const std::size_t s = item / per_shift;
        const std::uint64_t first = begin + static_cast<std::uint64_t>(item % per_shift) * block;
        for (std::size_t k = 0; k < m; ++k) points.fill(s, k, first, count, &w[k * padded]);
        block_log_weights(f, tilt.mu, w.data(), padded, z.data(), sums.data(), logw.data());
        LogSum sum;
        for (int p = 0; p < count; ++p) sum.add(logw[static_cast<std::size_t>(p)]);
        item_sums[item] = sum;
        if (calling && options.interrupt && *options.interrupt && (*options.interrupt)()) {
          stop.store(true, std::memory_order_relaxed);
          return;
        }
      }
    };
    const std::size_t used = std::min<std::size_t>(threads, items);
    if (used <= 1) {
      work(true);
    } else {
      support::run_threads(used, [&](std::size_t t) { work(t == 0); });
    }
    if (stop.load()) throw Interrupted();
    for (std::size_t i = 0; i < items; ++i) sums[i / per_shift].add(item_sums[i]);
  };

  // The first level has 512 points per shift (fewer when the budget is smaller, at least 8).
  // Its share of misses does not depend on that size: over 4000 seeds at n = 3 the first
  // pass missed 4 standard errors in 0.45% of runs with 128 points and 0.43% with 512.
  int level = 9;
  while (level > 3 && static_cast<std::int64_t>(K) << level > options.max_evaluations) --level;
  int half = 2 * level;
  std::uint64_t done = 0;
  std::vector<double> log_means(K), ratios(K);
  for (;;) {
    if (options.interrupt && *options.interrupt && (*options.interrupt)()) throw Interrupted();
    const std::uint64_t total = lattice::half_level_points(half);
    run_pass(done, total);
    e.evaluations += static_cast<std::int64_t>(K) * static_cast<std::int64_t>(total - done);
    done = total;

    for (unsigned s = 0; s < K; ++s)
      log_means[s] = sums[s].max + std::log(sums[s].sum / static_cast<double>(done));
    const LogSpread spread = log_spread(log_means, ratios);
    e.log_value = spread.log_value;
    e.relative_error = spread.relative_error;
    e.log_error = spread.log_error;
    if (e.log_error <= options.log_tolerance) {
      e.converged = true;
      break;
    }
    // The relative error whose log error is the tolerance: 1 - exp(-tolerance).
    const int grow = lattice::next_pass_growth(
        e.relative_error, -std::expm1(-options.log_tolerance), convergence_rate,
        {half, done, K, e.evaluations, options.max_evaluations, top_level});
    if (grow == 0) break;
    half += grow;
  }
  return e;
}

LogSpread log_spread(std::span<const double> log_means, std::span<double> ratios) {
  const std::size_t K = log_means.size();
  double ref = neg_inf;
  for (const double lm : log_means) ref = std::max(ref, lm);
  if (ref == neg_inf)  // every weight vanished: nothing of the region was reached
    return {neg_inf, std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::infinity(), 0.0};
  double mean = 0.0;
  for (std::size_t s = 0; s < K; ++s) {
    ratios[s] = std::exp(log_means[s] - ref);
    mean += ratios[s];
  }
  mean /= static_cast<double>(K);
  double var = 0.0;
  for (std::size_t s = 0; s < K; ++s) var += (ratios[s] - mean) * (ratios[s] - mean);
  var /= (static_cast<double>(K) - 1.0);
  const double rel = error_multiple * std::sqrt(var / static_cast<double>(K)) / mean;
  return {ref + std::log(mean), rel,
          rel < 1.0 ? -std::log1p(-rel) : std::numeric_limits<double>::infinity(), mean};
}

}  // namespace tavolimbra::tilting
