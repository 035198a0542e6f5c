// The conditioned integrand's factor, the one reordered factor builder of the lattice driver,
// the gradient and the log estimator: standardise the covariance to a correlation, then a
// Cholesky factorisation that at each step takes the remaining variable with the smallest
// conditional interval probability (given the truncated means of the earlier steps; on the
// log scale where it underflows), and turns variables whose conditional variance vanishes
// into limits on the earlier steps.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "lattice/kernels.hpp"
#include "lattice/lattice.hpp"
#include "lattice/ordering.hpp"

namespace tavolimbra::lattice {
namespace {

constexpr double eps = std::numeric_limits<double>::epsilon();
// A deterministic variable's coefficient at or below this is rounding noise of the
// factorisation (an exact zero in exact arithmetic), not a dependence.
constexpr double zero_coefficient = 1e-10;

constexpr double tiny_probability = 1e-280;
constexpr double log_sqrt_2pi = 0.91893853320467274178;  // log(2 pi) / 2

}  // namespace

Mass interval_mass(double lo, double hi) { return interval_mass(lo, hi, phi(hi) - phi(lo)); }

Mass interval_mass(double lo, double hi, double p) {
  if (p > tiny_probability) return {false, p};
  if (!(lo < hi)) return {true, -std::numeric_limits<double>::infinity()};
  return {true, numerics::normal_log_interval(lo, hi)};
}

double truncated_mean(double lo, double hi) {
  const double p = phi(hi) - phi(lo);
  if (p > tiny_probability) {
    const double density_lo = std::isinf(lo) ? 0.0 : std::exp(-0.5 * lo * lo);
    const double density_hi = std::isinf(hi) ? 0.0 : std::exp(-0.5 * hi * hi);
    const double mean = (density_lo - density_hi) / (p * 2.5066282746310002);
    return std::clamp(mean, lo, hi);
  }
  if (!(lo < hi)) return std::isinf(lo) ? (std::isinf(hi) ? 0.0 : hi) : lo;
  const double log_p = numerics::normal_log_interval(lo, hi);
  const double from_lo = std::isinf(lo) ? 0.0 : std::exp(-0.5 * lo * lo - log_sqrt_2pi - log_p);
  const double from_hi = std::isinf(hi) ? 0.0 : std::exp(-0.5 * hi * hi - log_sqrt_2pi - log_p);
  return std::clamp(from_lo - from_hi, lo, hi);
}

// Compiled for AVX2 and for the baseline, chosen when the library loads; the same IEEE
// operations in the same order, so the same bits.
namespace {

constexpr std::size_t block = 32;  // steps whose updates of the working matrix are delayed

// Four doubles, in one AVX2 register or two SSE2 registers (the compiler's vector extension:
// element-wise IEEE operations, so the bits of scalar code).
// Packs are moved only by memcpy, never passed or returned by value: the baseline clone would
// otherwise pass them in memory under another ABI than the AVX2 clone.
using Pack = double __attribute__((vector_size(32)));

// Whether the m x m working correlation is exactly symmetric (bit for bit), finite and free of
// negative zeros: then a pair's entry is the same whichever variable of the pair is the row, all
// along the factorisation, and one triangle serves for both (see update_upper).
bool symmetric_finite(const double* c, std::size_t m) {
  constexpr std::size_t tile = 64;  // mirror entries from the cache
  constexpr std::uint64_t negative_zero = std::uint64_t{1} << 63;
  bool ok = true;
  for (std::size_t ti = 0; ti < m && ok; ti += tile)
    for (std::size_t tj = 0; tj <= ti; tj += tile)
      for (std::size_t i = ti; i < std::min(m, ti + tile); ++i)
        for (std::size_t j = tj; j <= std::min(i, tj + tile - 1); ++j) {
          const double v = c[i * m + j];
          const auto bits = std::bit_cast<std::uint64_t>(v);
          const bool mirrored = bits == std::bit_cast<std::uint64_t>(c[j * m + i]);
          const bool finite = std::isfinite(v);
          ok = ok && mirrored && bits != negative_zero && finite;
        }
  return ok;
}

// The delayed update of the upper triangle of the trailing part [last, m) of c by the steps
// [first, last): c[j m + q] -= l[i m + q] * l[i m + j] for q >= j, i in increasing order. The
// full-square form skips a product whose l[i m + j] is zero; here a product is skipped only
// where all rows of a tile have a zero. Both give the same bits while l is finite and c holds no
// negative zero: a skipped product is then +-0, and x - (+-0) = x for every x but -0; c starts
// without one and changes only by subtractions, which give -0 only from -0 (an exact zero
// difference is +0, and with gradual underflow a non-zero difference never rounds to zero).
// A tile of 4 x 8 entries stays in registers over the block's steps: one load and one store of
// c per block instead of one per step; the block's rows of l are first copied into a panel in
// which the steps of a group of 4 columns are contiguous.
TAVOLIMBRA_LATTICE_CLONES void update_upper(double* c, const double* l, std::size_t m,
                                            std::size_t first, std::size_t last, double* panel) {
  constexpr std::size_t rows = 4, packs = 2, width = 4 * packs;
  const std::size_t steps_in_block = last - first, groups = (m - last) / 4;
  // The block's rows of l right of `last` by groups of 4 columns, a group's steps contiguous:
  // panel[(g steps_in_block + s) 4 + w] = l[(first + s) m + last + 4 g + w].
  for (std::size_t s = 0; s < steps_in_block; ++s)
    for (std::size_t g = 0; g < groups; ++g)
      for (std::size_t w = 0; w < 4; ++w)
        panel[(g * steps_in_block + s) * 4 + w] = l[(first + s) * m + last + 4 * g + w];
  const std::size_t group = steps_in_block * 4;  // a group's extent in the panel
  std::array<std::size_t, block> active;
  for (std::size_t j0 = last; j0 < m; j0 += rows) {
    const std::size_t height = std::min(rows, m - j0);
    std::size_t steps = 0;
    for (std::size_t i = first; i < last; ++i) {
      bool any = false;
      for (std::size_t r = 0; r < height; ++r) any |= l[i * m + j0 + r] != 0.0;
      if (any) active[steps++] = i - first;
    }
    if (steps == 0) continue;
    // From the group holding the diagonal: the entries left of it are computed too (never read).
    std::size_t q = last + (j0 - last) / 4 * 4;
    if (height == rows) {
      const double* pj[rows];  // row j0 + r's coefficients in the panel
      for (std::size_t r = 0; r < rows; ++r)
        pj[r] = &panel[(j0 + r - last) / 4 * group + (j0 + r - last) % 4];
      for (; q + width <= m; q += width) {
        const double* const p0 = &panel[(q - last) / 4 * group];
        Pack t[rows][packs];
        for (std::size_t r = 0; r < rows; ++r)
          for (std::size_t h = 0; h < packs; ++h)
            std::memcpy(&t[r][h], &c[(j0 + r) * m + q + 4 * h], sizeof(Pack));
        auto step = [&](std::size_t a) {
          Pack lq[packs];
          for (std::size_t h = 0; h < packs; ++h)
            std::memcpy(&lq[h], &p0[h * group + a], sizeof(Pack));
          for (std::size_t r = 0; r < rows; ++r) {
            const double lj = pj[r][a];
            for (std::size_t h = 0; h < packs; ++h) t[r][h] -= lq[h] * lj;
          }
        };
        if (steps == steps_in_block) {  // every step (a dense block): no indirection
          for (std::size_t a = 0; a < 4 * steps; a += 4) step(a);
        } else {
          for (std::size_t s = 0; s < steps; ++s) step(active[s] * 4);
        }
        for (std::size_t r = 0; r < rows; ++r)
          for (std::size_t h = 0; h < packs; ++h)
            std::memcpy(&c[(j0 + r) * m + q + 4 * h], &t[r][h], sizeof(Pack));
      }
    }
    for (std::size_t r = 0; r < height; ++r) {
      double* const cj = &c[(j0 + r) * m];
      for (std::size_t p = std::max(q, j0 + r); p < m; ++p) {
        double v = cj[p];
        for (std::size_t s = 0; s < steps; ++s) {
          const double* const li = &l[(first + active[s]) * m];
          v -= li[p] * li[j0 + r];
        }
        cj[p] = v;
      }
    }
  }
}

// The factor, and with `shift` (non-null) whether the remainder plus shift * I has a Cholesky
// factor (see factorize_checked); true without `shift`. `triangle` allows the one-triangle
// form of the working matrix where it gives the bits of the full square (an exactly symmetric
// correlation, a finite factor); otherwise, or when a non-finite coefficient appears, the full
// square is updated (starting again).
TAVOLIMBRA_LATTICE_CLONES bool build(const ProblemView& problem, Factor& f, FactorScratch& scratch,
                                     const std::function<bool()>* interrupt, const double* shift,
                                     bool triangle) {
  const std::size_t n = problem.lower.size();
  f.variables = n;
  f.nu = problem.nu;
  f.infeasible = false;
  f.order.clear();
  f.coefficients.clear();
  f.lower.clear();
  f.upper.clear();
  f.pivot.clear();
  f.extras.clear();
  f.extras_begin.clear();
  f.extra_coefficients.clear();
  f.start.clear();
  f.factors = 0;
  f.factor_space = false;
  f.mean_weights.clear();
  f.update_weights.clear();

  // Standardised limits and correlation; a zero variance is a constant variable (at the
  // mean, already subtracted), which only asks whether 0 lies in its interval.
  std::vector<double>&a = scratch.a, &b = scratch.b, &sd = scratch.sd;
  std::vector<std::size_t>& variable = scratch.variable;
  a.assign(n, 0.0);
  b.assign(n, 0.0);
  sd.assign(n, 0.0);
  variable.assign(n, 0);
  std::size_t m = 0;  // variables with positive variance, moved to the front
  for (std::size_t i = 0; i < n; ++i) {
    const double v = problem.cov.empty() ? 1.0 : problem.cov[i * n + i];
    if (v > 0.0) {
      sd[i] = std::sqrt(v);
      continue;
    }
    sd[i] = 0.0;
    if (!(problem.lower[i] <= 0.0 && 0.0 <= problem.upper[i])) f.infeasible = true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (sd[i] > 0.0) {
      variable[m] = i;
      a[m] = problem.lower[i] / sd[i];
      b[m] = problem.upper[i] / sd[i];
      ++m;
    }
  }
  // c: the working correlation (rows and columns permuted along with the variables); l: the
  // factor by steps, l[i m + j] is the coefficient of variable j on step i.
  std::vector<double>&c = scratch.c, &variance = scratch.variance, &mean = scratch.mean;
  // Every entry of c is written here and every entry of l that is read is written before (row
  // k right of the diagonal at step k), so neither is cleared first.
  c.resize(m * m);
  variance.assign(m, 1.0);
  mean.assign(m, 0.0);
  scratch.start.assign(m, 0.0);
  if (problem.cov.empty()) {
    std::fill(c.begin(), c.end(), 0.0);
  } else {
    for (std::size_t i = 0; i < m; ++i) {
      const double* const row = &problem.cov[variable[i] * n];
      const double si = sd[variable[i]];
      double* const ci = &c[i * m];
      if (m == n) {  // no constant variable: variable[j] == j
        for (std::size_t j = 0; j < m; ++j) ci[j] = row[j] / (si * sd[j]);
      } else {
        for (std::size_t j = 0; j < m; ++j) ci[j] = row[variable[j]] / (si * sd[variable[j]]);
      }
    }
  }
  for (std::size_t i = 0; i < m; ++i) c[i * m + i] = 1.0;
  // One triangle (the upper: row k to the right of the diagonal is the row a step reads).
  const bool upper = triangle && symmetric_finite(c.data(), m);
  // With one triangle, l takes the rows of c that the steps have consumed: row k right of the
  // diagonal is read once, to form row k of l, and the trailing part holds only the rows after
  // the current step.
  if (!upper) scratch.l.resize(m * m);
  double* const l = upper ? c.data() : scratch.l.data();
  const double variance_floor = 64.0 * static_cast<double>(std::max<std::size_t>(m, 1)) * eps;
  std::vector<double>&lows = scratch.lows, &highs = scratch.highs, &phi_lows = scratch.phi_lows,
  &phi_highs = scratch.phi_highs;
  std::vector<double>& deviation = scratch.deviation;
  if (upper) scratch.panel.resize(block * m);
  for (auto* v : {&lows, &highs, &phi_lows, &phi_highs, &deviation}) v->resize(m);
  // Phi of the infinite limits, as the array kernel gives them.
  const double infinities[2] = {-std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::infinity()};
  double phi_infinities[2];
  numerics::phi(infinities, phi_infinities, 2);
  std::array<std::size_t, block> active;  // the block's steps that a row or a column takes
  std::size_t rank = 0;
  // Delayed updates: c holds the correlation minus the products of the steps before
  // block_start, the steps of the current block are subtracted when a row is formed, and a
  // full block is applied to the trailing part of c at once (a pass over c per block
  // instead of over all earlier rows of l per step). Every entry still subtracts the
  // products of the earlier steps one by one in increasing order, so the bits are those of
  // the step-by-step form. With `upper`, only the upper triangle of the trailing part is kept.
  std::size_t block_start = 0;
  for (std::size_t k = 0; k < m; ++k) {
    if (k - block_start == block) {
      if (interrupt != nullptr && *interrupt && (*interrupt)()) throw Interrupted();
      if (upper) update_upper(c.data(), l, m, block_start, k, scratch.panel.data());
      for (std::size_t j = upper ? m : k; j < m; ++j) {
        double* const cj = &c[j * m];
        for (std::size_t i = block_start; i < k; ++i) {
          const double* const li = &l[i * m];
          const double lij = li[j];
          if (lij == 0.0) continue;
          for (std::size_t q = k; q < m; ++q) cj[q] -= li[q] * lij;
        }
      }
      block_start = k;
    }
    std::size_t best = m;
    Mass best_mass{false, std::numeric_limits<double>::infinity()};
    // Every remaining variable's standardised limits (unused for a deterministic one) in
    // contiguous loops that vectorise, their Phi in one call of the array kernel each (the bits
    // of the scalar phi; where every limit is infinite, the kernel's value of the infinity),
    // then the candidates' masses in increasing j (the first smallest wins).
    const std::size_t remaining = m - k;
    for (std::size_t t = 0; t < remaining; ++t) {
      const double v = variance[k + t];
      deviation[t] = v > variance_floor ? std::sqrt(v) : 1.0;
    }
    for (std::size_t t = 0; t < remaining; ++t) lows[t] = (a[k + t] - mean[k + t]) / deviation[t];
    for (std::size_t t = 0; t < remaining; ++t) highs[t] = (b[k + t] - mean[k + t]) / deviation[t];
    bool open_low = true, open_high = true;
    for (std::size_t t = 0; t < remaining; ++t) {
      open_low &= lows[t] == infinities[0];
      open_high &= highs[t] == infinities[1];
    }
    if (open_low)
      std::fill_n(phi_lows.begin(), remaining, phi_infinities[0]);
    else
      numerics::phi(lows.data(), phi_lows.data(), remaining);
    if (open_high)
      std::fill_n(phi_highs.begin(), remaining, phi_infinities[1]);
    else
      numerics::phi(highs.data(), phi_highs.data(), remaining);
    for (std::size_t t = 0; t < remaining; ++t) {
      if (!(variance[k + t] > variance_floor)) continue;
      const double width = phi_highs[t] - phi_lows[t];
      const Mass p =
          width > tiny_probability ? Mass{false, width} : interval_mass(lows[t], highs[t]);
      if (p < best_mass) {
        best_mass = p;
        best = k + t;
      }
    }
    if (best == m) break;  // every remaining variable is deterministic
    if (best != k) {
      std::swap(a[k], a[best]);
      std::swap(b[k], b[best]);
      std::swap(variable[k], variable[best]);
      std::swap(variance[k], variance[best]);
      std::swap(mean[k], mean[best]);
      if (upper) {  // the trailing part's upper triangle, permuted symmetrically
        std::swap(c[k * m + k], c[best * m + best]);
        for (std::size_t j = k + 1; j < best; ++j) std::swap(c[k * m + j], c[j * m + best]);
        for (std::size_t j = best + 1; j < m; ++j) std::swap(c[k * m + j], c[best * m + j]);
      } else {
        for (std::size_t j = 0; j < m; ++j) std::swap(c[k * m + j], c[best * m + j]);
        for (std::size_t j = 0; j < m; ++j) std::swap(c[j * m + k], c[j * m + best]);
      }
      for (std::size_t i = 0; i < k; ++i) std::swap(l[i * m + k], l[i * m + best]);
    }
    const double s = std::sqrt(variance[k]);
    l[k * m + k] = s;
    // Column k of the factor for all later variables at once: the products of the block's
    // earlier steps in increasing order, in contiguous loops over variables that vectorise
    // without changing that order.
    double* const lk = &l[k * m];
    // The steps with a zero coefficient of k are skipped, the others taken four at a time.
    for (std::size_t j = k + 1; j < m; ++j) lk[j] = c[k * m + j];
    std::size_t steps = 0;
    for (std::size_t i = block_start; i < k; ++i)
      if (l[i * m + k] != 0.0) active[steps++] = i;
    std::size_t s0 = 0;
    for (; s0 + 4 <= steps; s0 += 4) {
      const double* const l0 = &l[active[s0] * m];
      const double* const l1 = &l[active[s0 + 1] * m];
      const double* const l2 = &l[active[s0 + 2] * m];
      const double* const l3 = &l[active[s0 + 3] * m];
      const double a0 = l0[k], a1 = l1[k], a2 = l2[k], a3 = l3[k];
      for (std::size_t j = k + 1; j < m; ++j)
        lk[j] = (((lk[j] - l0[j] * a0) - l1[j] * a1) - l2[j] * a2) - l3[j] * a3;
    }
    for (; s0 < steps; ++s0) {
      const double* const li = &l[active[s0] * m];
      const double lik = li[k];
      for (std::size_t j = k + 1; j < m; ++j) lk[j] -= li[j] * lik;
    }
    bool finite = true;
    for (std::size_t j = k + 1; j < m; ++j) {
      lk[j] /= s;
      finite &= std::isfinite(lk[j]);
    }
    if (upper && !finite) return build(problem, f, scratch, interrupt, shift, false);
    const double y = truncated_mean((a[k] - mean[k]) / s, (b[k] - mean[k]) / s);
    scratch.start[rank] = y;
    for (std::size_t j = k + 1; j < m; ++j) {
      const double ljk = lk[j];
      variance[j] -= ljk * ljk;
      mean[j] += ljk * y;
    }
    ++rank;
  }

  // The remainder S = the trailing part of c less the products of the steps not yet applied
  // to it (those since block_start), then the Cholesky factorisation of S + shift * I.
  bool remainder_definite = true;
  if (shift != nullptr && rank < m) {
    const std::size_t r = m - rank;
    std::vector<double>& sr = scratch.remainder;
    sr.assign(r * r, 0.0);
    for (std::size_t j = 0; j < r; ++j) {
      for (std::size_t q = 0; q <= j; ++q) {
        double v = upper ? c[(rank + q) * m + rank + j] : c[(rank + j) * m + rank + q];
        for (std::size_t i = block_start; i < rank; ++i)
          v -= l[i * m + rank + j] * l[i * m + rank + q];
        sr[j * r + q] = v;
      }
      sr[j * r + j] += *shift;
    }
    for (std::size_t j = 0; j < r && remainder_definite; ++j) {
      for (std::size_t q = 0; q <= j; ++q) {
        double v = sr[j * r + q];
        for (std::size_t i = 0; i < q; ++i) v -= sr[j * r + i] * sr[q * r + i];
        if (q < j) {
          sr[j * r + q] = v / sr[q * r + q];
        } else if (v > 0.0) {
          sr[j * r + j] = std::sqrt(v);
        } else {
          remainder_definite = false;
        }
      }
    }
  }

  f.rank = rank;
  f.start.assign(scratch.start.begin(), scratch.start.begin() + static_cast<std::ptrdiff_t>(rank));
  f.order.assign(variable.begin(), variable.begin() + static_cast<std::ptrdiff_t>(rank));
  f.coefficients.resize(rank < 2 ? 0 : rank * (rank - 1) / 2);
  for (std::size_t k = 0; k < rank; ++k) {
    const double s = l[k * m + k];
    f.pivot.push_back(s);
    f.lower.push_back(a[k] / s);
    f.upper.push_back(b[k] / s);
    for (std::size_t i = 0; i < k; ++i) f.coefficients[k * (k - 1) / 2 + i] = l[i * m + k] / s;
  }
  // Deterministic variables: x_j = sum_i l_ji y_i exactly; the last nonzero coefficient
  // decides the step whose interval they cut.
  for (std::size_t j = rank; j < m; ++j) {
    std::size_t last = rank;
    for (std::size_t i = rank; i-- > 0;) {
      if (std::fabs(l[i * m + j]) > zero_coefficient) {
        last = i;
        break;
      }
    }
    if (last == rank) {  // a constant: the interval must hold 0
      if (!(a[j] <= 0.0 && 0.0 <= b[j])) f.infeasible = true;
      continue;
    }
    const double pivot = l[last * m + j];
    Factor::Extra e;
    e.step = last;
    e.variable = variable[j];
    e.coefficients = f.extra_coefficients.size();
    for (std::size_t i = 0; i < last; ++i) f.extra_coefficients.push_back(l[i * m + j] / pivot);
    e.lower = (pivot > 0.0 ? a[j] : b[j]) / pivot;
    e.upper = (pivot > 0.0 ? b[j] : a[j]) / pivot;
    f.extras.push_back(e);
  }
  // By step, then by variable (unique): a fixed order without stable_sort's buffer.
  std::sort(f.extras.begin(), f.extras.end(), [](const Factor::Extra& x, const Factor::Extra& y) {
    return x.step != y.step ? x.step < y.step : x.variable < y.variable;
  });
  f.extras_begin.assign(rank + 1, 0);
  for (std::size_t s = 0, e = 0; s <= rank; ++s) {
    while (e < f.extras.size() && f.extras[e].step < s) ++e;
    f.extras_begin[s] = e;
  }
  f.independent = f.extras.empty() && std::all_of(f.coefficients.begin(), f.coefficients.end(),
                                                  [](double x) { return x == 0.0; });
  return remainder_definite;
}

}  // namespace

void factorize(const ProblemView& problem, Factor& f, FactorScratch& scratch,
               const std::function<bool()>* interrupt) {
  build(problem, f, scratch, interrupt, nullptr, true);
}

bool factorize_checked(const ProblemView& problem, Factor& f, FactorScratch& scratch,
                       double shift) {
  return build(problem, f, scratch, nullptr, &shift, true);
}

bool factorize_full_square(const ProblemView& problem, Factor& f, FactorScratch& scratch,
                           double shift) {
  return build(problem, f, scratch, nullptr, &shift, false);
}

void factorize(const ProblemView& problem, Factor& f, const std::function<bool()>* interrupt) {
  FactorScratch scratch;
  factorize(problem, f, scratch, interrupt);
}

}  // namespace tavolimbra::lattice
