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

#include "lattice/lattice.hpp"
#include "lattice/point_set.hpp"
#include "support/threads.hpp"
#include "tavolimbra/tavolimbra.hpp"
#include "tilting/log_normal.hpp"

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

// psi, its gradient F and (when J is not empty) its Hessian J, at (x, mu); unknowns are
// ordered x_0..x_{m-1}, mu_0..mu_{m-1} with m = n - 1.
double evaluate(const Factor& f, std::span<const double> x, std::span<const double> mu,
                std::span<double> F, std::span<double> J, const Interrupt* interrupt = nullptr) {
  const std::size_t n = f.n, m = n - 1, dim = 2 * m;
  std::vector<double> w(n), q(n);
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
    q[k] = mo.one_minus_variance;
  }
  for (std::size_t j = 0; j < m; ++j) {
    double s = 0.0;
    for (std::size_t k = j + 1; k < n; ++k) s += f.L[k * n + j] * w[k];
    F[j] = s - mu[j];
    F[m + j] = mu[j] - x[j] + w[j];
  }
  if (!J.empty()) {
    std::fill(J.begin(), J.end(), 0.0);
    // The x-x block, J_ji = -sum_{k > j} L_kj L_ki q_k (i <= j), by rows of L: for each k in
    // increasing order the products are subtracted from the lower triangle, contiguous in i,
    // which is the same sequence of operations per entry as the sum over k, then mirrored.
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
  return psi;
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

// log of the tilted samples' weights at `count` points of a block: w holds coordinate k of
// point p at w[k * block_points + p] (n - 1 coordinates in (0, 1)), z the samples in the same
// layout. Step by step over the whole block, so that the inner products run over points
// (sum over j < k in increasing j for every point, contiguous and vectorised).
void block_log_weights(const Factor& f, std::span<const double> mu, const double* w, int count,
                       double* __restrict z, double* __restrict logw) {
  const std::size_t n = f.n, m = n - 1;
  const auto points = static_cast<std::size_t>(count);
  double c[block_points];
  for (std::size_t p = 0; p < points; ++p) logw[p] = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t p = 0; p < points; ++p) c[p] = 0.0;
    const double* row = &f.L[k * n];
    for (std::size_t j = 0; j < k; ++j) {
      const double l = row[j];
      if (l == 0.0) continue;
      const double* __restrict zj = z + j * block_points;
      if (points == block_points) {  // the usual full block: a fixed trip count vectorises
        for (std::size_t p = 0; p < block_points; ++p) c[p] += l * zj[p];
      } else {
        for (std::size_t p = 0; p < points; ++p) c[p] += l * zj[p];
      }
    }
    if (k < m) {
      const double muk = mu[k];
      const double* wk = w + k * block_points;
      double* __restrict zk = z + k * block_points;
      for (std::size_t p = 0; p < points; ++p) {
        double lp;
        const double t =
            truncated_normal_quantile(f.lower[k] - c[p] - muk, f.upper[k] - c[p] - muk, wk[p], &lp);
        zk[p] = muk + t;
        logw[p] += lp + muk * (0.5 * muk - zk[p]);
      }
    } else {
      for (std::size_t p = 0; p < points; ++p)
        logw[p] += log_normal_interval(f.lower[k] - c[p], f.upper[k] - c[p]);
    }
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
  return evaluate(factor, x, mu, gradient, {});
}

