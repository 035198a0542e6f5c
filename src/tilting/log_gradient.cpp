// d log P with respect to the limits and the mean, for probabilities far below the smallest
// double: the derivative of the minimax-tilted estimator on its own points. For a fixed tilt
// mu the estimator is unbiased for P whatever mu is, so its derivative in the limits at fixed
// mu and points estimates dP (the tilt's own dependence on the limits drops out); the ratio
// sum_p e^{w_p} dw_p / sum_p e^{w_p} of the log-weights w_p is then d log P, on the log scale
// throughout. Each point's dw comes from a reverse sweep through the sequential conditioning,
// over blocks of points on the sampler's vector step and the lattice driver's inner products;
// the matrix part goes through the adjoint of the Cholesky factor, as for the one-pass gradient.
#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "core/internal.hpp"
#include "gradient/one_pass.hpp"
#include "lattice/kernels.hpp"
#include "lattice/lattice.hpp"
#include "lattice/passes.hpp"
#include "lattice/point_set.hpp"
#include "tavolimbra/tavolimbra.hpp"
#include "tilting/log_normal.hpp"
#include "tilting/tilted_kernels.hpp"
#include "tilting/tilting.hpp"

namespace tavolimbra {
namespace {

constexpr double neg_inf = -std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t block_points = 128;

// exp(log_a - log_b), 0 when a is 0 (an infinite limit).
double ratio(double log_a, double log_b) {
  return log_a == neg_inf ? 0.0 : std::exp(log_a - log_b);
}

// Sums over a block's points in this many interleaved partial sums (then added in order), so
// that they run on vectors; points come in multiples of 16.
constexpr std::size_t partial_sums = 8;
double total(const double (&x)[partial_sums]) {
  double s = 0.0;
  for (std::size_t i = 0; i < partial_sums; ++i) s += x[i];
  return s;
}

// y += l x over a block's points, eight at a time (inlined into each instruction set's copy of the
// caller).
[[gnu::always_inline]] inline void add_scaled(double l, const double* __restrict x,
                                              double* __restrict y, std::size_t points) {
  for (std::size_t p = 0; p < points; p += partial_sums)
    for (std::size_t i = 0; i < partial_sums; ++i) y[p + i] += l * x[p + i];
}

// sum_p x_p y_p in partial sums.
[[gnu::always_inline]] inline double dot(const double* __restrict x, const double* __restrict y,
                                         std::size_t points) {
  double acc[partial_sums] = {};
  for (std::size_t p = 0; p < points; p += partial_sums)
    for (std::size_t i = 0; i < partial_sums; ++i) acc[i] += x[p + i] * y[p + i];
  return total(acc);
}

// The vector step's form for a row's limits, as the sampler chooses it.
tilting::LimitKind limit_kind(double lower, double upper) {
  if (lower == neg_inf) return tilting::LimitKind::lower_open;
  if (upper == std::numeric_limits<double>::infinity()) return tilting::LimitKind::upper_open;
  return tilting::LimitKind::general;
}

// Working arrays of one thread's blocks of points: row k of each at k * points (points a
// multiple of 16, at most block_points).
struct BlockWork {
  std::vector<double> w, z, c, lp, zbar, sums, logw, e, lobar, hibar, fs;
  explicit BlockWork(std::size_t n) {
    const std::size_t rows = std::max<std::size_t>(n, 1) * block_points;
    w.assign(rows, 0.5);  // padding coordinates stay in (0, 1)
    for (auto* v : {&z, &c, &lp, &zbar}) v->assign(rows, 0.0);
    sums.assign(lattice::panel_steps * block_points, 0.0);
    for (auto* v : {&logw, &e, &lobar, &hibar, &fs}) v->assign(block_points, 0.0);
  }
};

// Per shift: the largest log-weight so far, sum_p e^{w_p - max} and sum_p e^{w_p - max} dw_p
// (lower then upper per step, then the coefficients' packed rows).
struct ShiftSum {
  double max = neg_inf, sum = 0.0;
  std::vector<double> weighted;
};

// The forward sweep of a block on the sampler's vector step (the lattice driver's blocked
// inner products, then Phi, the log mass and the draw per step), keeping per step the sums
// c, the log masses and the draws; then each point's e^{w_p - max} with the shift's running
// maximum moved to the block's largest weight; then the reverse sweep, dw_p per step
// accumulated into the shift's weighted sums over the block's first `count` points.
TAVOLIMBRA_LATTICE_CLONES void block_gradient(const tilting::Factor& f,
                                              const std::vector<double>& mu, std::size_t points,
                                              int count, bool want_cov, BlockWork& b,
                                              ShiftSum& sum) {
  const std::size_t n = f.n, m = n - 1;
  double* const z = b.z.data();
  double* const logw = b.logw.data();
  for (std::size_t p = 0; p < points; ++p) logw[p] = 0.0;
  std::size_t panel_first = 0, panel_count = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (k == panel_first + panel_count) {
      panel_first = k;
      panel_count = std::min(lattice::panel_steps, n - k);
      lattice::panel_sums(f.rows.data(), panel_first, panel_count, z, b.sums.data(), points);
    }
    double* const s = b.sums.data() + (k - panel_first) * points;
    lattice::add_products(f.rows.data() + k * (k - 1) / 2, panel_first, k, z, s, points);
    std::copy(s, s + points, b.c.data() + k * points);
    const double lk = f.lower[k], uk = f.upper[k];
    const tilting::LimitKind kind = limit_kind(lk, uk);
    const bool draw = k < m;
    tilting::tilted_step(kind, draw, lk, uk, draw ? mu[k] : 0.0, s, b.w.data() + k * points,
                         z + k * points, logw, b.lp.data() + k * points, points);
  }

