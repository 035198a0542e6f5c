// The randomized quasi-Monte Carlo driver: the conditioned integrand of the factor,
// evaluated on blocks of points (structure of arrays, so the loops over a block vectorise),
// K randomizations of the point set, each pass growing the points per randomization to the
// size (2^k or 3 2^(k-1), passes.hpp) that the observed error and convergence rate predict.
// Work is split into items (a randomization and a block of its points) that threads take in
// turn; their sums are added in item order, so any thread count gives the same bits.
#include "lattice/lattice.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/math/special_functions/digamma.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/special_functions/trigamma.hpp>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "core/problem_cache.hpp"
#include "lattice/kernels.hpp"
#include "lattice/low_rank.hpp"
#include "lattice/passes.hpp"
#include "support/threads.hpp"

namespace tavolimbra::lattice {
namespace {

constexpr int block_points = point_block;

struct Block {
  std::vector<double> y;  // (rank - 1) rows of block_points
  alignas(64) std::array<double, block_points> f{}, r{}, lo{}, hi{}, w{}, t{};
  // Inner products of the current panel of steps, one row of block_points per step.
  alignas(64) std::array<double, panel_steps * block_points> sums{};
};

}  // namespace

struct Workspace::State {
  Factor factor;
  FactorScratch scratch;
  std::vector<double> lower, upper;  // the problem's limits minus the mean
  PointSet points;
  std::vector<double> item_sums;   // sums of the items of one pass
  std::vector<double> shift_sums;  // per randomization, over all passes
  std::vector<Block> blocks;       // one per thread
};

Workspace::Workspace() : state_(std::make_unique<State>()) {}
Workspace::~Workspace() = default;
Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&&) noexcept = default;
Workspace::State& Workspace::state() { return *state_; }

namespace {

// Lattice coordinates: the chi scale first for t, then one per step but the last.
std::size_t coordinates_of(const Factor& f) {
  if (f.factor_space) return f.factors + (f.nu == inf ? 0 : 1);
  const std::size_t steps = f.rank > 0 ? f.rank - 1 : 0;
  return steps + (f.nu == inf ? 0 : 1);
}

// The t problem's scale R = sqrt(W/nu), W chi-squared with nu = 2x degrees of freedom, as a
// smooth change of variables of the first lattice coordinate w: delta = log R^2 =
// log W - log nu is a logistic variable, delta = d0 + s logit(w), and the integrand is
// multiplied by the weight f_delta(delta) / f_logistic(delta) = f_delta(delta) s / (w (1 - w)),
// where log f_delta(delta) = K - x g(delta), g(delta) = e^delta - 1 - delta and
// K = x log x - x - log Gamma(x). This is exact (no approximate quantile), costs two logs and
// two exps, and runs on the vector kernels (kernels.hpp, chi_scale). d0 = E delta = psi(x) - log x
// and s >= 2/nu: the logistic tail is then at least as heavy as the exponential left tail of delta
// and the weight stays bounded; otherwise s matches the variance psi'(x) of delta. Written around
// the mode delta = 0, the weight keeps its relative accuracy for any nu (no cancellation of terms
// of size nu log nu).
}  // namespace

ScaleTransform scale_transform(double nu) {
  ScaleTransform t;
  if (nu == inf) return t;
  const double x = 0.5 * nu;
  constexpr double pi = 3.14159265358979323846;
  t.x = x;
  t.d0 = boost::math::digamma(x) - std::log(x);
  // Below x = 1, psi'(x) < 1/x^2 + pi^2/6 makes 2/nu the larger of the two; trigamma would
  // overflow for tiny x, so it is not called there.
  t.s = x < 1.0 ? 2.0 / nu : std::max(2.0 / nu, std::sqrt(3.0 * boost::math::trigamma(x)) / pi);
  double k = 0.0;
  if (x >= 10.0) {
    // Stirling: K = log(x)/2 - log(2 pi)/2 - (1/(12x) - 1/(360x^3) + 1/(1260x^5) - 1/(1680x^7)),
    // truncation below 1e-13 / x^9.
    const double y = 1.0 / (x * x);
    const double series = (1.0 / 12.0 - y * (1.0 / 360.0 - y * (1.0 / 1260.0 - y / 1680.0))) / x;
    k = 0.5 * std::log(x) - 0.91893853320467274178 - series;  // 0.918... = log(2 pi)/2
  } else {
    k = x * std::log(x) - x - boost::math::lgamma(x);
  }
  t.log_constant = k + std::log(t.s);
  return t;
}

