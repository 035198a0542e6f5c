// The structured paths of Method::automatic: which problems they take and the answers.
// Independent normal variables are a product; a normal matrix with several connected
// components of its nonzero pattern is a product over the blocks (each block by
// probability(), the tolerance split so that the product meets the caller's); a factor model
// of one factor (normal or t, or none for t with a diagonal scale matrix) or two factors
// (normal, every uniqueness positive) is a deterministic integral over the factors.
#include "structure/structure.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>

#include "lattice/lattice.hpp"
#include "structure/factor.hpp"

namespace tavolimbra {
namespace structure {
namespace {

Result make_result(double value, double error, std::int64_t evaluations, bool converged,
                   const Options& options, Method method = Method::direct) {
  Result r;
  r.value = std::clamp(value, 0.0, 1.0);
  r.error = error;
  r.evaluations = evaluations;
  r.method = method;
  const double goal = std::max(options.abs_tol, options.rel_tol * r.value);
  r.status = converged && r.error <= goal ? Status::converged : Status::budget_exhausted;
  return r;
}

Result from_log(const LogIntegral& r, const Options& options) {
  // A logarithm beyond the doubles (limits beyond 1e154 standard deviations): P is below the
  // smallest subnormal, which bounds the error of 0.
  if (r.zero) return make_result(0.0, 0.0, r.nodes, true, options);
  if (r.log_value == -inf)
    return make_result(0.0, std::numeric_limits<double>::denorm_min(), r.nodes, r.converged,
                       options);
  // The error keeps its size where the value is below the smallest double.
  const double error = std::exp(r.log_value + std::log(r.rel_error));
  return make_result(std::exp(r.log_value), std::isnan(error) ? 0.0 : error, r.nodes, r.converged,
                     options);
}

// Limits less the mean, with both infinite skipped; false when a constant lies outside.
struct Variable {
  double a, b, variance;
  std::size_t index;
};

// Sorts groups and merges equal ones into counts.
template <class G, class Key>
void merge(std::vector<G>& groups, Key key) {
  std::sort(groups.begin(), groups.end(), [&](const G& x, const G& y) { return key(x) < key(y); });
  std::size_t out = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (out > 0 && key(groups[out - 1]) == key(groups[i]))
      groups[out - 1].count += groups[i].count;
    else
      groups[out++] = groups[i];
  }
  groups.resize(out);
}

// The model of a diagonal (k = 0) or one-factor problem; false when a constant lies outside
// its interval (probability 0).
bool build_model(const Problem& p, Model& m) {
  m.groups.clear(), m.pure.clear(), m.terms = 0;
  const std::size_t n = p.dimension(), k = p.is_diagonal() ? 0 : p.factor_count();
  const auto lower = p.lower(), upper = p.upper(), mean = p.mean();
  const auto loadings = p.loadings(), uniq = p.uniquenesses();
  for (std::size_t i = 0; i < n; ++i) {
    const double a = lower[i] - mean[i], b = upper[i] - mean[i];
    if (a == -inf && b == inf) continue;
    const double l = k ? loadings[i] : 0.0;
    const double d = k ? uniq[i] : p.variance(i);
    if (d > 0) {
      const double sd = std::sqrt(d);
      // Standardising may leave an interval of no width.
      if (!(a / sd < b / sd)) return false;
      m.groups.push_back(Group1{a / sd, b / sd, l / sd, 1.0});
      m.terms += 1;
    } else if (l != 0) {
      m.pure.push_back(Pure1{a, b, l});
    } else if (!(a <= 0 && 0 <= b)) {
      return false;
    }
  }
  merge(m.groups, [](const Group1& g) { return std::tie(g.a, g.b, g.c); });
  return true;
}

// The two-factor model; false when some variable without uniqueness has a finite limit
// (not taken: the general path answers it).
bool build_model(const Problem& p, Model2& m, bool& zero) {
  m.groups.clear(), m.terms = 0;
  const std::size_t n = p.dimension();
  const auto lower = p.lower(), upper = p.upper(), mean = p.mean();
  const auto loadings = p.loadings(), uniq = p.uniquenesses();
  zero = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = lower[i] - mean[i], b = upper[i] - mean[i];
    if (a == -inf && b == inf) continue;
    const double d = uniq[i];
    if (d > 0) {
      const double sd = std::sqrt(d);
      if (!(a / sd < b / sd)) zero = true;
      m.groups.push_back(
          Group2{a / sd, b / sd, loadings[2 * i] / sd, loadings[2 * i + 1] / sd, 1.0});
      m.terms += 1;
    } else if (loadings[2 * i] == 0 && loadings[2 * i + 1] == 0) {
      if (!(a <= 0 && 0 <= b)) zero = true;
    } else {
      return false;
    }
  }
  merge(m.groups, [](const Group2& g) { return std::tie(g.a, g.b, g.c1, g.c2); });
  return true;
}

bool two_factor_takes(const Problem& p) {
  if (!p.is_normal() || p.factor_count() != 2) return false;
  const auto lower = p.lower(), upper = p.upper(), loadings = p.loadings(), uniq = p.uniquenesses();
  for (std::size_t i = 0; i < p.dimension(); ++i)
    if (!(uniq[i] > 0) && (loadings[2 * i] != 0 || loadings[2 * i + 1] != 0) &&
        (lower[i] != -inf || upper[i] != inf))
      return false;
  return true;
}

Target target_of(const Options& options) {
  Target t;
  t.abs_tol = options.abs_tol;
  t.rel_tol = options.rel_tol;
  t.max_nodes = options.max_evaluations;
  return t;
}

// Connected components of the nonzero pattern of a stored dense matrix, as a component
// number per variable; returns their count.
std::size_t components(const Problem& p, Storage& st) {
  const std::size_t n = p.dimension();
  std::vector<std::size_t>& parent = st.parent;
  std::vector<std::size_t>& label = st.label;
  std::vector<std::size_t>& number = st.number;
  parent.resize(n);
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  auto find = [&](std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (std::size_t i = 1; i < n; ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (p.covariance(i, j) != 0.0) {
        const std::size_t x = find(i), y = find(j);
        if (x != y) parent[std::max(x, y)] = std::min(x, y);
      }
  label.assign(n, 0);
  number.assign(n, n);
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t r = find(i);
    if (number[r] == n) number[r] = count++;
    label[i] = number[r];
  }
  return count;
}

bool splits(const Problem& p, Storage& st) {
  // Factor models of three and more factors split too (a few equicorrelated blocks are one):
  // their entries come from the loadings where no matrix is stored.
  if (!p.is_normal() || p.is_diagonal() || p.factor_count() == 1 || p.factor_count() == 2)
    return false;
  // A first row without zeros connects every variable: the common case of a dense matrix,
  // known without the labels' storage.
  const std::size_t n = p.dimension();
  std::size_t j = 0;
  while (j < n && p.covariance(0, j) != 0.0) ++j;
  if (j == n) return false;
  return components(p, st) > 1;
}

// The rank of a method in a combined answer: the least exact one names it.
int rank(Method m) { return m == Method::lattice ? 3 : m == Method::adaptive ? 2 : 1; }

// P = prod_k P_k over the blocks. Block k is asked for abs_tol / (m Q_k) and rel_tol / m,
// where Q_k is the product of the blocks answered before it (the later ones are at most 1)
// and m the number of blocks of more than two variables: to first order the product's
// error sum_k e_k prod_(j != k) P_j is then within the caller's tolerance. The error
// reported is prod (P_k + e_k) - prod P_k. Blocks of one or two variables (answered
// directly) come first.
// The components are those splits() has just labelled in st.
Result block_product(const Problem& p, const Options& options, Storage& st) {
  const std::vector<std::size_t>& label = st.label;
  const std::size_t n = p.dimension();
  const std::size_t count = *std::max_element(label.begin(), label.end()) + 1;
  std::vector<std::vector<std::size_t>> members(count);
  for (std::size_t i = 0; i < n; ++i) members[label[i]].push_back(i);
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& x, const auto& y) { return x.size() < y.size(); });
  std::size_t large = 0;
  for (const auto& m : members) large += m.size() > 2;
  const auto lower = p.lower(), upper = p.upper(), mean = p.mean();
  double value = 1.0, upper_value = 1.0;
  std::int64_t evaluations = 0;
  bool converged = true;
  Method method = Method::direct;
  std::vector<double> lo, up, mu, cov;
  std::size_t large_left = large;
  for (const auto& m : members) {
    const std::size_t b = m.size();
    lo.resize(b), up.resize(b), mu.resize(b), cov.resize(b * b);
    for (std::size_t r = 0; r < b; ++r) {
      lo[r] = lower[m[r]], up[r] = upper[m[r]], mu[r] = mean[m[r]];
      for (std::size_t c = 0; c < b; ++c) cov[r * b + c] = p.covariance(m[r], m[c]);
    }
    Options o = options;
    o.method = Method::automatic;
    if (b > 2) {
      o.abs_tol = value > 0 ? options.abs_tol / (static_cast<double>(large) * value) : inf;
      o.rel_tol = options.rel_tol / static_cast<double>(large);
      const std::int64_t left = std::max<std::int64_t>(0, options.max_evaluations - evaluations);
      o.max_evaluations = std::max<std::int64_t>(
          left / static_cast<std::int64_t>(large_left),
          std::min<std::int64_t>(options.max_evaluations, lattice::first_pass_evaluations));
      --large_left;
    }
    const Result r = tavolimbra::probability(Problem::normal(lo, up, cov, mu), o);
    value *= r.value;
    upper_value *= std::min(1.0, r.value + r.error);
    evaluations += r.evaluations;
    converged = converged && r.status == Status::converged;
    if (rank(r.method) > rank(method)) method = r.method;
  }
  return make_result(value, upper_value - value, evaluations, converged, options, method);
}

}  // namespace

