// The internal reentrant form of the classic drivers (the public C++ interface is
// include/tavolimbra/tavolimbra.hpp, whose Workspace holds the same state). A Context owns
// everything one probability needs between its passes (the prepared problem, the cubature work
// array, the t quantile cache), so contexts on different threads never touch each other's storage;
// evaluate_batch runs many problems that way on a pool of threads. Results are those of sadmvn_ and
// sadmvt_, to the bit.
//
// The header depends on the standard library only. The implementation is in the static
// libraries of the build tree (CMake target tavolimbra_cxx); the shared library exports only
// the C routines of tavolimbra.h.
#ifndef TAVOLIMBRA_MULTIVARIATE_CONTEXT_HPP
#define TAVOLIMBRA_MULTIVARIATE_CONTEXT_HPP

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tavolimbra {

// What sadmvn_ and sadmvt_ write: the probability, its estimated absolute error and the
// status (0 tolerance met, 1 budget spent, 2 refused).
struct Estimate {
  double value = 0.0;
  double errest = 0.0;
  int status = 0;
};

enum class Family { normal, student_t };

// One rectangle probability, with the arguments of sadmvn_ (Family::normal; nu is not read)
// or of sadmvt_ (Family::student_t), in the same roles: n variables, limits and limit kinds,
// packed correlations, the budget of integrand evaluations and the tolerances. The arrays
// belong to the caller and are read only while the problem is evaluated.
struct RectangleProblem {
  Family family = Family::normal;
  int n = 0;
  int nu = 0;
  const double* lower = nullptr;
  const double* upper = nullptr;
  const int* kinds = nullptr;
  const double* corr = nullptr;
  int maxcalls = 0;
  double abstol = 0.0;
  double reltol = 0.0;
};

// The state of one probability at a time. Creating a context allocates its storage once
// (about 170 KB); a probability call allocates nothing and never throws. One context serves
// one thread at a time; different contexts may be used concurrently.
//
// Outside the domain: a moved-from context holds no storage; its calls are refused like an n
// out of range (value 0, errest 1, status 2) until another context is moved into it.
class Context {
 public:
  Context();  // throws std::bad_alloc when the storage cannot be had
  ~Context();
  Context(Context&& other) noexcept;
  Context& operator=(Context&& other) noexcept;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // sadmvn_ on this context's storage: the same arguments, the same answers.
  Estimate normal(int n, const double* lower, const double* upper, const int* kinds,
                  const double* corr, int maxcalls, double abstol, double reltol) noexcept;

  // sadmvt_ on this context's storage.
  Estimate student_t(int n, int nu, const double* lower, const double* upper, const int* kinds,
                     const double* corr, int maxcalls, double abstol, double reltol) noexcept;

  // normal() or student_t(), as the problem's family says.
  Estimate evaluate(const RectangleProblem& problem) noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Called with the number of problems finished so far.
using BatchProgress = std::function<void(std::size_t done)>;

// Evaluates every problem, each on a context of the thread that takes it, and writes its
// estimate to results[i] for problems[i]. `threads` is the size of the pool, the calling
// thread included: 0 means one per hardware thread, and no more threads start than there are
// problems. One context is allocated per thread before any problem starts; threads take the
// next unstarted problem as they become free, so uneven problems balance out. `progress`,
// when given, is called on the calling thread only, after each problem it finishes and once
// at the end with problems.size().
//
// Outside the domain: results shorter or longer than problems throws std::invalid_argument
// before anything is evaluated; when the system refuses to start a thread, the problems are
// shared among the threads already running (at the least the calling one). A problem refused
// by its routine only gets its status 2 estimate; the others are unaffected. A progress
// callback that throws stops the batch: no further problem starts, the running ones finish,
// the estimates of the problems never started are left as they were, and the exception
// reaches the caller.
void evaluate_batch(std::span<const RectangleProblem> problems, std::span<Estimate> results,
                    unsigned threads = 0, const BatchProgress& progress = {});

// The same, returning the estimates in input order.
std::vector<Estimate> evaluate_batch(std::span<const RectangleProblem> problems,
                                     unsigned threads = 0);

}  // namespace tavolimbra

#endif  // TAVOLIMBRA_MULTIVARIATE_CONTEXT_HPP
