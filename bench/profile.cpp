// Counted and recorded driver runs, the engine's run on recorded values, and the replay of
// evaluations and of their floor. Every run calls the drivers' own template with the
// integrands' own entries, exactly as the exported routines do, and is checked against
// them to the bit.
#include "profile.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "multivariate/driver.hpp"
#include "multivariate/normal_probability.hpp"
#include "multivariate/preparation.hpp"
#include "multivariate/t_probability.hpp"
#include "tavolimbra/tavolimbra.h"
#include "univariate/normal.hpp"
#include "univariate/student.hpp"

namespace tavolimbra::bench {
namespace {

// x with a true data dependency on `on`, at the price of two single-cycle bitwise operations
// (on xor a copy of on, or-ed into x): the floor keeps the serial chain of an evaluation, in
// which every call waits for the result of the one before, without arithmetic of its own.
inline double depend(double x, double on) {
#if defined(__x86_64__) && defined(__GNUC__)
  double zero = on;
  asm("xorpd %[on], %[zero]\n\torpd %[zero], %[x]"
      : [x] "+x"(x), [zero] "+&x"(zero)
      : [on] "x"(on));
#else
  (void)on;  // elsewhere the chain is not kept and independent calls may overlap
#endif
  return x;
}

inline double depend(double x, double on, double also) { return depend(depend(x, on), also); }

[[noreturn]] void fail(const SuiteProblem& p, const char* what) {
  std::fprintf(stderr, "tavolimbra_bench: %s: %s\n", p.label.c_str(), what);
  std::exit(1);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_bits(const Estimate& a, const Estimate& b) {
  return same_bits(a.value, b.value) && same_bits(a.errest, b.errest) && a.status == b.status;
}

Estimate exported(const SuiteProblem& p) {
  const RectangleProblem v = p.view();
  Estimate e;
  if (v.family == Family::student_t)
    sadmvt_(&v.n, &v.nu, v.lower, v.upper, v.kinds, v.corr, &v.maxcalls, &v.abstol, &v.reltol,
            &e.errest, &e.value, &e.status);
  else
    sadmvn_(&v.n, v.lower, v.upper, v.kinds, v.corr, &v.maxcalls, &v.abstol, &v.reltol, &e.errest,
            &e.value, &e.status);
  return e;
}

// The driver call of the exported routine on the given state, with `observe(ndim, point)`
// seeing every point before `integrand` evaluates it (by default the problem's own).
template <class Observe, class Integrand>
auto observing(Observe& observe, Integrand& integrand) {
  return [&](auto&&) {
    return [&](const int* ndim, const double* point) {
      observe(*ndim, point);
      return integrand(ndim, point);
    };
  };
}

template <class Observe, class Integrand>
Estimate observed_run(NormalState& s, const SuiteProblem& p, Observe&& observe,
                      Integrand&& integrand) {
  const RectangleProblem v = p.view();
  Estimate e;
  normal_probability_wrapped(s, v.n, v.lower, v.upper, v.kinds, v.corr, v.maxcalls, v.abstol,
                             v.reltol, e.errest, e.value, e.status, observing(observe, integrand));
  return e;
}

template <class Observe, class Integrand>
Estimate observed_run(TState& s, const SuiteProblem& p, Observe&& observe, Integrand&& integrand) {
  const RectangleProblem v = p.view();
  Estimate e;
  t_probability_wrapped(s, v.n, v.nu, v.lower, v.upper, v.kinds, v.corr, v.maxcalls, v.abstol,
                        v.reltol, e.errest, e.value, e.status, observing(observe, integrand));
  return e;
}

template <class Observe>
Estimate observed_run(NormalState& s, const SuiteProblem& p, Observe&& observe) {
  return observed_run(s, p, observe, [&](const int* ndim, const double* x) {
    return normal_integrand(s.problem, *ndim, x);
  });
}

template <class Observe>
Estimate observed_run(TState& s, const SuiteProblem& p, Observe&& observe) {
  return observed_run(s, p, observe, [&](const int* ndim, const double* x) {
    return t_integrand(s.problem, s.caches, *ndim, x);
  });
}

inline const double* factor_row(const double* chol, int i) { return chol + i * (i - 1) / 2; }

// The steps of the normal integrand at x, as it computes them; returns its value.
double normal_steps(const NormalProblem& pr, int ndim, const double* x, FloorStep* steps) {
  double y[NormalProblem::capacity];
  double pl = pr.plow, pu = pr.phigh;
  double value = pu - pl;
  for (int i = 1; i <= ndim; ++i) {
    FloorStep& s = steps[i - 1];
    s.quantile_argument = pl + x[i - 1] * (pu - pl);
    y[i - 1] = normal_quantile(s.quantile_argument);
    const double* row = factor_row(pr.chol, i + 1);
    double sum = 0.0;
    for (int k = 1; k <= i; ++k) sum += row[k - 1] * y[k - 1];
    s.lower = pr.tlower[i] - sum;
    s.upper = pr.tupper[i] - sum;
    if (!(row[i] > 0.0)) return std::nan("");  // no suite problem has a fixed variable
    normal_limits(s.lower, s.upper, pr.tkinds[i], pl, pu);
    value = value * (pu - pl);
  }
  return value;
}

// The steps of the t integrand at x, as it computes them; returns its value.
double t_steps(const TProblem& pr, StudentDensityCache& cache, int ndim, const double* x,
               FloorStep* steps) {
  double y[TProblem::capacity];
  const int nu = pr.nu;
  double pl = pr.plow, pu = pr.phigh;
  double value = pu - pl;
  double tscale = 1.0;
  for (int i = 1; i <= ndim; ++i) {
    FloorStep& s = steps[i - 1];
    if (!(factor_row(pr.chol, i)[i - 1] > 0.0)) return std::nan("");
    s.quantile_argument = pl + x[i - 1] * (pu - pl);
    const double t = student_quantile(cache, nu + i - 1, s.quantile_argument);
    y[i - 1] = t / tscale;
    s.y = y[i - 1];
    s.root_argument = 1.0 + (t - 1.0) * (t + 1.0) / static_cast<double>(nu + i);
    tscale = tscale / std::sqrt(s.root_argument);
    const double* row = factor_row(pr.chol, i + 1);
    double sum = 0.0;
    for (int k = 1; k <= i; ++k) sum += row[k - 1] * y[k - 1];
    s.lower = (pr.tlower[i] - sum) * tscale;
    s.upper = (pr.tupper[i] - sum) * tscale;
    if (!(row[i] > 0.0)) return std::nan("");
    t_limits(nu + i, s.lower, s.upper, pr.tkinds[i], pl, pu);
    value = value * (pu - pl);
  }
  return value;
}

}  // namespace

Count count(const SuiteProblem& p) {
  Count c;
  c.estimate = exported(p);
  auto observe = [&](int ndim, const double*) {
    ++c.evaluations;
    c.ndim = ndim;
  };
  Estimate counted;
  if (p.family == Family::normal)
    counted = observed_run(*std::make_unique<NormalState>(), p, observe);
  else
    counted = observed_run(*std::make_unique<TState>(), p, observe);
  if (!same_bits(counted, c.estimate)) fail(p, "the counting run differs from the routine");
  return c;
}

Replay::Replay(const SuiteProblem& p, std::size_t max_points) : problem_(p) {
  auto record = [&](int ndim, const double* x) {
    ndim_ = ndim;
    if (points_.size() < max_points * ndim) points_.insert(points_.end(), x, x + ndim);
  };
  // The values are those of the recorded run's own integrand calls.
  auto keep = [&](double v) {
    values_.push_back(v);
    return v;
  };
  Estimate recorded;
  if (p.family == Family::normal) {
    normal_ = std::make_unique<NormalState>();
    NormalState& s = *normal_;
    recorded = observed_run(s, p, record, [&](const int* ndim, const double* x) {
      return keep(normal_integrand(s.problem, *ndim, x));
    });
  } else {
    t_ = std::make_unique<TState>();
    TState& s = *t_;
    recorded = observed_run(s, p, record, [&](const int* ndim, const double* x) {
      return keep(t_integrand(s.problem, s.caches, *ndim, x));
    });
  }
  const Estimate routine = exported(p);
  if (!same_bits(recorded, routine)) fail(p, "the recording run differs from the routine");
  if (!same_bits(engine_run(), routine)) fail(p, "the engine's run on the values differs");
  if (ndim_ == 0) return;

  const double* chol = normal_ ? normal_->problem.chol : t_->problem.chol;
  const int* tkinds = normal_ ? normal_->problem.tkinds : t_->problem.tkinds;
  for (int j = 0; j < ndim_; ++j) {
    rows_[j] = factor_row(chol, j + 2);
    kinds_[j] = tkinds[j + 1];
  }
  steps_.resize(points_.size());
  StudentDensityCache cache;
  for (std::size_t k = 0; k < points(); ++k) {
    const double* x = points_.data() + k * ndim_;
    FloorStep* s = steps_.data() + k * ndim_;
    const double replayed = normal_ ? normal_steps(normal_->problem, ndim_, x, s)
                                    : t_steps(t_->problem, cache, ndim_, x, s);
    if (!same_bits(replayed, values_[k])) fail(p, "the floor's steps miss the integrand");
  }
}

Estimate Replay::engine_run() {
  std::size_t next = 0;
  auto replayed = [&](const int*, const double*) {
    // A longer run than the recorded one would take another path: it cannot happen, since
    // the engine's path depends on the values alone; the guard keeps the replay in bounds.
    return next < values_.size() ? values_[next++] : 0.0;
  };
  auto none = [](int, const double*) {};
  if (normal_) return observed_run(*normal_, problem_, none, replayed);
  return observed_run(*t_, problem_, none, replayed);
}

double Replay::evaluate_points() {
  double total = 0.0;
  const std::size_t n = points();
  const double* x = points_.data();
  if (normal_) {
    for (std::size_t k = 0; k < n; ++k, x += ndim_)
      total += normal_integrand(normal_->problem, ndim_, x);
  } else {
    for (std::size_t k = 0; k < n; ++k, x += ndim_)
      total += t_integrand(t_->problem, t_->caches, ndim_, x);
  }
  return total;
}

double Replay::floor_normal(const FloorStep* s) {
  double y[max_driver_dimension];
  double link = 0.0;
  for (int j = 0; j < ndim_; ++j) {
    y[j] = normal_quantile(depend(s[j].quantile_argument, link));
    double sum = 0.0;
    for (int k = 0; k <= j; ++k) sum += rows_[j][k] * y[k];
    const double lo = kinds_[j] != 0 ? normal_cdf(depend(s[j].lower, sum)) : 0.0;
    const double hi = kinds_[j] != 1 ? normal_cdf(depend(s[j].upper, sum)) : 1.0;
    link = depend(hi, lo);
  }
  return link;
}

double Replay::floor_t(const FloorStep* s) {
  double y[max_driver_dimension];
  double link = 0.0;
  const int nu = t_->problem.nu;
  for (int j = 0; j < ndim_; ++j) {
    const double q =
        student_quantile(floor_caches_.position[j], nu + j, depend(s[j].quantile_argument, link));
    const double root = std::sqrt(depend(s[j].root_argument, q));
    y[j] = depend(s[j].y, q);
    double sum = 0.0;
    for (int k = 0; k <= j; ++k) sum += rows_[j][k] * y[k];
    const double lo = kinds_[j] != 0 ? student_cdf(nu + j + 1, depend(s[j].lower, sum, root)) : 0.0;
    const double hi = kinds_[j] != 1 ? student_cdf(nu + j + 1, depend(s[j].upper, sum, root)) : 1.0;
    link = depend(hi, lo);
  }
  return link;
}

double Replay::floor_points() {
  double total = 0.0;
  const std::size_t n = points();
  const FloorStep* s = steps_.data();
  if (normal_) {
    for (std::size_t k = 0; k < n; ++k, s += ndim_) total += floor_normal(s);
  } else {
    for (std::size_t k = 0; k < n; ++k, s += ndim_) total += floor_t(s);
  }
  return total;
}

}  // namespace tavolimbra::bench