  // The points' weights relative to the shift's largest one; points of weight 0 (and the
  // padding) add nothing, whatever their dw.
  double top = sum.max;
  for (int p = 0; p < count; ++p) top = std::max(top, logw[p]);
  if (top == neg_inf) return;
  if (top > sum.max) {
    const double scale = sum.max == neg_inf ? 0.0 : std::exp(sum.max - top);
    sum.sum *= scale;
    for (double& x : sum.weighted) x *= scale;
    sum.max = top;
  }
  double* const e = b.e.data();
  for (std::size_t p = 0; p < points; ++p)
    e[p] = static_cast<int>(p) < count && logw[p] != neg_inf ? std::exp(logw[p] - top) : 0.0;
  for (int p = 0; p < count; ++p) sum.sum += e[p];

  // Reverse sweep: zbar_k = d logw / d z_k, starting from the tilt's term -mu_k z_k.
  double* const zbar = b.zbar.data();
  for (std::size_t k = 0; k < m; ++k) std::fill(zbar + k * points, zbar + (k + 1) * points, -mu[k]);
  double* const lobar = b.lobar.data();
  double* const hibar = b.hibar.data();
  double* const fs = b.fs.data();
  for (std::size_t k = n; k-- > 0;) {
    const double muk = k < m ? mu[k] : 0.0;
    const double lk = f.lower[k], uk = f.upper[k];
    const double* const ck = b.c.data() + k * points;
    const double* const lpk = b.lp.data() + k * points;
    const tilting::LimitKind kind = limit_kind(lk, uk);
    tilting::tilted_step_derivatives(kind, k < m, lk, uk, muk, ck, z + k * points,
                                     b.w.data() + k * points, lpk, zbar + k * points, lobar, hibar,
                                     points);
    double lo_sum[partial_sums] = {}, hi_sum[partial_sums] = {};
    for (std::size_t p = 0; p < points; p += partial_sums) {
      for (std::size_t i = 0; i < partial_sums; ++i) {
        const double ep = e[p + i], lo = lobar[p + i], hi = hibar[p + i];
        const double cbar = -(lo + hi);
        const bool used = ep > 0.0;
        lo_sum[i] += used ? ep * lo : 0.0;
        hi_sum[i] += used ? ep * hi : 0.0;
        fs[p + i] = used ? ep * cbar : 0.0;
        lobar[p + i] = cbar;  // from here on: d logw / d c_k
      }
    }
    sum.weighted[k] += total(lo_sum);
    sum.weighted[n + k] += total(hi_sum);
    const double* const row = f.rows.data() + k * (k - 1) / 2;
    for (std::size_t j = 0; j < k; ++j) {
      const double l = row[j];
      double* const zbj = zbar + j * points;
      if (l != 0.0) add_scaled(l, lobar, zbj, points);
      if (want_cov) sum.weighted[2 * n + k * (k - 1) / 2 + j] += dot(fs, z + j * points, points);
    }
  }
}

void set_value(LogResult& r) {
  if (std::isfinite(r.log_value) && r.log_value < std::log(std::numeric_limits<double>::min())) {
    r.value = 0.0;
    r.underflow = true;
  } else {
    r.value = std::exp(r.log_value);
  }
}

bool is_diagonal(const Problem& p) {
  const std::size_t n = p.dimension();
  const auto cov = p.cov();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      if (i != j && cov[i * n + j] != 0.0) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!(cov[i * n + i] > 0.0)) return false;
  return true;
}

}  // namespace