bool chi_takes(const Problem& p);

bool takes(const Problem& p) {
  if (p.is_empty()) return false;
  if ((p.is_diagonal() || p.factor_count() == 1) && chi_takes(p)) return true;
  if (two_factor_takes(p)) return true;
  Storage st;
  return splits(p, st);
}

// Student t over the chi scale for nu in [0.5, 1e7]: below, the chi density reaches so far
// into small scales that they underflow; above, the problem is the normal one to far below
// any tolerance and the general path answers it.
bool chi_takes(const Problem& p) {
  const double nu = p.degrees_of_freedom();
  return p.is_normal() || (nu >= 0.5 && nu <= 1e7);
}

namespace {

// The factor integral of a diagonal, one- or two-factor problem on the log scale, with
// `zero` set when the probability is exactly 0; nullopt for the others.
std::optional<LogIntegral> factor_integral(const Problem& p, const Target& target,
                                           const Options& options, Storage& st, bool& zero) {
  zero = false;
  if ((p.is_diagonal() || p.factor_count() == 1) && chi_takes(p)) {
    Model& m = st.model;
    if (!build_model(p, m)) {
      zero = true;
      return LogIntegral{};
    }
    if (p.is_normal() && p.is_diagonal()) {
      // Independent normal variables: the product, on the log scale.
      LogIntegral r;
      r.log_value = log_product(m.groups, 1.0, 0.0, st.level[0]);
      r.rel_error = 8 * 0x1p-52 * (m.terms + 4);
      r.nodes = 0;
      return r;
    }
    if (p.is_normal()) return integrate_normal(m, target, st);
    return integrate_t(m, p.degrees_of_freedom(), target, options, st);
  }
  if (two_factor_takes(p)) {
    Model2& m = st.model2;
    if (!build_model(p, m, zero)) return std::nullopt;
    if (zero) return LogIntegral{};
    return integrate_normal(m, target, options, st);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Result> probability(const Problem& p, const Options& options, Storage& st) {
  if (p.is_empty()) return std::nullopt;
  if (options.interrupt && options.interrupt()) throw Interrupted();
  bool zero = false;
  if (const auto r = factor_integral(p, target_of(options), options, st, zero))
    return zero ? make_result(0.0, 0.0, 0, true, options) : from_log(*r, options);
  if (splits(p, st)) return block_product(p, options, st);
  return std::nullopt;
}

std::optional<LogResult> log_probability(const Problem& p, const Options& options) {
  if (p.is_empty()) return std::nullopt;
  if (options.interrupt && options.interrupt()) throw Interrupted();
  // The log scale's tolerance is a relative one of P.
  Target target;
  target.rel_tol = std::max(options.abs_tol, options.rel_tol);
  target.max_nodes = options.max_evaluations;
  Storage st;
  bool zero = false;
  const auto r = factor_integral(p, target, options, st, zero);
  if (!r) return std::nullopt;
  LogResult out;
  out.method = Method::direct;
  out.evaluations = r->nodes;
  if (zero || r->zero) {
    out.log_value = -inf;
    out.log_error = 0.0;
    return out;
  }
  if (r->log_value == -inf) {
    // P > 0 with a logarithm beyond the doubles: unresolved.
    out.log_value = -inf;
    out.log_error = inf;
    out.underflow = true;
    out.status = Status::budget_exhausted;
    return out;
  }
  out.log_value = r->log_value;
  out.log_error = r->rel_error < 1 ? -std::log1p(-r->rel_error) : inf;
  // Below the smallest normal double only the logarithm carries the answer.
  out.underflow = r->log_value < std::log(0x1p-1022);
  out.value = out.underflow ? 0.0 : std::min(1.0, std::exp(r->log_value));
  out.status = r->converged && out.log_error <= target.rel_tol ? Status::converged
                                                               : Status::budget_exhausted;
  return out;
}

}  // namespace structure
}  // namespace tavolimbra