Tilt solve_tilt(const Factor& f, const Interrupt* interrupt) {
  const std::size_t m = f.n - 1, dim = 2 * m;
  Tilt t;
  t.x.assign(f.start.begin(), f.start.begin() + static_cast<std::ptrdiff_t>(m));
  t.mu.assign(m, 0.0);
  std::vector<double> F(dim), J(dim * dim), step(dim), x2(m), mu2(m), F2(dim);
  t.psi = evaluate(f, t.x, t.mu, F, J, interrupt);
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
    if (!solve_dense(J, step, dim, interrupt)) break;
    double scale = 1.0, next_norm = 0.0, next_psi = 0.0;
    bool moved = false;
    for (int h = 0; h < 40; ++h, scale *= 0.5) {
      for (std::size_t i = 0; i < m; ++i) {
        x2[i] = t.x[i] + scale * step[i];
        mu2[i] = t.mu[i] + scale * step[m + i];
      }
      next_psi = evaluate(f, x2, mu2, F2, {});
      next_norm = squared_norm(F2);
      if (std::isfinite(next_psi) && next_norm < (1.0 - 1e-4 * scale) * norm) {
        moved = true;
        break;
      }
    }
    if (!moved) break;
    t.x = x2;
    t.mu = mu2;
    t.psi = evaluate(f, t.x, t.mu, F, J, interrupt);
    norm = squared_norm(F);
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
  points.prepare(lattice::point_kind, m, K, options.seed);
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
    const std::uint64_t span = end - begin;
    const std::uint64_t block = std::min<std::uint64_t>(span, block_points);
    const std::size_t per_shift = static_cast<std::size_t>(span / block);
    const std::size_t items = per_shift * K;
    item_sums.assign(items, LogSum{});
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    auto work = [&](bool calling) {
      std::vector<double> w(m * block_points), z(n * block_points), logw(block_points);
      for (;;) {
        const std::size_t item = next.fetch_add(1, std::memory_order_relaxed);
        if (item >= items || stop.load(std::memory_order_relaxed)) return;
        const std::size_t s = item / per_shift;
        const std::uint64_t first = begin + static_cast<std::uint64_t>(item % per_shift) * block;
        const int count = static_cast<int>(block);
        for (std::size_t k = 0; k < m; ++k) points.fill(s, k, first, count, &w[k * block_points]);
        block_log_weights(f, tilt.mu, w.data(), count, z.data(), logw.data());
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

  // The first level has 512 points per shift (fewer when the budget is smaller, at least 8):
  // with 128, stopping after the first pass left the reported error below the true one in 3
  // of 100 seeds at n = 3; with 512 in none.
  int level = 9;
  while (level > 3 && static_cast<std::int64_t>(K) << level > options.max_evaluations) --level;
  std::uint64_t done = 0;
  for (;;) {
    if (options.interrupt && *options.interrupt && (*options.interrupt)()) throw Interrupted();
    const std::uint64_t total = std::uint64_t{1} << level;
    run_pass(done, total);
    e.evaluations += static_cast<std::int64_t>(K) * static_cast<std::int64_t>(total - done);
    done = total;

    // Per-shift means relative to the largest one, their mean and standard error.
    std::vector<double> lm(K);
    double ref = neg_inf;
    for (unsigned s = 0; s < K; ++s) {
      lm[s] = sums[s].max + std::log(sums[s].sum / static_cast<double>(done));
      ref = std::max(ref, lm[s]);
    }
    if (ref == neg_inf) {  // every weight vanished: nothing of the region was reached
      e.log_value = neg_inf;
      e.log_error = std::numeric_limits<double>::infinity();
      e.relative_error = std::numeric_limits<double>::infinity();
    } else {
      double mean = 0.0;
      for (unsigned s = 0; s < K; ++s) mean += std::exp(lm[s] - ref);
      mean /= K;
      double var = 0.0;
      for (unsigned s = 0; s < K; ++s) {
        const double dv = std::exp(lm[s] - ref) - mean;
        var += dv * dv;
      }
      var /= (K - 1.0);
      const double rel = error_multiple * std::sqrt(var / K) / mean;
      e.log_value = ref + std::log(mean);
      e.relative_error = rel;
      e.log_error = rel < 1.0 ? -std::log1p(-rel) : std::numeric_limits<double>::infinity();
    }
    if (e.log_error <= options.log_tolerance) {
      e.converged = true;
      break;
    }
    // The next pass: the levels that the relative error predicts (to first order the log
    // error is the relative error), fewer where the budget ends.
    int grow = std::min(
        lattice::growth_levels(e.relative_error, options.log_tolerance, convergence_rate),
        top_level - level);
    const auto cost = [&](int g) {
      return static_cast<std::int64_t>(K) *
             static_cast<std::int64_t>((std::uint64_t{1} << (level + g)) - done);
    };
    while (grow > 0 && e.evaluations + cost(grow) > options.max_evaluations) --grow;
    if (grow == 0) break;
    level += grow;
  }
  return e;
}

}  // namespace tavolimbra::tilting
