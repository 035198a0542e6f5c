// Derivatives of a rectangle probability. Limits: dP/db_i = f_i(b_i) P(rest | X_i = b_i) and
// dP/da_i = -f_i(a_i) P(rest | X_i = a_i). Mean: dP/dmu = -(dP/da + dP/db). Off-diagonal
// matrix entries by Plackett's identity dP/dsigma_ij = d^2 P/dx_i dx_j: the bivariate
// density at the four corners with signs, each times P(rest | X_i, X_j) (for t with nu > 2
// the identity holds for the t with nu - 2 degrees of freedom and matrix nu/(nu - 2) Sigma,
// times nu/(nu - 2): the t is a scale mixture of normals). Diagonal entries from the
// invariance of P under scaling one variable, which ties them to the others.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/internal.hpp"
#include "gradient/conditional.hpp"
#include "gradient/one_pass.hpp"
#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra {
namespace {

using gradient_detail::Conditional;
using gradient_detail::Family;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Conditional problems are evaluated in batches of this many, so that no more than these
// matrices are held at once.
constexpr std::size_t batch_size = 64;

// A matrix is singular for the derivative when a pivot of its Cholesky factor falls below
// this share of its variable's variance (the same share the conditioning treats as zero).
constexpr double singular_share = 1e-12;

bool is_singular(const Problem& p) {
  const std::size_t n = p.dimension();
  const auto cov = p.cov();
  std::vector<double> C(n * n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    double v = cov[j * n + j];
    for (std::size_t k = 0; k < j; ++k) v -= C[j * n + k] * C[j * n + k];
    if (!(v > singular_share * cov[j * n + j])) return true;
    const double s = std::sqrt(v);
    C[j * n + j] = s;
    for (std::size_t i = j + 1; i < n; ++i) {
      double t = cov[i * n + j];
      for (std::size_t k = 0; k < j; ++k) t -= C[i * n + k] * C[j * n + k];
      C[i * n + j] = t / s;
    }
  }
  return false;
}

// One term of a derivative: weight times a conditional probability, added into entry
// `target` (and its error) of one of the gradient's vectors.
struct Term {
  std::vector<double>* value;
  std::vector<double>* error;
  std::size_t target;
  double weight;
};

// Collects the terms and their conditional problems and evaluates them in batches.
class Terms {
 public:
  Terms(const Options& options) : options_(options) {
    options_.threads = 1;  // the batch shares its problems among threads instead
    threads_ = options.threads;
  }

  void add(const Conditional& c, double sign, std::vector<double>& value,
           std::vector<double>& error, std::size_t target) {
    const double weight = sign * std::exp(c.log_density);
    if (c.at_point_mass) {
      value[target] = nan;
      undefined = true;
      return;
    }
    if (!c.rest) {  // nothing left to integrate: the conditional probability is 1
      value[target] += weight;
      return;
    }
    if (weight == 0.0) return;
    // The term is weight times a probability in [0, 1]: when half the weight is within the
    // tolerance, weight/2 with error |weight|/2 is the answer without integration.
    if (0.5 * std::fabs(weight) <= options_.abs_tol) {
      value[target] += 0.5 * weight;
      error[target] += 0.5 * std::fabs(weight);
      return;
    }
    // Each term to the caller's tolerance: the conditional probability needs it divided by
    // the weight.
    Options o = options_;
    o.abs_tol = options_.abs_tol / std::fabs(weight);
    problems_.push_back(*c.rest);
    options_list_.push_back(std::move(o));
    terms_.push_back({&value, &error, target, weight});
    if (problems_.size() == batch_size) flush();
  }

  void flush() {
    if (problems_.empty()) return;
    std::vector<Result> results(problems_.size());
    probability_batch(problems_, options_list_, results, threads_);
    for (std::size_t k = 0; k < terms_.size(); ++k) {
      const Term& t = terms_[k];
      (*t.value)[t.target] += t.weight * results[k].value;
      (*t.error)[t.target] += std::fabs(t.weight) * results[k].error;
      if (results[k].status != Status::converged) status = Status::budget_exhausted;
      evaluations += results[k].evaluations;
    }
    problems_.clear();
    options_list_.clear();
    terms_.clear();
  }

