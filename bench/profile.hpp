// What one suite problem costs and where the time goes. The driver call is counted through
// the internal driver template (a counting wrapper around the same integrand, which changes
// no bit). A recording run keeps every value the integrand returned, so that the driver can
// run again with an integrand that only hands those values back in turn: the engine takes
// exactly the same path and gives the same bits, and the run's time is the engine's own. It
// also keeps the first points the engine evaluated, in order, with the inputs of the calls
// an evaluation cannot avoid (quantile, distribution functions, square root, inner
// products), so that the evaluations and those calls alone (their floor) can be replayed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "multivariate/problem.hpp"
#include "suite.hpp"

namespace tavolimbra::bench {

struct Count {
  Estimate estimate;             // of the exported routine, equal to the counted run's bits
  std::int64_t evaluations = 0;  // integrand evaluations of one driver call
  int ndim = 0;                  // 0 when the driver answers without the engine
};

// Runs the problem through the exported routine and through the counting driver; aborts
// the program when the two differ in a bit.
Count count(const SuiteProblem& problem);

// One conditioning step of one evaluation as the integrand computes it: the probability that
// enters the quantile, the variable's limits relative to the conditional mean (scaled, for
// t), and for t the argument of the running scale's square root and the conditional value.
struct FloorStep {
  double quantile_argument = 0.0;
  double lower = 0.0;
  double upper = 0.0;
  double root_argument = 0.0;
  double y = 0.0;
};

// The evaluations of one driver call, in the engine's order.
class Replay {
 public:
  // Records the values and the first `max_points` points, checking the run and the engine's
  // run on the recorded values against the exported routine to the bit, and derives the
  // floor steps, checking that they reproduce every integrand value.
  Replay(const SuiteProblem& problem, std::size_t max_points);
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  Estimate engine_run();  // the driver call with the recorded values as integrand
  std::size_t points() const { return ndim_ == 0 ? 0 : points_.size() / ndim_; }
  double evaluate_points();  // the integrand at every recorded point in turn
  double floor_points();     // the unavoidable calls of those evaluations in turn

 private:
  double floor_normal(const FloorStep* steps);
  double floor_t(const FloorStep* steps);

  const SuiteProblem& problem_;
  int ndim_ = 0;
  std::vector<double> values_;
  std::vector<double> points_;
  std::vector<FloorStep> steps_;
  std::unique_ptr<NormalState> normal_;  // the prepared problem the points belong to
  std::unique_ptr<TState> t_;
  TQuantileCaches floor_caches_;  // the floor's quantiles keep their constants as the integrand's
  const double* rows_[max_driver_dimension] = {};  // factor row of each step
  int kinds_[max_driver_dimension] = {};
};

}  // namespace tavolimbra::bench
