// One-pass gradient: the lattice rule's estimator of P is a smooth function of the limits and
// of the reordered Cholesky factor C for fixed points, so its derivative, taken on the same
// points, estimates the gradient. Per point, a forward sweep through the sequential
// conditioning keeps each step's densities; a reverse (adjoint) sweep gives the derivatives
// with respect to every step's limits and coefficients at once; after the sampling, the
// adjoint of the Cholesky factorisation turns the coefficients' derivatives into dP/dSigma.
// Errors come from the spread over the random shifts, as for the value.
#include "gradient/one_pass.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "core/internal.hpp"
#include "core/problem_cache.hpp"
#include "lattice/kernels.hpp"
#include "lattice/lattice.hpp"
#include "lattice/passes.hpp"
#include "numerics/normal.hpp"

namespace tavolimbra::gradient_detail {
namespace {

constexpr int block_points = lattice::point_block;
// Sums over a block's points are kept in this many partial sums (point p in sum p % width),
// added at the end: a fixed order the compiler can vectorise.
constexpr int partial_sums = 8;
double total(const double (&x)[partial_sums]) {
  double s = 0.0;
  for (int i = 0; i < partial_sums; ++i) s += x[i];
  return s;
}

// Storage of one thread: per step and point the draw y, the adjoint of log F with respect to
// y, and the four partial derivatives the reverse sweep needs (of log width and of y with
// respect to the step's two limits); per block, the step's limits and their Phi and
// densities (the lower end's block, then the upper end's, so that one kernel call serves both).
struct Block {
  std::vector<double> y, ybar, a_lo, a_hi, b_lo, b_hi;  // rank rows of block_points
  alignas(64) std::array<double, block_points> f{}, r{}, s{}, w{}, sbar{}, fs{}, width{},
      inverse_width{}, dy{};
  alignas(64) std::array<double, 2 * block_points> limits{}, ends{}, phis{}, densities{};
  void resize(std::size_t rank) {
    for (auto* v : {&y, &ybar, &a_lo, &a_hi, &b_lo, &b_hi}) v->assign(rank * block_points, 0.0);
  }
};

// Derivatives of the estimator with respect to the factor's parameters, laid out as
// [lower_k (rank), upper_k (rank), coefficient c_km at 2 rank + k(k-1)/2 + m].
std::size_t parameter_count(std::size_t rank) { return 2 * rank + rank * (rank - 1) / 2; }

// The integrand at the block's points and its derivatives: returns the sum of the values and
// adds the sums of the derivatives to `sums`. F = w_chi prod_k width_k; each step's interval
// is [A_k r - s_k, B_k r - s_k] with s_k = sum_m c_km y_m and y_k = Phi^-1(Phi(lo_k) +
// w_k width_k). With G = log F, dG/dlo_k = -phi(lo_k)/width_k + ybar_k (1 - w_k)
// phi(lo_k)/phi(y_k), dG/dhi_k = phi(hi_k)/width_k + ybar_k w_k phi(hi_k)/phi(y_k), and
// dG/ds_k = -(dG/dlo_k + dG/dhi_k) flows to every earlier y_m through c_km.
TAVOLIMBRA_LATTICE_CLONES double evaluate_block(const lattice::Factor& f,
                                                const lattice::ScaleTransform& scale,
                                                const lattice::PointSet& points, std::size_t shift,
                                                std::uint64_t first, bool want_cov, Block& blk,
                                                double* sums) {
  const std::size_t rank = f.rank;
  const bool student = f.nu != inf;
  const bool independent = f.independent && !student;
  double* __restrict const fp = blk.f.data();
  double* __restrict const r = blk.r.data();
  double* __restrict const s = blk.s.data();
  double* __restrict const w = blk.w.data();
  double* __restrict const y = blk.y.data();
  double* __restrict const ybar = blk.ybar.data();
  lattice::start_block(scale, points, student, shift, first, w, r, fp);
  const std::size_t offset = student ? 1 : 0;
  double* __restrict const limits = blk.limits.data();
  double* __restrict const ends = blk.ends.data();
  double* __restrict const phis = blk.phis.data();
  double* __restrict const densities = blk.densities.data();
  double* __restrict const width = blk.width.data();
  double* __restrict const inverse_width = blk.inverse_width.data();
  double* __restrict const dy = blk.dy.data();
  for (std::size_t k = 0; k < rank; ++k) {
    const double* row = f.coefficients.data() + k * (k - 1) / 2;
    for (int p = 0; p < block_points; ++p) s[p] = 0.0;
    lattice::add_products(row, 0, k, y, s, block_points);
    const bool draw = k + 1 < rank;
    if (draw) points.fill(shift, k + offset, first, block_points, w);
    const double lk = f.lower[k], uk = f.upper[k];
    double* __restrict const a_lo = blk.a_lo.data() + k * block_points;
    double* __restrict const a_hi = blk.a_hi.data() + k * block_points;
    double* __restrict const b_lo = blk.b_lo.data() + k * block_points;
    double* __restrict const b_hi = blk.b_hi.data() + k * block_points;
    double* __restrict const yk = y + k * block_points;
    // Intervals centred above 0 are reflected, as in the value's kernel, so that both ends
    // keep their relative accuracy: Phi is taken of the reflected ends.
    for (int p = 0; p < block_points; ++p) {
      const double l = lk * r[p] - s[p], h = uk * r[p] - s[p];
      const bool flip = l + h > 0.0;
      limits[p] = l;
      limits[block_points + p] = h;
      ends[p] = flip ? -h : l;
      ends[block_points + p] = flip ? -l : h;
    }
    numerics::phi(ends, phis, 2 * block_points);
    numerics::density(limits, densities, 2 * block_points);
    const double* __restrict const dl = densities;
    const double* __restrict const dh = densities + block_points;
    for (int p = 0; p < block_points; ++p) {
      const double d = phis[p], e = phis[block_points + p];
      const double wd = e > d ? e - d : 0.0;
      width[p] = wd;
      fp[p] *= wd;
      const double iw = wd > 0.0 ? 1.0 / wd : 0.0;
      inverse_width[p] = iw;
      a_lo[p] = dl[p] * iw;
      a_hi[p] = dh[p] * iw;
    }
    if (!draw) continue;
    if (independent) {
      // No coefficient: F and its derivatives in the limits do not depend on the draws, and
      // the coefficients' derivatives are linear in them, so the draw's mean (the truncated
      // normal's) gives them exactly at every point.
      for (int p = 0; p < block_points; ++p) yk[p] = (dl[p] - dh[p]) * inverse_width[p];
    } else {
      for (int p = 0; p < block_points; ++p) {
        const bool flip = limits[p] + limits[block_points + p] > 0.0;
        const double d = phis[p], e = phis[block_points + p];
        yk[p] = flip ? e - w[p] * width[p] : d + w[p] * width[p];
      }
      numerics::phi_inverse(yk, yk, block_points);
      for (int p = 0; p < block_points; ++p) {
        const bool flip = limits[p] + limits[block_points + p] > 0.0;
        yk[p] = flip ? -yk[p] : yk[p];
      }
    }
    numerics::density(yk, dy, block_points);
    for (int p = 0; p < block_points; ++p) {
      const double inverse_dy = 1.0 / dy[p];
      b_lo[p] = ((1.0 - w[p]) * dl[p]) * inverse_dy;
      b_hi[p] = (w[p] * dh[p]) * inverse_dy;
    }
  }
  double value = 0.0;
  for (int p = 0; p < block_points; ++p) value += fp[p];

  // Reverse sweep.
  for (std::size_t i = 0; i + 1 < rank; ++i)
    std::fill(ybar + i * block_points, ybar + (i + 1) * block_points, 0.0);
  double* __restrict const sbar = blk.sbar.data();
  double* __restrict const fs = blk.fs.data();
  for (std::size_t k = rank; k-- > 0;) {
    const double* __restrict a_lo = blk.a_lo.data() + k * block_points;
    const double* __restrict a_hi = blk.a_hi.data() + k * block_points;
    const double* __restrict b_lo = blk.b_lo.data() + k * block_points;
    const double* __restrict b_hi = blk.b_hi.data() + k * block_points;
    const double* __restrict ybk = ybar + k * block_points;
    const bool drew = k + 1 < rank;
    double sum_lo[partial_sums] = {}, sum_hi[partial_sums] = {};
    for (int p = 0; p < block_points; p += partial_sums) {
      for (int i = 0; i < partial_sums; ++i) {
        double lobar = -a_lo[p + i], hibar = a_hi[p + i];
        if (drew) {
          lobar = lobar + ybk[p + i] * b_lo[p + i];
          hibar = hibar + ybk[p + i] * b_hi[p + i];
        }
        const double sb = -(lobar + hibar);
        const double fr = fp[p + i] * r[p + i];
        sum_lo[i] = sum_lo[i] + fr * lobar;
        sum_hi[i] = sum_hi[i] + fr * hibar;
        sbar[p + i] = sb;
        fs[p + i] = fp[p + i] * sb;
      }
    }
    sums[k] += total(sum_lo);
    sums[rank + k] += total(sum_hi);
    const double* row = f.coefficients.data() + k * (k - 1) / 2;
    double* coefficient_sums = sums + 2 * rank + k * (k - 1) / 2;
    for (std::size_t m = 0; m < k; ++m) {
      const double* __restrict ym = y + m * block_points;
      double* __restrict ybm = ybar + m * block_points;
      if (want_cov) {
        double acc[partial_sums] = {};
        for (int p = 0; p < block_points; p += partial_sums)
          for (int i = 0; i < partial_sums; ++i) acc[i] = acc[i] + fs[p + i] * ym[p + i];
        coefficient_sums[m] += total(acc);
      }
      const double c = row[m];
      if (c == 0.0) continue;
      for (int p = 0; p < block_points; ++p) ybm[p] += c * sbar[p];
    }
  }
  return value;
}

// Per random shift: the sums of the value and of the parameter derivatives, and the points.
struct ShiftSums {
  double value = 0.0;
  std::vector<double> parameters;
  std::int64_t points = 0;
};

// One pass: the points [begin, end) of every randomization.
struct Pass {
  std::uint64_t begin = 0, end = 0;
};

// The calling thread polls the interrupt after this many variable steps of its own blocks.
constexpr std::size_t poll_steps = std::size_t{1} << 18;

unsigned thread_count(const Options& options) {
  if (options.threads != 0) return options.threads;
  return std::max(1u, std::thread::hardware_concurrency());
}

// Mean over the randomizations and error_multiple standard errors, as for the value.
void spread(const std::vector<double>& per_shift, double& mean, double& error) {
  const lattice::ShiftStatistics stats = lattice::shift_statistics(per_shift, 1.0);
  mean = stats.mean;
  error = lattice::error_multiple * stats.standard_error;
}

}  // namespace

void FactorAdjoint::map(const double* parameters, bool want_cov, std::vector<double>& lower_out,
                        std::vector<double>& upper_out, std::vector<double>& sigma) {
  for (std::size_t k = 0; k < m; ++k) {
    const double ckk = c[k * m + k];
    lower_out[k] = std::isfinite(lower[k]) ? parameters[k] / ckk : 0.0;
    upper_out[k] = std::isfinite(upper[k]) ? parameters[m + k] / ckk : 0.0;
  }
  if (!want_cov) return;
  cbar.assign(m * m, 0.0);
  for (std::size_t k = 0; k < m; ++k) {
    const double ckk = c[k * m + k];
    const double* row = coefficients.data() + k * (k - 1) / 2;
    const double* pc = parameters + 2 * m + k * (k - 1) / 2;
    double diagonal = 0.0;
    if (std::isfinite(lower[k])) diagonal += parameters[k] * lower[k];
    if (std::isfinite(upper[k])) diagonal += parameters[m + k] * upper[k];
    for (std::size_t j = 0; j < k; ++j) {
      cbar[k * m + j] = pc[j] / ckk;
      diagonal += pc[j] * row[j];
    }
    cbar[k * m + k] = -diagonal / ckk;
  }
  // S = symmetric part of Phi(C' Cbar), full, in `work`: B_ij = sum_{l >= i} C_li Cbar_lj.
  work.assign(m * m, 0.0);
  for (std::size_t l = 0; l < m; ++l) {
    const double* cl = c.data() + l * m;
    const double* bl = cbar.data() + l * m;
    for (std::size_t i = 0; i <= l; ++i) {
      const double cli = cl[i];
      if (cli == 0.0) continue;
      double* wi = work.data() + i * m;
      for (std::size_t j = 0; j <= i; ++j) wi[j] += cli * bl[j];
    }
  }
  for (std::size_t i = 0; i < m; ++i) {
    work[i * m + i] *= 0.5;
    for (std::size_t j = 0; j < i; ++j) work[j * m + i] = work[i * m + j] = 0.5 * work[i * m + j];
  }
  // Two solves with C': Y = C^-T S, then X = C^-T Y' (= C^-T S C^-1, symmetric).
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = m; i-- > 0;) {
      double* wi = work.data() + i * m;
      for (std::size_t l = i + 1; l < m; ++l) {
        const double cli = c[l * m + i];
        if (cli == 0.0) continue;
        const double* wl = work.data() + l * m;
        for (std::size_t j = 0; j < m; ++j) wi[j] -= cli * wl[j];
      }
      const double inverse = 1.0 / c[i * m + i];
      for (std::size_t j = 0; j < m; ++j) wi[j] *= inverse;
    }
    if (pass == 0)
      for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < i; ++j) std::swap(work[i * m + j], work[j * m + i]);
  }
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j <= i; ++j)
      sigma[i * m + j] = sigma[j * m + i] = 0.5 * (work[i * m + j] + work[j * m + i]);
}