void chi_scale_block(const ScaleTransform& transform, const double* w, double* r, double* f,
                     int count) {
  chi_scale(transform.x, transform.d0, transform.s, transform.log_constant, w, r, f,
            static_cast<std::size_t>(count));
}

void start_block(const ScaleTransform& transform, const PointSet& points, bool student,
                 std::size_t shift, std::uint64_t first, double* w, double* r, double* f,
                 int count) {
  for (int p = 0; p < count; ++p) f[p] = 1.0;
  if (student) {
    points.fill(shift, 0, first, count, w);
    chi_scale_block(transform, w, r, f, count);
  } else {
    for (int p = 0; p < count; ++p) r[p] = 1.0;
  }
}

namespace {

// The step's limits at the block's points: lower and upper scaled by the chi scale r, less
// the conditional mean.
[[gnu::always_inline]] inline void conditional_limits(double lower, double upper,
                                                      const double* __restrict r,
                                                      const double* __restrict mean,
                                                      double* __restrict lo, double* __restrict hi,
                                                      int count) {
  for (int p = 0; p < count; ++p) {
    lo[p] = lower * r[p] - mean[p];
    hi[p] = upper * r[p] - mean[p];
  }
}

// t = sum_c weight[c] columns[c] over the block's points, for k columns of count.
[[gnu::always_inline]] inline void weighted_columns(const double* weight, std::size_t k,
                                                    const double* __restrict columns,
                                                    double* __restrict t, int count) {
  for (int p = 0; p < count; ++p) t[p] = 0.0;
  for (std::size_t c = 0; c < k; ++c) {
    const double m = weight[c];
    const double* __restrict const column = columns + c * static_cast<std::size_t>(count);
    for (int p = 0; p < count; ++p) t[p] += m * column[p];
  }
}

// The sum of the block's integrand values in point order.
[[gnu::always_inline]] inline double block_sum(const double* f, int count) {
  double sum = 0.0;
  for (int p = 0; p < count; ++p) sum += f[p];
  return sum;
}

// The integrand of a diagonal-plus-low-rank factor (Factor::factors = k > 0) at the block's
// points: each step's conditional mean from the k running sums of the earlier steps (k
// multiply-adds per point to form it, k to update the sums), the same limits and step kernel
// as the dense form; returns the sum in point order. blk.y holds the k sums and the draw.
TAVOLIMBRA_LATTICE_CLONES double evaluate_low_rank_block(const Factor& f,
                                                         const ScaleTransform& scale,
                                                         const PointSet& points, std::size_t shift,
                                                         std::uint64_t first, int count,
                                                         Block& blk) {
  const std::size_t stride = static_cast<std::size_t>(count);
  const std::size_t rank = f.rank, k = f.factors;
  const bool student = f.nu != inf;
  start_block(scale, points, student, shift, first, blk.w.data(), blk.r.data(), blk.f.data(),
              count);
  const std::size_t coordinate_offset = student ? 1 : 0;
  double* __restrict const s = blk.y.data();
  double* __restrict const y = s + k * stride;
  double* __restrict const lo = blk.lo.data();
  double* __restrict const hi = blk.hi.data();
  double* __restrict const r = blk.r.data();
  double* __restrict const fp = blk.f.data();
  double* __restrict const w = blk.w.data();
  double* __restrict const t = blk.t.data();
  for (std::size_t i = 0; i < k * stride; ++i) s[i] = 0.0;
  for (std::size_t step = 0; step < rank; ++step) {
    weighted_columns(f.mean_weights.data() + step * k, k, s, t, count);
    const double lk = f.lower[step], uk = f.upper[step];
    conditional_limits(lk, uk, r, t, lo, hi, count);
    const StepKind kind = step_kind(lk, uk);
    const bool draw = step + 1 != rank;
    if (draw) points.fill(shift, step + coordinate_offset, first, count, w);
    step_block(kind, draw, lo, hi, w, fp, draw ? y : nullptr, stride);
    if (!draw) break;
    const double* update_weight = f.update_weights.data() + step * k;
    for (int p = 0; p < count; ++p) y[p] += t[p];
    for (std::size_t c = 0; c < k; ++c) {
      const double u = update_weight[c];
      double* __restrict const sc = s + c * stride;
      for (int p = 0; p < count; ++p) sc[p] += u * y[p];
    }
  }
  return block_sum(fp, count);
}

// The factor-space integrand (Factor::factor_space) at the block's points: the k factors
// z_c = Phi^-1 of the points' coordinates, then every variable's interval given them by the
// step kernel without a draw (its width multiplies the product); returns the sum in point
// order. blk.y holds the k factors.
TAVOLIMBRA_LATTICE_CLONES double evaluate_factor_space_block(const Factor& f,
                                                             const ScaleTransform& scale,
                                                             const PointSet& points,
                                                             std::size_t shift, std::uint64_t first,
                                                             int count, Block& blk) {
  const std::size_t stride = static_cast<std::size_t>(count);
  const std::size_t rank = f.rank, k = f.factors;
  const bool student = f.nu != inf;
  start_block(scale, points, student, shift, first, blk.w.data(), blk.r.data(), blk.f.data(),
              count);
  const std::size_t offset = student ? 1 : 0;
  double* __restrict const z = blk.y.data();
  double* __restrict const lo = blk.lo.data();
  double* __restrict const hi = blk.hi.data();
  double* __restrict const r = blk.r.data();
  double* __restrict const fp = blk.f.data();
  double* __restrict const w = blk.w.data();
  double* __restrict const t = blk.t.data();
  for (std::size_t c = 0; c < k; ++c) {
    points.fill(shift, c + offset, first, count, w);
    numerics::phi_inverse(w, z + c * stride, stride);
  }
  for (std::size_t i = 0; i < rank; ++i) {
    weighted_columns(f.mean_weights.data() + i * k, k, z, t, count);
    const double lk = f.lower[i], uk = f.upper[i];
    conditional_limits(lk, uk, r, t, lo, hi, count);
    const StepKind kind = step_kind(lk, uk);
    step_block(kind, false, lo, hi, w, fp, nullptr, stride);
  }
  return block_sum(fp, count);
}

// The integrand at the block's points; returns their sum in point order.
// The steps and inner products run on the kernels of kernels.hpp (dispatched to the
// processor's instruction set). The loops here (coordinates, limits, extra cuts) are
// compiled for AVX2 and for the baseline and chosen when the library loads: both run the
// same IEEE operations in the same order (no contraction), so they give the same bits.
TAVOLIMBRA_LATTICE_CLONES double evaluate_block(const Factor& f, const ScaleTransform& scale,
                                                const PointSet& points, std::size_t shift,
                                                std::uint64_t first, int count, Block& blk) {
  const std::size_t stride = static_cast<std::size_t>(count);
  if (f.factor_space)
    return evaluate_factor_space_block(f, scale, points, shift, first, count, blk);
  if (f.factors != 0) return evaluate_low_rank_block(f, scale, points, shift, first, count, blk);
  const std::size_t rank = f.rank;
  const bool student = f.nu != inf;
  start_block(scale, points, student, shift, first, blk.w.data(), blk.r.data(), blk.f.data(),
              count);
  const std::size_t coordinate_offset = student ? 1 : 0;
  double* __restrict const y = blk.y.data();
  double* __restrict const lo = blk.lo.data();
  double* __restrict const hi = blk.hi.data();
  double* __restrict const r = blk.r.data();
  double* __restrict const fp = blk.f.data();
  double* __restrict const w = blk.w.data();
  double* __restrict const t = blk.t.data();
  // The inner products of a panel of panel_steps steps over the coordinates drawn before
  // it come from one sweep over those coordinates; each step then adds the terms of the
  // panel's own earlier steps (the same sum, term by term in the same order).
  std::size_t panel_first = 0, panel_count = 0;
  for (std::size_t k = 0; k < rank; ++k) {
    if (k == panel_first + panel_count) {
      panel_first = k;
      panel_count = std::min(panel_steps, rank - k);
      panel_sums(f.coefficients.data(), panel_first, panel_count, y, blk.sums.data(), stride);
    }
    const double* row = f.coefficients.data() + k * (k - 1) / 2;
    double* __restrict const s = blk.sums.data() + (k - panel_first) * stride;
    add_products(row, panel_first, k, y, s, stride);
    const double lk = f.lower[k], uk = f.upper[k];
    conditional_limits(lk, uk, r, s, lo, hi, count);
    for (std::size_t e = f.extras_begin[k]; e < f.extras_begin[k + 1]; ++e) {
      const Factor::Extra& x = f.extras[e];
      const double* g = f.extra_coefficients.data() + x.coefficients;
      for (int p = 0; p < count; ++p) t[p] = 0.0;
      add_products(g, 0, x.step, y, t, stride);
      for (int p = 0; p < count; ++p) {
        const double l2 = x.lower * r[p] - t[p];
        const double h2 = x.upper * r[p] - t[p];
        lo[p] = l2 > lo[p] ? l2 : lo[p];
        hi[p] = h2 < hi[p] ? h2 : hi[p];
      }
    }
    const bool has_extras = f.extras_begin[k] != f.extras_begin[k + 1];
    const StepKind kind = has_extras ? StepKind::general : step_kind(lk, uk);
    const bool draw = k + 1 != rank;
    double* __restrict const yk = draw ? y + k * stride : nullptr;
    if (draw) points.fill(shift, k + coordinate_offset, first, count, w);
    step_block(kind, draw, lo, hi, w, fp, yk, stride);
  }
  return block_sum(fp, count);
}

// One pass: the points [begin, end) of every randomization below `shifts`, in blocks (the
// last of a randomization's may be shorter: a pass is a multiple of pass_points_multiple);
// item i is randomization i / blocks_per_shift, block i % blocks_per_shift.
struct Pass {
  std::uint64_t begin = 0, end = 0;
  std::size_t shifts = 0;
  std::size_t blocks_per_shift() const {
    return static_cast<std::size_t>((end - begin + block_points - 1) / block_points);
  }
  int block_size(std::uint64_t first) const {
    return static_cast<int>(std::min<std::uint64_t>(block_points, end - first));
  }
};

// Threads take the next item from a shared counter, so that no thread waits on a fixed
// share of slow items; each item's sum lands in its own slot. The calling thread also polls
// the interrupt after every `poll_steps` variable steps of its own items (a few milliseconds
// of work); the others stop when it says so.
constexpr std::size_t poll_steps = std::size_t{1} << 18;

void run_pass(Workspace::State& st, const Pass& pass, const ScaleTransform& scale, unsigned threads,
              const std::function<bool()>& interrupt) {
  const Factor& f = st.factor;
  st.points.extend(pass.end);  // before the threads read the point set
  const std::size_t per_shift = pass.blocks_per_shift();
  const std::size_t items = pass.shifts * per_shift;
  const std::size_t poll_items =
      std::max<std::size_t>(1, poll_steps / (block_points * std::max<std::size_t>(f.rank, 1)));
  st.item_sums.assign(items, 0.0);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  auto work = [&](std::size_t thread, bool poll) {
    Block& blk = st.blocks[thread];
    std::size_t done = 0;
    for (;;) {
      const std::size_t item = next.fetch_add(1, std::memory_order_relaxed);
      if (item >= items || stop.load(std::memory_order_relaxed)) return;
      const std::size_t shift = item / per_shift;
      const std::uint64_t first =
          pass.begin + static_cast<std::uint64_t>(item % per_shift) * block_points;
      st.item_sums[item] =
          evaluate_block(f, scale, st.points, shift, first, pass.block_size(first), blk);
      if (poll && interrupt && ++done % poll_items == 0 && interrupt()) {
        stop.store(true, std::memory_order_relaxed);
        return;
      }
    }
  };
  // Threads that cannot be made leave their items to the others (the calling thread at
  // least), through the shared counter.
  const std::size_t used = std::min<std::size_t>(threads, items);
  if (used <= 1) {
    work(0, true);
  } else {
    support::run_threads(used, [&](std::size_t t) { work(t, t == 0); });
  }
  if (stop.load()) throw Interrupted();
}

void prepare_storage(Workspace::State& st, std::size_t shifts, std::uint64_t seed, unsigned threads,
                     PointKind kind = point_kind) {
  const Factor& f = st.factor;
  // Ready for one block; each pass makes its own points ready.
  st.points.prepare(kind, coordinates_of(f), shifts, seed, point_block);
  st.shift_sums.assign(shifts, 0.0);
  if (st.blocks.size() < threads) st.blocks.resize(threads);
  // The dense form keeps every drawn coordinate, the low-rank form its sums and one draw.
  const std::size_t rows = f.factor_space   ? f.factors
                           : f.factors != 0 ? f.factors + 1
                           : f.rank > 0     ? f.rank - 1
                                            : 0;
  for (unsigned t = 0; t < threads; ++t) {
    st.blocks[t].y.resize(std::max<std::size_t>(rows, 1) * block_points);
  }
}

// Adds the pass's item sums to the sums of their randomizations, in item order.
void accumulate(Workspace::State& st, const Pass& pass) {
  const std::size_t per_shift = pass.blocks_per_shift();
  for (std::size_t i = 0; i < pass.shifts; ++i) {
    double sum = 0.0;
    for (std::size_t b = 0; b < per_shift; ++b) sum += st.item_sums[i * per_shift + b];
    st.shift_sums[i] += sum;
  }
}

// The rounding error of the constant integrand's value: each step's mass is a difference of
// two vector Phi values U and L (within 32 ulps each, so 32 eps (U + L) / (U - L) of the mass
// once they cancel) or, where that would lose more than 4 bits, the scalar family's (a few
// eps); and the product's roundings.
double constant_error(const Factor& f, double value) {
  constexpr double eps = 0x1p-52;
  double relative = 4.0 * static_cast<double>(f.rank) * eps;
  for (std::size_t k = 0; k < f.rank; ++k) {
    const double lo = f.lower[k], hi = f.upper[k];
    if (step_kind(lo, hi) != StepKind::general || interval_cancels(lo, hi)) {
      relative += 8.0 * eps;
      continue;
    }
    const Reflected r = reflected(lo, hi);
    const double upper = numerics::phi(r.hi), lower = numerics::phi(r.lo);
    relative += upper > lower ? 32.0 * eps * (upper + lower) / (upper - lower) : 0.0;
  }
  return relative * value;
}

unsigned thread_count(const Options& options) {
  if (options.threads != 0) return options.threads;
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

void check_options(const Options& options) {
  if (options.max_evaluations < first_pass_evaluations) {
    throw InvalidArgument("max_evaluations", {},
                          "must allow one pass of " + std::to_string(first_pass_evaluations) +
                              " points (got " + std::to_string(options.max_evaluations) + ")");
  }
}

ShiftStatistics shift_statistics(std::span<const double> shift_sums, double points) {
  ShiftStatistics out;
  const std::size_t shifts = shift_sums.size();
  double mean = 0.0;
  for (double s : shift_sums) mean += s / points;
  mean /= static_cast<double>(shifts);
  // The deviations are scaled by the largest of them before squaring: for probabilities
  // near 1e-300 their squares would underflow to an error of 0.
  double largest = 0.0;
  for (double s : shift_sums) largest = std::max(largest, std::fabs(s / points - mean));
  double squares = 0.0;
  if (largest > 0.0) {
    for (double s : shift_sums) {
      const double d = (s / points - mean) / largest;
      squares += d * d;
    }
  }
  const double k = static_cast<double>(shifts);
  out.mean = mean;
  out.standard_error = largest * std::sqrt(squares / (k * (k - 1.0)));
  return out;
}

Result integrate(const Factor& f, const Options& options, Workspace& workspace) {
  Workspace::State& st = workspace.state();
  if (&st.factor != &f) st.factor = f;
  Result result;
  result.method = Method::direct;
  if (f.infeasible) return result;
  if (f.rank == 0) {
    result.value = 1.0;
    return result;
  }
  const unsigned threads = thread_count(options);
  // A normal integrand without coefficients is one constant: its value at any point.
  if (f.nu == inf && (f.rank == 1 || f.independent)) {
    prepare_storage(st, 1, options.seed, 1);
    Block& blk = st.blocks[0];
    evaluate_block(st.factor, ScaleTransform{}, st.points, 0, 0, block_points, blk);
    result.value = blk.f[0];
    result.error = constant_error(f, result.value);
    return result;
  }
  check_options(options);
  result.method = Method::lattice;
  const ScaleTransform scale = tail_scale_transform(f);
  prepare_storage(st, shift_count, options.seed, threads);
  const int top_level = PointSet::max_level(point_kind);
  int half = 2 * log2_first_points;
  Pass pass{0, half_level_points(half), shift_count};
  std::int64_t evaluations = 0;
  for (;;) {
    if (options.interrupt && options.interrupt()) throw Interrupted();
    run_pass(st, pass, scale, threads, options.interrupt);
    evaluations += static_cast<std::int64_t>((pass.end - pass.begin) * pass.shifts);
    accumulate(st, pass);
    const ShiftStatistics stats = shift_statistics(st.shift_sums, static_cast<double>(pass.end));
    result.value = stats.mean;
    result.error = value_error(stats.mean, stats.standard_error);
    result.evaluations = evaluations;
    const double tolerance = std::max(options.abs_tol, options.rel_tol * std::fabs(stats.mean));
    if (result.error <= tolerance) {
      result.status = Status::converged;
      return result;
    }
    // Next pass: the size that the error and the rate predict, in whole blocks, smaller where
    // the budget ends; none left at all ends the call.
    const int grow = next_pass_growth(result.error, tolerance, convergence_rate,
                                      {half, pass.end, shift_count, evaluations,
                                       options.max_evaluations, top_level, pass_points_multiple});
    if (grow == 0) {
      result.status = Status::budget_exhausted;
      return result;
    }
    half += grow;
    pass = Pass{pass.end, half_level_points(half), shift_count};
  }
}

std::vector<double> randomization_means(const Factor& f, PointKind kind, std::size_t randomizations,
                                        std::span<const std::uint64_t> sizes, std::uint64_t seed,
                                        unsigned threads,
                                        std::vector<std::uint32_t> generating_vector) {
  Workspace workspace;
  Workspace::State& st = workspace.state();
  st.factor = f;
  st.points.set_generating_vector(std::move(generating_vector));
  threads = std::max(1u, threads);
  prepare_storage(st, randomizations, seed, threads, kind);
  const ScaleTransform scale = tail_scale_transform(f);
  std::vector<double> means(randomizations * sizes.size());
  std::uint64_t done = 0;
  for (std::size_t j = 0; j < sizes.size(); ++j) {
    const Pass pass{done, sizes[j], randomizations};
    run_pass(st, pass, scale, threads, {});
    accumulate(st, pass);
    done = pass.end;
    for (std::size_t r = 0; r < randomizations; ++r)
      means[r * sizes.size() + j] = st.shift_sums[r] / static_cast<double>(done);
  }
  return means;
}

std::vector<double> randomization_means(const Factor& f, PointKind kind, std::size_t randomizations,
                                        int max_level, std::uint64_t seed, unsigned threads,
                                        std::vector<std::uint32_t> generating_vector) {
  std::vector<std::uint64_t> sizes;
  for (int level = log2_first_points; level <= max_level; ++level)
    sizes.push_back(std::uint64_t{1} << level);
  return randomization_means(f, kind, randomizations, sizes, seed, threads,
                             std::move(generating_vector));
}

Result probability(const ProblemView& problem, const Options& options, Workspace& workspace) {
  Workspace::State& st = workspace.state();
  factorize(problem, st.factor, st.scratch, &options.interrupt);
  return integrate(st.factor, options, workspace);
}

Result probability(const Problem& problem, const Options& options, Workspace& workspace) {
  Workspace::State& st = workspace.state();
  if (problem.is_empty()) return Result{};
  // A general dense matrix was factored when it was checked.
  if (const Factor* f = ProblemCache::factor(problem)) return integrate(*f, options, workspace);
  const std::size_t n = problem.dimension();
  st.lower.resize(n);
  st.upper.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    st.lower[i] = problem.lower()[i] - problem.mean()[i];
    st.upper[i] = problem.upper()[i] - problem.mean()[i];
  }
  ProblemView view{st.lower, st.upper, problem.cov(), problem.degrees_of_freedom()};
  return probability(view, options, workspace);
}

std::optional<Result> low_rank_probability(const Problem& problem, const Options& options,
                                           Workspace& workspace) {
  if (!low_rank_takes(problem)) return std::nullopt;
  Workspace::State& st = workspace.state();
  std::int64_t spent = 0;
  if (problem.factor_count() <= max_factor_space_factors &&
      options.max_evaluations >= 2 * first_pass_evaluations &&
      factorize_factor_space(problem, st.factor)) {
    Options pilot = options;
    pilot.max_evaluations = first_pass_evaluations;
    const Result first = integrate(st.factor, pilot, workspace);
    if (first.value >= factor_space_floor) {
      if (first.status == Status::converged) return first;
      // The full run repeats the pilot's pass (the same points): its evaluations count twice.
      Options rest = options;
      rest.max_evaluations -= first.evaluations;
      Result r = integrate(st.factor, rest, workspace);
      r.evaluations += first.evaluations;
      return r;
    }
    spent = first.evaluations;
  }
  if (!factorize_low_rank(problem, st.factor, st.scratch, &options.interrupt)) return std::nullopt;
  Options rest = options;
  rest.max_evaluations -= spent;
  Result r = integrate(st.factor, rest, workspace);
  r.evaluations += spent;
  return r;
}

}  // namespace tavolimbra::lattice