  bool undefined = false;
  Status status = Status::converged;
  std::int64_t evaluations = 0;

 private:
  Options options_;
  unsigned threads_;
  std::vector<Problem> problems_;
  std::vector<Options> options_list_;
  std::vector<Term> terms_;
};

}  // namespace

const char* to_string(GradientMethod method) noexcept {
  switch (method) {
    case GradientMethod::automatic:
      return "automatic";
    case GradientMethod::one_pass:
      return "one_pass";
    case GradientMethod::conditional:
      return "conditional";
  }
  return "unknown";
}

GradientMethod parse_gradient_method(const std::string& word) {
  if (word == "automatic" || word == "auto") return GradientMethod::automatic;
  if (word == "one_pass") return GradientMethod::one_pass;
  if (word == "conditional") return GradientMethod::conditional;
  throw InvalidArgument("gradient_method", {},
                        "must be automatic, one_pass or conditional (got \"" + word + "\")");
}

Gradient gradient(const Problem& problem, const Options& options) {
  return gradient(problem, options, GradientParts::all);
}

Gradient gradient(const Problem& problem, const Options& options, GradientParts parts) {
  return gradient(problem, options, parts, GradientMethod::automatic);
}

Gradient gradient(const Problem& problem, const Options& options, GradientParts parts,
                  GradientMethod method) {
  // Automatic: one pass where the value itself would be integrated by the lattice rule.
  const Method resolved = core::resolve(problem, options);
  const bool lattice_path = resolved == Method::lattice;
  if (method == GradientMethod::one_pass || (method == GradientMethod::automatic && lattice_path)) {
    if (auto g = gradient_detail::one_pass_gradient(problem, options, parts == GradientParts::all))
      return *std::move(g);
  }
  const bool want_cov = parts == GradientParts::all;
  const std::size_t n = problem.dimension();
  Gradient g;
  {
    // The problem and options are resolved once, above.
    Workspace workspace;
    g.probability = core::compute(problem, options, resolved, workspace.state());
  }
  for (auto* v : {&g.lower, &g.upper, &g.mean, &g.lower_error, &g.upper_error, &g.mean_error})
    v->assign(n, 0.0);
  if (want_cov) {
    g.cov.assign(n * n, 0.0);
    g.cov_error.assign(n * n, 0.0);
  }
  const auto lo = problem.lower(), up = problem.upper(), mu = problem.mean();
  const auto cov = problem.cov();

  if (problem.is_empty()) {
    // P is 0 near any rectangle with lower > upper somewhere. With lower == upper only, P
    // grows on one side of that limit and stays 0 on the other: no derivative there.
    for (std::size_t i = 0; i < n; ++i)
      if (lo[i] > up[i]) return g;
    for (std::size_t i = 0; i < n; ++i)
      if (lo[i] == up[i]) {
        g.lower[i] = g.upper[i] = g.mean[i] = nan;
        g.undefined = true;
      }
    return g;
  }

  const double nu = problem.degrees_of_freedom();
  Terms terms(options);
  // Limits: density of one variable at the limit times the rest's conditional probability.
  for (std::size_t i = 0; i < n; ++i) {
    if (!(cov[i * n + i] > 0.0)) {
      // A variable without variance is the point mass at its mean: P jumps where a limit
      // crosses it and is flat elsewhere.
      if (lo[i] == mu[i]) g.lower[i] = nan;
      if (up[i] == mu[i]) g.upper[i] = nan;
      if (lo[i] == mu[i] || up[i] == mu[i]) g.undefined = true;
      continue;
    }
    const std::size_t given[1] = {i};
    if (std::isfinite(up[i])) {
      const double at[1] = {up[i]};
      terms.add(gradient_detail::condition(problem, {nu}, given, at), 1.0, g.upper, g.upper_error,
                i);
    }
    if (std::isfinite(lo[i])) {
      const double at[1] = {lo[i]};
      terms.add(gradient_detail::condition(problem, {nu}, given, at), -1.0, g.lower, g.lower_error,
                i);
    }
  }

  // The matrix: Plackett's identity needs a density, so a singular matrix has none; for t
  // the mixture argument needs nu > 2.
  const bool cov_defined = want_cov && !is_singular(problem) && (problem.is_normal() || nu > 2.0);
  // sigma_ij and sigma_ji as one parameter, then split in half over the two entries.
  std::vector<double> joint, joint_error;
  if (cov_defined) {
    joint.assign(n * n, 0.0);
    joint_error.assign(n * n, 0.0);
    const Family family = problem.is_normal() ? Family{nu, 1.0} : Family{nu - 2.0, nu / (nu - 2.0)};
    const double factor = problem.is_normal() ? 1.0 : nu / (nu - 2.0);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) {
        const std::size_t given[2] = {i, j};
        for (int ci = 0; ci < 2; ++ci)
          for (int cj = 0; cj < 2; ++cj) {
            const double xi = ci ? up[i] : lo[i], xj = cj ? up[j] : lo[j];
            if (!std::isfinite(xi) || !std::isfinite(xj)) continue;
            const double at[2] = {xi, xj};
            const double sign = (ci == cj ? 1.0 : -1.0) * factor;
            terms.add(gradient_detail::condition(problem, family, given, at), sign, joint,
                      joint_error, i * n + j);
          }
      }
  }
  terms.flush();
  g.undefined = g.undefined || terms.undefined;
  g.probability.evaluations += terms.evaluations;
  if (terms.status != Status::converged) g.probability.status = terms.status;

  for (std::size_t i = 0; i < n; ++i) {
    g.mean[i] = -(g.lower[i] + g.upper[i]);
    g.mean_error[i] = g.lower_error[i] + g.upper_error[i];
  }
  for (std::size_t i = 0; i < n; ++i)
    for (auto [v, e] : {std::pair{&g.lower, &g.lower_error}, std::pair{&g.upper, &g.upper_error},
                        std::pair{&g.mean, &g.mean_error}})
      if (std::isnan((*v)[i])) (*e)[i] = nan;
  if (!want_cov) return g;
  if (!cov_defined) {
    std::fill(g.cov.begin(), g.cov.end(), nan);
    std::fill(g.cov_error.begin(), g.cov_error.end(), nan);
    g.undefined = true;
    return g;
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      g.cov[i * n + j] = g.cov[j * n + i] = 0.5 * joint[i * n + j];
      g.cov_error[i * n + j] = g.cov_error[j * n + i] = 0.5 * joint_error[i * n + j];
    }
  // Scaling variable i by s leaves P unchanged when its limits, mean, row and column of the
  // matrix are scaled with it; the derivative in s at 1 gives
  // 2 sigma_ii dP/dsigma_ii = -(a_i - mu_i) dP/da_i - (b_i - mu_i) dP/db_i
  //                           - sum_{j != i} sigma_ij dP/d(sigma_ij = sigma_ji).
  for (std::size_t i = 0; i < n; ++i) {
    double s = 0.0, e = 0.0;
    if (std::isfinite(lo[i])) {
      s -= (lo[i] - mu[i]) * g.lower[i];
      e += std::fabs(lo[i] - mu[i]) * g.lower_error[i];
    }
    if (std::isfinite(up[i])) {
      s -= (up[i] - mu[i]) * g.upper[i];
      e += std::fabs(up[i] - mu[i]) * g.upper_error[i];
    }
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const std::size_t ij = std::min(i, j) * n + std::max(i, j);
      s -= cov[i * n + j] * joint[ij];
      e += std::fabs(cov[i * n + j]) * joint_error[ij];
    }
    g.cov[i * n + i] = s / (2.0 * cov[i * n + i]);
    g.cov_error[i * n + i] = e / (2.0 * cov[i * n + i]);
  }
  for (std::size_t k = 0; k < n * n; ++k)
    if (std::isnan(g.cov[k])) g.cov_error[k] = nan;
  return g;
}

}  // namespace tavolimbra