std::optional<Gradient> one_pass_gradient(const Problem& problem, const Options& options,
                                          bool want_cov) {
  core::check_options(options);
  if (problem.is_empty()) return std::nullopt;
  const std::size_t n = problem.dimension();
  const auto lo = problem.lower(), up = problem.upper(), mu = problem.mean();
  const auto cov = problem.cov();
  std::vector<std::size_t> active;
  for (std::size_t i = 0; i < n; ++i) {
    if (lo[i] == -inf && up[i] == inf) continue;
    if (!(cov[i * n + i] > 0.0)) return std::nullopt;
    active.push_back(i);
  }
  const std::size_t m = active.size();
  if (m <= 2) return std::nullopt;
  std::vector<double> a(m), b(m), sub(m * m), sd(m);
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t v = active[i];
    a[i] = lo[v] - mu[v];
    b[i] = up[v] - mu[v];
    sd[i] = std::sqrt(cov[v * n + v]);
    for (std::size_t j = 0; j < m; ++j) sub[i * m + j] = cov[v * n + active[j]];
  }
  lattice::Factor factor;
  // With every variable active the problem's own factor, built when it was checked, is this one.
  if (const lattice::Factor* built = ProblemCache::factor(problem); built != nullptr && m == n)
    factor = *built;
  else
    lattice::factorize(lattice::ProblemView{a, b, sub, problem.degrees_of_freedom()}, factor);
  if (factor.infeasible || factor.rank != m || !factor.extras.empty()) return std::nullopt;
  lattice::check_options(options);

  const std::size_t rank = factor.rank;
  const bool student = factor.nu != inf;
  const std::size_t coordinates = rank - 1 + (student ? 1 : 0);
  const std::size_t count = parameter_count(rank);
  lattice::PointSet points;
  points.prepare(lattice::point_kind, coordinates, lattice::shift_count, options.seed, 0);
  std::vector<ShiftSums> sums(lattice::shift_count);
  for (ShiftSums& x : sums) x.parameters.assign(count, 0.0);
  const lattice::ScaleTransform scale = lattice::scale_transform(factor.nu);
  const unsigned threads = thread_count(options);
  std::vector<Block> blocks(std::min<std::size_t>(threads, lattice::shift_count));
  for (Block& blk : blocks) blk.resize(rank);
  const std::size_t poll_blocks = std::max<std::size_t>(1, poll_steps / (block_points * rank));

  auto run_pass = [&](const Pass& pass) {
    points.extend(pass.end);  // before the threads read the point set
    const auto blocks_per_shift = static_cast<std::size_t>((pass.end - pass.begin) / block_points);
    std::atomic<bool> stop{false};
    auto work = [&](std::size_t thread, std::size_t begin, std::size_t end) {
      Block& blk = blocks[thread];
      std::size_t done = 0;
      for (std::size_t s = begin; s < end; ++s) {
        ShiftSums& out = sums[s];
        for (std::size_t blockno = 0; blockno < blocks_per_shift; ++blockno) {
          if (stop.load(std::memory_order_relaxed)) return;
          const std::uint64_t first =
              pass.begin + static_cast<std::uint64_t>(blockno) * block_points;
          out.value +=
              evaluate_block(factor, scale, points, s, first, want_cov, blk, out.parameters.data());
          if (thread == 0 && options.interrupt && ++done % poll_blocks == 0 && options.interrupt())
            stop.store(true, std::memory_order_relaxed);
        }
        out.points += static_cast<std::int64_t>(pass.end - pass.begin);
      }
    };
    // Whole randomizations per thread, each summed in point order: the same bits for any
    // thread count.
    const std::size_t shifts = sums.size();
    const std::size_t used = std::min<std::size_t>(blocks.size(), shifts);
    if (used <= 1) {
      work(0, 0, shifts);
    } else {
      std::vector<std::thread> pool;
      for (std::size_t t = 1; t < used; ++t)
        pool.emplace_back(work, t, t * shifts / used, (t + 1) * shifts / used);
      work(0, 0, shifts / used);
      for (auto& th : pool) th.join();
    }
    if (stop.load()) throw Interrupted();
  };

  Gradient g;
  Result& result = g.probability;
  result.method = Method::lattice;
  const std::size_t total_shifts = sums.size();
  const int top_level = lattice::PointSet::max_level(lattice::point_kind);
  int half = 2 * lattice::log2_first_points;
  Pass pass{0, lattice::half_level_points(half)};
  std::int64_t evaluations = 0;
  std::vector<double> per_shift(total_shifts);
  for (;;) {
    if (options.interrupt && options.interrupt()) throw Interrupted();
    run_pass(pass);
    evaluations += static_cast<std::int64_t>((pass.end - pass.begin) * total_shifts);
    for (std::size_t s = 0; s < total_shifts; ++s)
      per_shift[s] = sums[s].value / static_cast<double>(sums[s].points);
    const lattice::ShiftStatistics stats = lattice::shift_statistics(per_shift, 1.0);
    result.value = stats.mean;
    result.error = lattice::value_error(stats.mean, stats.standard_error);
    result.evaluations = evaluations;
    const double tolerance = std::max(options.abs_tol, options.rel_tol * std::fabs(result.value));
    if (result.error <= tolerance) {
      result.status = Status::converged;
      break;
    }
    // The value's growth rule (lattice/passes.hpp), in whole blocks.
    const int grow = lattice::next_pass_growth(result.error, tolerance, lattice::convergence_rate,
                                               {half, pass.end, total_shifts, evaluations,
                                                options.max_evaluations, top_level, block_points});
    if (grow == 0) {
      result.status = Status::budget_exhausted;
      break;
    }
    half += grow;
    pass = Pass{pass.end, lattice::half_level_points(half)};
  }

  // Each shift's derivatives in the caller's terms, then their mean and spread.
  // C_kk = sd_k pivot_k (the factor is that of the correlation), C_km = C_kk c_km.
  FactorAdjoint mapping;
  mapping.m = rank;
  mapping.lower = factor.lower;
  mapping.upper = factor.upper;
  mapping.coefficients = factor.coefficients;
  mapping.c.assign(rank * rank, 0.0);
  for (std::size_t k = 0; k < rank; ++k) {
    const double ckk = sd[factor.order[k]] * factor.pivot[k];
    mapping.c[k * rank + k] = ckk;
    const double* row = factor.coefficients.data() + k * (k - 1) / 2;
    for (std::size_t j = 0; j < k; ++j) mapping.c[k * rank + j] = ckk * row[j];
  }
  const std::size_t entries = 2 * m + (want_cov ? m * m : 0);
  std::vector<std::vector<double>> mapped(total_shifts, std::vector<double>(entries, 0.0));
  {
    std::vector<double> mean_parameters(count), lower(m), upper(m), sigma(want_cov ? m * m : 0);
    for (std::size_t s = 0; s < total_shifts; ++s) {
      const double points = static_cast<double>(sums[s].points);
      for (std::size_t q = 0; q < count; ++q) mean_parameters[q] = sums[s].parameters[q] / points;
      mapping.map(mean_parameters.data(), want_cov, lower, upper, sigma);
      auto& out = mapped[s];
      // Step k is active variable order[k]; the Sigma entries follow the same permutation.
      for (std::size_t k = 0; k < m; ++k) {
        out[factor.order[k]] = lower[k];
        out[m + factor.order[k]] = upper[k];
      }
      if (want_cov)
        for (std::size_t i = 0; i < m; ++i)
          for (std::size_t j = 0; j < m; ++j)
            out[2 * m + factor.order[i] * m + factor.order[j]] = sigma[i * m + j];
    }
  }

  for (auto* v : {&g.lower, &g.upper, &g.mean, &g.lower_error, &g.upper_error, &g.mean_error})
    v->assign(n, 0.0);
  if (want_cov) {
    g.cov.assign(n * n, 0.0);
    g.cov_error.assign(n * n, 0.0);
  }
  std::vector<double> column(total_shifts);
  auto summarise = [&](auto entry, double& mean, double& error) {
    for (std::size_t s = 0; s < total_shifts; ++s) column[s] = entry(mapped[s]);
    spread(column, mean, error);
  };
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t v = active[i];
    summarise([&](const std::vector<double>& x) { return x[i]; }, g.lower[v], g.lower_error[v]);
    summarise([&](const std::vector<double>& x) { return x[m + i]; }, g.upper[v], g.upper_error[v]);
    summarise([&](const std::vector<double>& x) { return -(x[i] + x[m + i]); }, g.mean[v],
              g.mean_error[v]);
  }
  if (want_cov)
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < m; ++j)
        summarise([&](const std::vector<double>& x) { return x[2 * m + i * m + j]; },
                  g.cov[active[i] * n + active[j]], g.cov_error[active[i] * n + active[j]]);
  return g;
}

}  // namespace tavolimbra::gradient_detail
