// Prepared multivariate problems and the driver work array: the state that the integrand
// pairs and the drivers keep between calls. The exported routines bind one instance of each
// per thread; the C++ interface gives every problem its own.
#pragma once

#include <climits>

#include "tavolimbra/tavolimbra.h"
#include "univariate/student.hpp"

namespace tavolimbra {

inline constexpr int max_driver_dimension = 20;
inline constexpr int driver_worklen = 8000;
// Above this the degrees of freedom nu + i of a 20-variable t problem leave the integers.
// The one value every front end takes its range of nu from (published in tavolimbra.h).
inline constexpr int max_t_degrees_of_freedom = TAVOLIMBRA_MAX_DEGREES_OF_FREEDOM;
static_assert(max_t_degrees_of_freedom == INT_MAX - max_driver_dimension);
static_assert(max_driver_dimension == TAVOLIMBRA_MAX_DIMENSION);
static_assert(driver_worklen == TAVOLIMBRA_DRIVER_WORKLEN);

// Prepared normal problem: room for 100 variables (the direct mvnnit_ capacity).
struct NormalProblem {
  static constexpr int capacity = 100;
  bool empty = false;  // an empty interval: probability 0, nothing else prepared
  double plow = 0.0;   // first pair: probabilities of the first working variable
  double phigh = 0.0;
  double chol[capacity * (capacity + 1) / 2] = {};  // scaled packed Cholesky factor
  double tlower[capacity] = {};
  double tupper[capacity] = {};
  int tkinds[capacity] = {};
};

// Prepared t problem: room for 20 variables.
struct TProblem {
  static constexpr int capacity = 20;
  bool empty = false;  // an empty interval: probability 0, nothing else prepared
  double plow = 0.0;
  double phigh = 0.0;
  int nu = 0;
  double chol[capacity * (capacity + 1) / 2] = {};
  double tlower[capacity] = {};
  double tupper[capacity] = {};
  int tkinds[capacity] = {};
};

// Everything one normal probability needs between its passes.
struct NormalState {
  NormalProblem problem;
  double work[driver_worklen] = {};
};

// One quantile cache per integration variable. Variable i of the t integrand always takes
// the quantile with nu + i - 1 degrees of freedom, so its own cache keeps the normalising
// constant from one evaluation to the next, where a single cache shared by the variables
// would compute it again at every variable. A cache never changes a result.
struct TQuantileCaches {
  StudentDensityCache position[TProblem::capacity];
};

// Everything one t probability needs: its own problem, work array and quantile caches, and a
// normal state of its own for degrees of freedom below 1 (answered by the normal probability).
struct TState {
  TProblem problem;
  double work[driver_worklen] = {};
  TQuantileCaches caches;
  NormalState normal;
};

}  // namespace tavolimbra