LogGradient log_gradient(const Problem& problem, const Options& options) {
  return log_gradient(problem, options, GradientParts::all);
}

LogGradient log_gradient(const Problem& problem, const Options& options, GradientParts parts) {
  core::check_options(options);
  const std::size_t n = problem.dimension();
  const bool want_cov = parts == GradientParts::all;
  LogGradient g;
  for (auto* v : {&g.lower, &g.upper, &g.mean, &g.lower_error, &g.upper_error, &g.mean_error})
    v->assign(n, 0.0);
  if (want_cov) {
    g.cov.assign(n * n, 0.0);
    g.cov_error.assign(n * n, 0.0);
  }
  const auto lo = problem.lower(), up = problem.upper(), mu = problem.mean();
  const auto cov = problem.cov();
  auto finish_mean = [&] {
    for (std::size_t i = 0; i < n; ++i) {
      g.mean[i] = -(g.lower[i] + g.upper[i]);
      g.mean_error[i] = g.lower_error[i] + g.upper_error[i];
      if (std::isnan(g.mean[i])) g.mean_error[i] = nan;
    }
  };
  if (problem.is_empty()) {
    // log P is -inf around lower > upper; with lower == upper only, P grows on one side.
    g.log_probability = log_probability(problem, options);
    for (std::size_t i = 0; i < n; ++i)
      if (lo[i] > up[i]) return g;
    for (std::size_t i = 0; i < n; ++i)
      if (lo[i] == up[i]) {
        g.lower[i] = g.upper[i] = g.mean[i] = nan;
        g.lower_error[i] = g.upper_error[i] = g.mean_error[i] = nan;
        g.undefined = true;
      }
    return g;
  }
  std::vector<double> a(n), b(n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = lo[i] - mu[i];
    b[i] = up[i] - mu[i];
  }
  const double log_tol = std::max(options.abs_tol, options.rel_tol);

  if (problem.is_normal() && is_diagonal(problem)) {
    // Independent variables: log P is a sum of one log interval mass per variable.
    g.log_probability = log_probability(problem, options);
    for (std::size_t i = 0; i < n; ++i) {
      const double s = std::sqrt(cov[i * n + i]);
      const double l = tilting::log_normal_interval(a[i] / s, b[i] / s);
      g.lower[i] = -ratio(tilting::log_normal_density(a[i] / s), l) / s;
      g.upper[i] = ratio(tilting::log_normal_density(b[i] / s), l) / s;
    }
    if (want_cov)
      // d log P / dSigma_ij = (d^2 P / dx_i dx_j) / P / 2 per entry of the pair, the product
      // of the two variables' (phi(b) - phi(a)) / (s mass); on the diagonal, from scaling one
      // variable, (-alpha d/da - beta d/db) / (2 s), alpha and beta the standardised limits.
      for (std::size_t i = 0; i < n; ++i) {
        const double s = std::sqrt(cov[i * n + i]);
        for (std::size_t j = 0; j < n; ++j)
          if (j != i)
            g.cov[i * n + j] = 0.5 * (g.lower[i] + g.upper[i]) * (g.lower[j] + g.upper[j]);
        double d = 0.0;
        if (std::isfinite(a[i])) d -= a[i] / s * g.lower[i];
        if (std::isfinite(b[i])) d -= b[i] / s * g.upper[i];
        g.cov[i * n + i] = d / (2.0 * s);
      }
    finish_mean();
    return g;
  }

  tilting::Factor f;
  if (problem.is_normal()) f = tilting::factorize(a, b, cov, &options.interrupt);
  if (!problem.is_normal() || f.singular) {
    // Student t and singular matrices: dP / P from the gradient, whose P is a double.
    Options o = options;
    o.abs_tol = 0.0;
    o.rel_tol = log_tol;
    const Gradient d = gradient(problem, o, parts);
    LogResult& r = g.log_probability;
    const double p = d.probability.value;
    r.log_value = p > 0.0 ? std::log(p) : neg_inf;
    const double rel = p > 0.0 ? d.probability.error / p : std::numeric_limits<double>::infinity();
    r.log_error = rel < 1.0 ? -std::log1p(-rel) : std::numeric_limits<double>::infinity();
    r.status = d.probability.status;
    r.evaluations = d.probability.evaluations;
    r.method = d.probability.method;
    set_value(r);
    g.undefined = d.undefined || !(p > 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      auto divide = [&](double x, double e, double& out, double& out_error) {
        if (!(p > 0.0)) {
          out = out_error = nan;
          return;
        }
        out = x / p;
        out_error = e / p + std::fabs(x) * d.probability.error / (p * p);
      };
      divide(d.lower[i], d.lower_error[i], g.lower[i], g.lower_error[i]);
      divide(d.upper[i], d.upper_error[i], g.upper[i], g.upper_error[i]);
      divide(d.mean[i], d.mean_error[i], g.mean[i], g.mean_error[i]);
    }
    if (want_cov)
      for (std::size_t k = 0; k < n * n; ++k) {
        if (!(p > 0.0) || std::isnan(d.cov[k])) {
          g.cov[k] = g.cov_error[k] = nan;
          continue;
        }
        g.cov[k] = d.cov[k] / p;
        g.cov_error[k] = d.cov_error[k] / p + std::fabs(d.cov[k]) * d.probability.error / (p * p);
      }
    return g;
  }

  tilting::Tilt tilt = tilting::solve_tilt(f, &options.interrupt);
  if (!tilt.solved) std::fill(tilt.mu.begin(), tilt.mu.end(), 0.0);
  const std::size_t m = n - 1;
  const unsigned K = lattice::shift_count;
  lattice::PointSet points;
  if (m > 0) points.prepare(lattice::point_kind, m, K, options.seed, 0);
  std::vector<ShiftSum> sums(K);
  const std::size_t count = 2 * n + (want_cov ? n * (n - 1) / 2 : 0);
  for (ShiftSum& s : sums) s.weighted.assign(count, 0.0);
  unsigned threads = options.threads == 0 ? std::thread::hardware_concurrency() : options.threads;
  threads = std::clamp(threads, 1u, K);

  // Points [begin, end) of every shift; whole shifts per thread, each in point order, in
  // blocks of block_points (a shorter pass padded to a multiple of 16).
  auto run_pass = [&](std::uint64_t begin, std::uint64_t end) {
    points.extend(end);  // before the threads read the point set
    auto work = [&](unsigned s0, unsigned s1) {
      BlockWork bw(n);
      for (unsigned s = s0; s < s1; ++s) {
        for (std::uint64_t first = begin; first < end; first += block_points) {
          const int count = static_cast<int>(std::min<std::uint64_t>(block_points, end - first));
          const std::size_t padded = (static_cast<std::size_t>(count) + 15) / 16 * 16;
          for (std::size_t k = 0; k < m; ++k) points.fill(s, k, first, count, &bw.w[k * padded]);
          block_gradient(f, tilt.mu, padded, count, want_cov, bw, sums[s]);
        }
      }
    };
    if (threads == 1) {
      work(0, K);
      return;
    }
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
      pool.emplace_back(work, K * t / threads, K * (t + 1) / threads);
    work(0, K / threads);
    for (auto& th : pool) th.join();
  };

  LogResult& r = g.log_probability;
  r.method = Method::lattice;
  int level = m == 0 ? 0 : 9;
  while (level > 3 && static_cast<std::int64_t>(K) << level > options.max_evaluations) --level;
  const int top_level = lattice::PointSet::max_level(lattice::point_kind);
  int half = 2 * level;
  std::uint64_t done = 0;
  std::vector<double> rel_shift(K), log_means(K);
  double mean = 0.0;
  for (;;) {
    if (options.interrupt && options.interrupt()) throw Interrupted();
    const std::uint64_t total = lattice::half_level_points(half);
    run_pass(done, total);
    r.evaluations += static_cast<std::int64_t>(K) * static_cast<std::int64_t>(total - done);
    done = total;
    // P_s relative to the largest (rel_shift); log P = ref + log(mean P_s).
    for (unsigned s = 0; s < K; ++s)
      log_means[s] = sums[s].max + std::log(sums[s].sum / static_cast<double>(done));
    const tilting::LogSpread spread = tilting::log_spread(log_means, rel_shift);
    const double relative_error = spread.relative_error;
    r.log_value = spread.log_value;
    r.log_error = spread.log_error;
    if (spread.log_value != neg_inf) mean = spread.mean;
    if (r.log_error <= log_tol) {
      r.status = Status::converged;
      break;
    }
    // The next pass as the log estimator sizes it.
    const int grow = lattice::next_pass_growth(
        relative_error, -std::expm1(-log_tol), tilting::convergence_rate,
        {half, done, K, r.evaluations, options.max_evaluations, top_level});
    if (grow == 0) {
      r.status = Status::budget_exhausted;
      break;
    }
    half += grow;
  }
  set_value(r);
  if (r.log_value == neg_inf) {  // no point reached the region: no derivative to estimate
    for (auto* v : {&g.lower, &g.upper, &g.lower_error, &g.upper_error, &g.cov, &g.cov_error})
      std::fill(v->begin(), v->end(), nan);
    g.undefined = true;
    finish_mean();
    return g;
  }

  // d log P = sum_s P_s g_s / sum_s P_s, g_s the shift's weighted mean of dw; its error from
  // the spread of the linearised terms P_s (g_s - G) / mean P over the shifts. The map to the
  // caller's terms is linear: the mean and each shift's term are mapped alike.
  std::vector<std::vector<double>> terms(K + 1, std::vector<double>(count, 0.0));
  std::vector<double>& G = terms[K];
  for (std::size_t i = 0; i < count; ++i) {
    double num = 0.0;
    for (unsigned s = 0; s < K; ++s)
      if (sums[s].sum > 0.0) num += rel_shift[s] * (sums[s].weighted[i] / sums[s].sum);
    G[i] = num / (K * mean);
    for (unsigned s = 0; s < K; ++s) {
      const double gs = sums[s].sum > 0.0 ? sums[s].weighted[i] / sums[s].sum : 0.0;
      terms[s][i] = rel_shift[s] * (gs - G[i]) / mean;
    }
  }
  // The factor's terms: limits a_v / C_kk and coefficients L_kj = C_kj / C_kk, with the pivot
  // C_kk = sqrt(Sigma_kk / (1 + sum_j L_kj^2)) of the reordered covariance.
  gradient_detail::FactorAdjoint adjoint;
  adjoint.m = n;
  adjoint.lower = f.lower;
  adjoint.upper = f.upper;
  adjoint.c.assign(n * n, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    double l2 = 1.0;
    for (std::size_t j = 0; j < k; ++j) {
      l2 += f.L[k * n + j] * f.L[k * n + j];
      adjoint.coefficients.push_back(f.L[k * n + j]);
    }
    const double pivot = std::sqrt(cov[f.order[k] * n + f.order[k]] / l2);
    adjoint.c[k * n + k] = pivot;
    for (std::size_t j = 0; j < k; ++j) adjoint.c[k * n + j] = pivot * f.L[k * n + j];
  }
  std::vector<double> dl(n), du(n), ds(want_cov ? n * n : 0);
  std::vector<double> el(n, 0.0), eu(n, 0.0), es(want_cov ? n * n : 0, 0.0);
  for (unsigned s = 0; s < K; ++s) {
    adjoint.map(terms[s].data(), want_cov, dl, du, ds);
    for (std::size_t k = 0; k < n; ++k) {
      el[k] += dl[k] * dl[k];
      eu[k] += du[k] * du[k];
    }
    for (std::size_t k = 0; k < ds.size(); ++k) es[k] += ds[k] * ds[k];
  }
  auto error_of = [&](double squares) {
    return tilting::error_multiple * std::sqrt(squares / (K - 1.0) / K);
  };
  adjoint.map(G.data(), want_cov, dl, du, ds);
  // Step k is the caller's variable order[k].
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t v = f.order[k];
    if (std::isfinite(a[v])) {
      g.lower[v] = dl[k];
      g.lower_error[v] = error_of(el[k]);
    }
    if (std::isfinite(b[v])) {
      g.upper[v] = du[k];
      g.upper_error[v] = error_of(eu[k]);
    }
    if (want_cov)
      for (std::size_t j = 0; j < n; ++j) {
        g.cov[v * n + f.order[j]] = ds[k * n + j];
        g.cov_error[v * n + f.order[j]] = error_of(es[k * n + j]);
      }
  }
  finish_mean();
  return g;
}

}  // namespace tavolimbra
