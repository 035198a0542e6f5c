// The reentrant form of the two drivers: a Context owns a t state, whose own normal state
// serves the normal problems, so every probability runs on storage that no other context
// shares. The drivers are the ones behind sadmvn_ and sadmvt_, called on that storage.
#include "multivariate/context.hpp"

#include "multivariate/normal_probability.hpp"
#include "multivariate/problem.hpp"
#include "multivariate/t_probability.hpp"

namespace tavolimbra {

struct Context::State {
  TState t;  // t.normal is the normal problem's state
};

Context::Context() : state_(new State()) {}
Context::~Context() = default;
Context::Context(Context&& other) noexcept = default;
Context& Context::operator=(Context&& other) noexcept = default;

namespace {

// The answer to a call without storage: the refusal of an n out of range.
constexpr Estimate refused{0.0, 1.0, 2};

}  // namespace

Estimate Context::normal(int n, const double* lower, const double* upper, const int* kinds,
                         const double* corr, int maxcalls, double abstol, double reltol) noexcept {
  if (!state_) return refused;
  Estimate e;
  normal_probability(state_->t.normal, n, lower, upper, kinds, corr, maxcalls, abstol, reltol,
                     e.errest, e.value, e.status);
  return e;
}

Estimate Context::student_t(int n, int nu, const double* lower, const double* upper,
                            const int* kinds, const double* corr, int maxcalls, double abstol,
                            double reltol) noexcept {
  if (!state_) return refused;
  Estimate e;
  t_probability(state_->t, n, nu, lower, upper, kinds, corr, maxcalls, abstol, reltol, e.errest,
                e.value, e.status);
  return e;
}

Estimate Context::evaluate(const RectangleProblem& p) noexcept {
  if (p.family == Family::student_t)
    return student_t(p.n, p.nu, p.lower, p.upper, p.kinds, p.corr, p.maxcalls, p.abstol, p.reltol);
  return normal(p.n, p.lower, p.upper, p.kinds, p.corr, p.maxcalls, p.abstol, p.reltol);
}

}  // namespace tavolimbra
