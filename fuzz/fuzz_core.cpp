// Fuzzes the core C++ interface: probability() and log_probability() with any method, 1 to 5
// normal or t variables, limits from the edge values of the input decoder, a positive
// semi-definite matrix (the Gram matrix of drawn vectors, scaled), any tolerances and small
// budgets. Refusals (InvalidArgument) are allowed; every answer must be a probability with a
// non-negative error, and a converged one must be consistent with bounds computed here from
// the univariate marginals alone: min p_i above it, 1 - sum (1 - p_i) below it, and the
// product of the p_i below it for one-sided limits of one orientation and non-negative
// correlations (for t also limits of one sign). Where those bounds say P > 0, a converged
// log-probability is finite.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "input.hpp"
#include "tavolimbra/tavolimbra.hpp"

namespace {

using tavolimbra::inf;
using tavolimbra::fuzz::Input;

struct Bounds {
  double lower = 0.0, upper = 1.0;
};

// The marginal bounds of the standardised problem; `z` are the limits minus the mean.
Bounds marginal_bounds(const std::vector<double>& a, const std::vector<double>& b,
                       const std::vector<double>& cov, double nu) {
  const std::size_t n = a.size();
  Bounds r;
  double least = 1.0, product = 1.0, complements = 0.0;
  bool upper_only = true, lower_only = true, nonnegative = true, negative = true, positive = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == -inf && b[i] == inf) continue;
    const double s = std::sqrt(cov[i * n + i]);
    double p, q, e = 0.0;
    if (!(a[i] < b[i])) {
      p = 0.0;  // an interval of no width is empty, even around a constant
      q = 1.0;
    } else if (s == 0) {
      p = a[i] <= 0 && 0 <= b[i] ? 1.0 : 0.0;
      q = 1.0 - p;
    } else {
      const double l = a[i] / s, u = b[i] / s;
      if (!(l < u)) {
        p = 0.0;
        q = 1.0;
      } else {
        const double below = tavolimbra::student_t_cdf(l, nu);
        const double above = tavolimbra::student_t_sf(u, nu);
        const double outer =
            l > 0 ? tavolimbra::student_t_sf(l, nu) : tavolimbra::student_t_cdf(u, nu);
        const double inner = l > 0 ? above : below;
        p = std::max(0.0, outer - inner);
        e = 0x1p-49 * (outer + inner);  // the rounding of the difference
        q = below + above;
      }
      if (l != -inf) upper_only = false;
      if (u != inf) lower_only = false;
      const double edge = l == -inf ? u : l;
      if (edge > 0) negative = false;
      if (edge < 0) positive = false;
    }
    least = std::min(least, p + e);
    product *= std::max(0.0, p - e);
    complements += q;
    for (std::size_t j = 0; j < i; ++j)
      if (cov[i * n + j] < 0) nonnegative = false;
  }
  r.upper = least;
  r.lower = std::max(0.0, 1.0 - complements);
  if (nonnegative && (upper_only || lower_only) && (nu == inf || negative || positive))
    r.lower = std::max(r.lower, product);
  return r;
}

double pick(Input& in, std::initializer_list<double> values) {
  const std::uint8_t k = in.byte();
  return *(values.begin() + k % values.size());
}

void one_call(Input& in) {
  const std::size_t n = 1 + in.byte() % 5;
  const bool student = in.flag();
  double nu = inf;
  // nu from 0.5 up: below that the bivariate t's grid over the chi scale grows like 1/nu
  // and one call takes seconds (tests/core/honest_test.cpp covers tiny nu in the lattice).
  if (student) {
    nu = in.flag() ? pick(in, {0.5, 1, 2, 3.5, 7, 30, 1e6, 1e12}) : 0.5 + 50 * in.unit(false);
  }
  // Limits: edge values or moderate ones; a lower limit at most the upper one mostly.
  std::vector<double> lower(n), upper(n), mean(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t kind = in.byte() % 4;
    const double x = in.real(), y = in.real();
    lower[i] = kind == 0 ? -inf : std::min(x, y);
    upper[i] = kind == 1 ? inf : std::max(x, y);
    if (kind == 3) std::swap(lower[i], upper[i]);
  }
  // A Gram matrix of n vectors of dimension k (rank at most k), scaled by variances.
  const std::size_t k = 1 + in.byte() % n;
  std::vector<double> v(n * k), cov(n * n);
  for (double& x : v) x = 2 * in.unit(false) - 1;
  std::vector<double> scale(n);
  for (std::size_t i = 0; i < n; ++i) scale[i] = pick(in, {1.0, 1.0, 1.0, 0.0, 1e-8, 4.0, 1e8});
  for (std::size_t i = 0; i < n; ++i) {
    double norm = 0;
    for (std::size_t c = 0; c < k; ++c) norm += v[i * k + c] * v[i * k + c];
    norm = std::sqrt(norm);
    for (std::size_t c = 0; c < k; ++c) v[i * k + c] = norm > 0 ? v[i * k + c] / norm : (c == 0);
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      double d = 0;
      for (std::size_t c = 0; c < k; ++c) d += v[i * k + c] * v[j * k + c];
      cov[i * n + j] = i == j ? scale[i] : d * std::sqrt(scale[i] * scale[j]);
    }
  // Symmetric to the bit: the lower triangle is what the library reads.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j) cov[j * n + i] = cov[i * n + j];

  tavolimbra::Options o;
  o.abs_tol = pick(in, {1e-2, 1e-3, 1e-4, 1e-6, 0.0, inf});
  o.rel_tol = pick(in, {0.0, 0.0, 1e-2, 1e-4, 1e-6});
  o.max_evaluations = static_cast<std::int64_t>(pick(in, {1, 100, 2000, 20000, 60000}));
  o.method = static_cast<tavolimbra::Method>(in.byte() % 4);
  o.seed = in.byte();
  const bool log_too = in.byte() < 64;

  tavolimbra::fuzz::note("probability(n, nu, abs_tol, rel_tol, budget, method, lower0, upper0)", n,
                         nu, o.abs_tol, o.rel_tol, o.max_evaluations, static_cast<int>(o.method),
                         lower[0], upper[0]);
  if (tavolimbra::fuzz::trace_notes) {
    for (std::size_t i = 0; i < n; ++i) std::fprintf(stderr, "[%.17g, %.17g] ", lower[i], upper[i]);
    for (double c : cov) std::fprintf(stderr, "%.17g ", c);
    std::fprintf(stderr, "\n");
  }
  tavolimbra::Result r;
  try {
    const auto problem = student ? tavolimbra::Problem::student_t(lower, upper, cov, nu, mean)
                                 : tavolimbra::Problem::normal(lower, upper, cov, mean);
    r = tavolimbra::probability(problem, o);
  } catch (const tavolimbra::InvalidArgument&) {
    return;  // a refusal with its message is an answer
  }
  TV_REQUIRE(r.value >= 0.0 && r.value <= 1.0, "probability: value in [0, 1]");
  TV_REQUIRE(r.error >= 0.0, "probability: error not negative");
  TV_REQUIRE(r.evaluations >= 0, "probability: evaluations");
  std::vector<double> a(n), b(n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = lower[i];
    b[i] = upper[i];
  }
  const Bounds bounds = marginal_bounds(a, b, cov, nu);
  // The marginals are accurate to a few ulps; the bounds get that much room.
  const double slack = 1e-12 + 1e-12 * bounds.upper;
  tavolimbra::fuzz::note("result(value, error, status, method, lower bound, upper bound, n)",
                         r.value, r.error, static_cast<int>(r.status), static_cast<int>(r.method),
                         bounds.lower, bounds.upper, n);
  if (r.status == tavolimbra::Status::converged) {
    TV_REQUIRE(r.value - r.error <= bounds.upper + slack, "probability: above min p_i");
    TV_REQUIRE(r.value + r.error >= bounds.lower - slack, "probability: below the lower bound");
  }
  if (!log_too || o.max_evaluations < 2000) return;
  tavolimbra::LogResult l;
  try {
    const auto problem = student ? tavolimbra::Problem::student_t(lower, upper, cov, nu, mean)
                                 : tavolimbra::Problem::normal(lower, upper, cov, mean);
    tavolimbra::Options lo = o;
    lo.method = tavolimbra::Method::automatic;
    l = tavolimbra::log_probability(problem, lo);
  } catch (const tavolimbra::InvalidArgument&) {
    return;
  }
  TV_REQUIRE(!std::isnan(l.log_value) && l.log_value <= 1e-9, "log_probability: log P <= 0");
  if (l.status == tavolimbra::Status::converged && bounds.lower > 0)
    TV_REQUIRE(std::isfinite(l.log_value), "log_probability: finite where P > 0");
  if (l.status == tavolimbra::Status::converged && std::isfinite(l.log_value) && bounds.upper > 0)
    TV_REQUIRE(l.log_value - l.log_error <= std::log(bounds.upper) + 1e-9,
               "log_probability: above log min p_i");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  for (int calls = 0; calls < 4 && !in.exhausted(); ++calls) one_call(in);
  return 0;
}
