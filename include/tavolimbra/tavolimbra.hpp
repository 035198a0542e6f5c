// Tavolimbra's C++ interface: multivariate normal and Student t probabilities over
// rectangles, bivariate normal and t probabilities, and the univariate normal and t
// distributions, with value types in and out.
//
// A Problem is built (and checked, once) from spans of doubles: lower and upper limits with
// ±infinity for open ends, a row-major n×n covariance (for t: scale) matrix and an optional
// mean. probability() integrates it with the method the Options ask for and returns a
// Result: the value, an error estimate, a status, the number of integrand evaluations and
// the method used. Bad arguments throw tavolimbra::InvalidArgument, whose message names the
// argument, the index and the reason. Nothing here keeps global state: calls on different
// threads never share storage, and every result is the same bits for any thread count.
//
// Library: Tavolimbra::core (CMake), tavolimbra-core (pkg-config).
#ifndef TAVOLIMBRA_TAVOLIMBRA_HPP
#define TAVOLIMBRA_TAVOLIMBRA_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#if defined(TAVOLIMBRA_CORE_BUILDING)
#define TAVOLIMBRA_CORE_API __attribute__((visibility("default")))
#else
#define TAVOLIMBRA_CORE_API
#endif

namespace tavolimbra {

inline constexpr double inf = std::numeric_limits<double>::infinity();

// ---- Errors -------------------------------------------------------------------------------

// A bad argument: the message names the argument, the index where there is one, and the
// reason, e.g. "lower[2] is NaN" or "cov is not positive semi-definite (pivot 3 is -0.02)".
// The parts are readable on their own, so that a front end can say the same in its users'
// words and counting: argument() is the core's name of the argument ("lower", "upper",
// "cov", "mean", "nu", "rho", "corr", "abs_tol", "rel_tol", "max_evaluations", "method",
// "threads", ...; empty for a message without structure), indices() the 0-based position
// of the offending entry within it (one index for a list, row and column for a matrix, none
// for the argument as a whole), and reason() the rest of the message, which holds no
// 0-based position: argument()[i][j] followed by reason() reads as what() does, e.g.
// "lower" {2} "is NaN", "cov" {1, 0} "differs from its mirror entry cov[j][i] (0.4 and
// 0.5)". problem() is the position of the problem in a batch whose all-or-nothing call
// refused it (what() then starts with "problem k: ").
class TAVOLIMBRA_CORE_API InvalidArgument : public std::invalid_argument {
 public:
  // A message without parts: argument() and reason() empty, no indices.
  explicit InvalidArgument(const std::string& message)
      : std::invalid_argument(message), argument_(""), reason_("") {}
  // what() is argument[i][j] reason; at most two indices (a list entry, a matrix entry).
  InvalidArgument(const std::string& argument, std::initializer_list<std::size_t> indices,
                  const std::string& reason)
      : InvalidArgument(entry_message(argument, indices, reason), argument, indices, reason) {}
  // what() is `message`, worded freely; the parts are as above.
  InvalidArgument(const std::string& message, const std::string& argument,
                  std::initializer_list<std::size_t> indices, const std::string& reason)
      : std::invalid_argument(message), argument_(argument), reason_(reason) {
    for (const std::size_t i : indices)
      if (count_ < 2) indices_[count_++] = i;
  }

  std::string argument() const { return argument_.what(); }
  std::span<const std::size_t> indices() const noexcept { return {indices_, count_}; }
  std::string reason() const { return reason_.what(); }
  // Position in a batch, when the message names it ("problem k: ...").
  bool has_problem() const noexcept { return has_problem_; }
  std::size_t problem() const noexcept { return problem_; }  // 0 without one

  // The same error for problem k of a batch: what() "problem k: " + this what().
  InvalidArgument in_problem(std::size_t k) const {
    InvalidArgument e(*this);
    static_cast<std::invalid_argument&>(e) =
        std::invalid_argument("problem " + std::to_string(k) + ": " + what());
    e.has_problem_ = true;
    e.problem_ = k;
    return e;
  }

 private:
  static std::string entry_message(const std::string& argument,
                                   std::initializer_list<std::size_t> indices,
                                   const std::string& reason) {
    std::string m = argument;
    for (const std::size_t i : indices) {
      m += '[';
      m += std::to_string(i);
      m += ']';
    }
    if (!reason.empty()) {
      if (!m.empty()) m += ' ';
      m += reason;
    }
    return m;
  }
  // Exceptions' own strings: copying them never throws.
  std::invalid_argument argument_, reason_;
  std::size_t indices_[2] = {0, 0};
  std::size_t count_ = 0;
  bool has_problem_ = false;
  std::size_t problem_ = 0;
};

// A computation stopped because Options::interrupt asked for it ("interrupted").
class TAVOLIMBRA_CORE_API Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

// ---- Problems -----------------------------------------------------------------------------

// P(lower <= X <= upper) for X ~ N(mean, cov) or X multivariate t with nu degrees of
// freedom, location mean and scale matrix cov. Owns copies of its arrays.
class TAVOLIMBRA_CORE_API Problem {
 public:
  // lower and upper: n >= 1 limits each, ±inf for open ends, NaN refused. cov: n·n finite
  // entries, row-major (an empty span is the identity), variances >= 0, symmetric within
  // 1e-12·sqrt(cov[i][i]·cov[j][j]) (the lower triangle is kept), positive semi-definite:
  // its correlation matrix plus 1e-8 times the identity must have a Cholesky factor (a zero
  // variance counts as a constant). mean: n finite entries or empty (zero). Indices in
  // messages are 0-based. An interval with lower >= upper (equal infinities included) makes
  // the problem empty: probability exactly 0.
  static Problem normal(std::span<const double> lower, std::span<const double> upper,
                        std::span<const double> cov, std::span<const double> mean = {});
  // nu > 0, real; nu = inf is the normal problem.
  static Problem student_t(std::span<const double> lower, std::span<const double> upper,
                           std::span<const double> cov, double nu,
                           std::span<const double> mean = {});
  // A factor model, without an n x n matrix: cov = L L^T + diag(uniquenesses), with the
  // loadings L given row-major as n x k entries (k = loadings.size() / n >= 1 factors) and
  // n uniquenesses >= 0 (0: a variable that is a combination of the factors alone). The
  // problem holds O(n k) numbers; a method that needs the dense matrix forms it then (see
  // max_dense_dimension). One and two factors are integrated over the factors by
  // Method::automatic; more factors (or two for Student t) take the lattice driver on an
  // integrand of O(n k) per point (up to eight factors over the factors themselves) when
  // every variable with a finite limit has a positive uniqueness and k is at most a quarter
  // of those variables.
  static Problem factor(std::span<const double> lower, std::span<const double> upper,
                        std::span<const double> loadings, std::span<const double> uniquenesses,
                        std::span<const double> mean = {});
  // The same for Student t with nu degrees of freedom (the scale matrix L L^T + diag(u)).
  static Problem student_t_factor(std::span<const double> lower, std::span<const double> upper,
                                  std::span<const double> loadings,
                                  std::span<const double> uniquenesses, double nu,
                                  std::span<const double> mean = {});

  std::size_t dimension() const noexcept { return lower_.size(); }
  bool is_normal() const noexcept { return nu_ == inf; }
  double degrees_of_freedom() const noexcept { return nu_; }  // inf for the normal
  std::span<const double> lower() const noexcept { return lower_; }
  std::span<const double> upper() const noexcept { return upper_; }
  // n·n, row-major. A problem without a stored matrix (independent variables, a factor
  // model) forms it on the first call, once for all copies of the problem; throws
  // InvalidArgument when n exceeds max_dense_dimension.
  std::span<const double> cov() const;
  std::span<const double> mean() const noexcept { return mean_; }  // n entries (zeros if none)
  // Some variable has an empty interval (lower > upper, or lower == upper): probability 0.
  bool is_empty() const noexcept { return empty_; }
  // cov[i][i] and cov[i][j], without forming the matrix.
  double variance(std::size_t i) const noexcept { return variances_[i]; }
  double covariance(std::size_t i, std::size_t j) const noexcept;
  // No two variables are correlated (cov is diagonal; no matrix given is the identity).
  bool is_diagonal() const noexcept { return diagonal_; }
  // The factor form cov = L L^T + diag(uniquenesses) when the problem has one: given to
  // factor()/student_t_factor(), or found in a dense matrix whose off-diagonal entries are
  // (L L^T)_ij within 1e-12·sqrt(cov_ii cov_jj) (one factor at any n; two factors from 6 to
  // max_dense_dimension variables; 3 to 8 factors, at most n/4, up to max_dense_dimension).
  // factor_count() is k (0: none), loadings() the n x k
  // row-major L, uniquenesses() the n diagonal entries.
  std::size_t factor_count() const noexcept { return factors_; }
  std::span<const double> loadings() const noexcept { return loadings_; }
  std::span<const double> uniquenesses() const noexcept { return uniquenesses_; }

  struct DenseCache;

 private:
  friend struct ProblemCache;  // the methods' view of what the checks built (internal)
  Problem() = default;
  std::vector<double> lower_, upper_, cov_, mean_, variances_, loadings_, uniquenesses_;
  std::shared_ptr<DenseCache> dense_;  // the formed matrix of a problem stored without one
  double nu_ = inf;
  std::size_t factors_ = 0;
  bool empty_ = false;
  bool diagonal_ = false;
};

// The most variables a problem with a general dense matrix may have (a matrix of 128 MiB;
// the lattice driver holds several such): a larger dense matrix is taken only when it is
// diagonal or one factor plus a diagonal, and a larger factor problem or diagonal problem
// only by the methods that need no dense matrix. Beyond it InvalidArgument says so.
inline constexpr std::size_t max_dense_dimension = 4096;

// A matrix given as a correlation (the tool's --corr, the hosts' corr arguments) is a
// covariance with a unit diagonal: throws InvalidArgument naming the first diagonal entry
// that is not 1 ("corr[2][2] is 0.9: a correlation matrix has 1 on its diagonal"). The
// other checks are those of any covariance, made when the Problem is built.
TAVOLIMBRA_CORE_API void check_correlation(std::span<const double> corr, std::size_t n);

// ---- Options and results ------------------------------------------------------------------

enum class Method {
  automatic,  // chosen per problem (requests only)
  adaptive,   // the adaptive cubature driver: n <= 20, integer nu, results of sadmvn_/sadmvt_
  lattice,    // randomized rank-1 lattice rule: any n, real nu
  direct      // answered without integration (one or two variables, empty or trivial cases)
};

enum class Status {
  converged,        // error <= max(abs_tol, rel_tol * |value|)
  budget_exhausted  // max_evaluations spent first; value and error are the best estimates
};

inline constexpr std::uint64_t default_seed = 0x7461766f6c696d62ULL;  // "tavolimb"
// The most threads a call takes (Options::threads, the batch's threads); a larger count is
// refused with InvalidArgument naming "threads". Threads the system cannot create are not
// an error: the call runs on those it could make, with the same result.
inline constexpr unsigned max_threads = 1024;

// The defaults of every option: front ends read them from Options{} (C:
// tvl_default_options()) instead of writing the numbers themselves.
struct Options {
  double abs_tol = 1e-6;
  double rel_tol = 0.0;
  std::int64_t max_evaluations = 1'000'000;
  Method method = Method::automatic;
  unsigned threads = 1;                  // for one problem (lattice); 0: one per hardware thread
  std::uint64_t seed = default_seed;     // lattice random shifts
  std::function<bool()> interrupt = {};  // polled between passes; true stops with Interrupted
};

struct Result {
  double value = 0.0;
  double error = 0.0;
  Status status = Status::converged;
  std::int64_t evaluations = 0;
  Method method = Method::direct;
};

// Words for the enums, as the tool and the hosts print them: "automatic"/"adaptive"/
// "lattice"/"direct", "converged"/"budget_exhausted". parse_method accepts "auto" too and
// throws InvalidArgument for anything else.
TAVOLIMBRA_CORE_API const char* to_string(Method method) noexcept;
TAVOLIMBRA_CORE_API const char* to_string(Status status) noexcept;
TAVOLIMBRA_CORE_API Method parse_method(const std::string& word);

// ---- Rectangle probabilities --------------------------------------------------------------

// Reusable storage: a caller that evaluates many problems through one workspace allocates
// only when a problem is larger than any before. One workspace serves one thread at a time.
class TAVOLIMBRA_CORE_API Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(Workspace&&) noexcept;
  Workspace& operator=(Workspace&&) noexcept;
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  struct State;
  State& state();

 private:
  std::unique_ptr<State> state_;
};

TAVOLIMBRA_CORE_API Result probability(const Problem& problem, const Options& options = {});
TAVOLIMBRA_CORE_API Result probability(const Problem& problem, const Options& options,
                                       Workspace& workspace);

// 1 - P(lower <= X <= upper): the probability that at least one variable lies outside its
// interval (an empty rectangle gives 1). Where the rectangle factors into univariate
// intervals (one variable with a finite limit; normal variables uncorrelated among those
// with finite limits) it is exact to rounding with full relative accuracy, method direct:
// the complement of (-inf, 10] is Phi(-10) = 7.6e-24, not 1 - P = 0. Otherwise it is 1 - P
// with the error of P, in [0, 1]; status converged when error <= max(abs_tol, rel_tol *
// value) with value the complement (for a relative tolerance P is computed to the absolute
// accuracy that asks for, in a second run when the first shows the complement is small).
// The same InvalidArgument as probability().
TAVOLIMBRA_CORE_API Result complement(const Problem& problem, const Options& options = {});

// Called on the calling thread with the number of problems finished so far and the total.
using Progress = std::function<void(std::size_t done, std::size_t total)>;

// What stopped one problem of a batch.
enum class ErrorKind {
  none,              // the problem was computed
  invalid_argument,  // its options or method refused it (InvalidArgument)
  out_of_memory,
  internal  // any other failure while computing it
};

// One problem's outcome in a batch: its result, or the error that stopped it, with the
// InvalidArgument's parts (argument, 0-based indices, reason; see InvalidArgument) so that
// a front end can word it its own way. result is meaningful only when ok().
struct BatchOutcome {
  Result result;
  ErrorKind error = ErrorKind::none;
  std::string message;  // what() of the error; empty when ok()
  std::string argument;
  std::vector<std::size_t> indices;
  std::string reason;
  bool ok() const noexcept { return error == ErrorKind::none; }
};

// Many problems on a pool of `threads` threads (0: one per hardware thread, at most
// max_threads), in input order and bit-identical to one probability() call each. `options`
// holds one entry for all problems or one per problem.
//
// With outcomes, every problem gets its own result or its own error: a problem whose
// options or method are refused, or whose computation fails, does not stop the others.
// Only an interruption (Interrupted), an exception from progress, and bad sizes or thread
// counts (InvalidArgument) stop the whole call.
TAVOLIMBRA_CORE_API void probability_batch(std::span<const Problem> problems,
                                           std::span<const Options> options,
                                           std::span<BatchOutcome> outcomes, unsigned threads = 0,
                                           const Progress& progress = {});
TAVOLIMBRA_CORE_API std::vector<BatchOutcome> probability_batch_outcomes(
    std::span<const Problem> problems, const Options& options = {}, unsigned threads = 0,
    const Progress& progress = {});
// All or nothing, for callers that want one exception: every problem is checked before
// anything starts, and the first refused problem k throws its InvalidArgument as
// e.in_problem(k) ("problem k: ..."); a failure while computing is rethrown the same way
// once the batch has stopped. results are written only when every problem succeeded.
TAVOLIMBRA_CORE_API void probability_batch(std::span<const Problem> problems,
                                           std::span<const Options> options,
                                           std::span<Result> results, unsigned threads = 0,
                                           const Progress& progress = {});
TAVOLIMBRA_CORE_API std::vector<Result> probability_batch(std::span<const Problem> problems,
                                                          const Options& options = {},
                                                          unsigned threads = 0,
                                                          const Progress& progress = {});

// ---- Gradients and log-probabilities ------------------------------------------------------

// The probability and its derivatives with respect to the limits, the mean and the matrix,
// each with an error estimate (one pass: from the spread over the random shifts;
// conditional problems: from the errors of the conditional probabilities it is made of, 0
// where the entry is exact). The formulas below are those of the conditional method; the
// one-pass method estimates the same derivatives.
//   lower[i], upper[i]: dP/da_i = -f_i(a_i) P(rest | X_i = a_i), dP/db_i = f_i(b_i) P(rest |
//     X_i = b_i), f_i the marginal density; 0 for an infinite limit.
//   mean[i] = -(lower[i] + upper[i]).
//   cov[i*n + j] = dP/dSigma_ij with Sigma_ij and Sigma_ji as separate entries of the n x n
//     row-major matrix: each of the two gets half of the derivative along the symmetric
//     pair, so that sum_ij cov[i*n + j] dSigma_ij is the change of P for any symmetric change
//     dSigma (the derivative with sigma_ij = sigma_ji as one parameter is 2 cov[i*n + j]).
//     The conditional method needs nu > 2 for Student t (below, the entries are NaN and
//     `undefined` is set); the one-pass method (GradientMethod) gives them for any nu.
// Entries whose derivative does not exist are NaN (their errors too) and set `undefined`:
// all of cov when the matrix is singular; lower/upper/mean of a variable whose limit sits
// exactly on a point mass (a variable without variance, or one left without variance by
// conditioning on another, e.g. b_1 == b_2 with X_1 == X_2); lower/upper/mean of a variable
// with lower == upper. probability.evaluations counts the conditional problems' evaluations
// too, probability.status is budget_exhausted when any of them ran out of budget.
struct Gradient {
  Result probability;
  std::vector<double> lower, upper, mean, cov;
  std::vector<double> lower_error, upper_error, mean_error, cov_error;
  bool undefined = false;
};

// log P with an error estimate on the log scale, for probabilities far below the smallest
// double. The tolerance is the log scale's own: the call stops when log_error <=
// max(abs_tol, rel_tol) (abs_tol bounds the error of log P, rel_tol the relative error of P,
// to first order the same). When P is below the smallest normal double (log P < -708.39),
// value is 0, `underflow` is set and log_value is still finite. An empty rectangle gives
// log_value = -inf and value 0 without underflow. Normal problems use minimax-tilted
// quasi-random sampling (method lattice), one variable or independent variables the exact
// sum of logs (method direct); Student t problems and singular matrices take the log of
// probability() run to the relative tolerance (so their P must be a double).
struct LogResult {
  double log_value = 0.0;
  double log_error = 0.0;
  double value = 0.0;
  bool underflow = false;
  Status status = Status::converged;
  std::int64_t evaluations = 0;
  Method method = Method::direct;
};

// Which derivatives gradient() computes: the matrix part costs up to four (n - 2)-variable
// conditional problems per pair of variables, the limits and the mean up to two
// (n - 1)-variable ones per variable. With limits_and_mean, cov and cov_error are empty.
enum class GradientParts { all, limits_and_mean };

// Each entry aims at the caller's tolerance: a conditional probability weighted by w is
// computed to abs_tol / |w|, and one whose weight is at most 2 abs_tol is taken as w/2 with
// error |w|/2 without integration.
TAVOLIMBRA_CORE_API Gradient gradient(const Problem& problem, const Options& options = {});
TAVOLIMBRA_CORE_API Gradient gradient(const Problem& problem, const Options& options,
                                      GradientParts parts);

// How gradient() computes the derivatives.
//   one_pass: the derivative of the lattice rule's estimator on the same points as the value
//     (a reverse sweep through the sequential conditioning, then the adjoint of the Cholesky
//     factorisation for the matrix), at a few times the cost of the value; probability is that
//     run's own estimate (method lattice), stopped by the value's tolerance and budget, and
//     each entry's error is a multiple of its standard error over the random shifts. Also for
//     t with nu <= 2. Where it does not apply (an empty rectangle, at most two variables with a
//     finite limit, a variable with a finite limit and no variance, a singular matrix on the
//     variables with a finite limit) the conditional method answers instead.
//   conditional: the conditional problems described at Gradient, each to the tolerance.
//   automatic: one_pass where probability() would use the lattice rule (Method::lattice, or
//     Method::automatic choosing it), conditional otherwise.
enum class GradientMethod { automatic, one_pass, conditional };
// "automatic" (or "auto"), "one_pass", "conditional"; parse throws InvalidArgument
// (argument "gradient_method") for anything else.
TAVOLIMBRA_CORE_API const char* to_string(GradientMethod method) noexcept;
TAVOLIMBRA_CORE_API GradientMethod parse_gradient_method(const std::string& word);
TAVOLIMBRA_CORE_API Gradient gradient(const Problem& problem, const Options& options,
                                      GradientParts parts, GradientMethod method);
TAVOLIMBRA_CORE_API LogResult log_probability(const Problem& problem, const Options& options = {});

// d log P with respect to the limits, the mean and the matrix, with errors, also where P is far
// below the smallest double. Normal problems with a non-singular matrix: the derivative of the
// minimax-tilted estimator of log_probability() on its own points (log_probability here is
// that run's estimate, stopped by the same tolerance on the log scale); independent
// variables in closed form; Student t and singular matrices: gradient() / P (their P must
// be a double). An infinite limit contributes 0; lower == upper gives NaN and `undefined`.
// cov[i*n + j]: d log P / dSigma_ij with the convention of Gradient::cov (each entry of a
// symmetric pair carries half); empty with GradientParts::limits_and_mean.
struct LogGradient {
  LogResult log_probability;
  std::vector<double> lower, upper, mean, cov;
  std::vector<double> lower_error, upper_error, mean_error, cov_error;
  bool undefined = false;
};
TAVOLIMBRA_CORE_API LogGradient log_gradient(const Problem& problem, const Options& options = {});
TAVOLIMBRA_CORE_API LogGradient log_gradient(const Problem& problem, const Options& options,
                                             GradientParts parts);

// ---- Multivariate densities --------------------------------------------------------------

// The density of X ~ N(mean, cov), or of the multivariate t with nu degrees of freedom,
// location mean and scale matrix cov, built (checked and factored) once and evaluated at any
// number of points. cov: n·n finite entries, row-major (empty: the identity), positive
// variances, symmetric as for a Problem, positive definite (a singular matrix has no
// density: a pivot of the Cholesky factor of its correlation matrix whose square is at most
// 16·n·eps is refused). mean: n finite entries or empty (zero). nu > 0, inf the normal.
// A point with a NaN gives NaN, one with an infinite entry log density -inf.
class TAVOLIMBRA_CORE_API Density {
 public:
  static Density normal(std::size_t n, std::span<const double> cov,
                        std::span<const double> mean = {});
  static Density student_t(std::size_t n, std::span<const double> cov, double nu,
                           std::span<const double> mean = {});

  std::size_t dimension() const noexcept { return n_; }
  // log f at one point of n entries.
  double log_pdf(std::span<const double> x) const;
  // log f at out.size() points, the rows of `points` (row-major, out.size()·n entries), with
  // `scratch` (at least n entries) as the only storage: no allocation.
  void log_pdf(std::span<const double> points, std::span<double> out,
               std::span<double> scratch) const;

 private:
  Density() = default;
  std::vector<double> factor_, mean_;  // the Cholesky factor of cov (lower triangle), the mean
  double log_det_ = 0.0, log_constant_ = 0.0, nu_ = inf;
  std::size_t n_ = 0;
};

// ---- Univariate distributions -------------------------------------------------------------
// Full relative accuracy in both tails. nu > 0 real, nu = inf is the normal; NaN gives NaN,
// and so do nu <= 0 and a quantile of p outside [0, 1]; the quantiles of 0 and 1 are -inf
// and +inf. The inline namespace keeps their link names apart from the library's internal
// functions of the classic routines, some of which have the same names.
inline namespace distributions {

TAVOLIMBRA_CORE_API double normal_pdf(double x);
TAVOLIMBRA_CORE_API double normal_cdf(double x);
TAVOLIMBRA_CORE_API double normal_sf(double x);  // 1 - cdf, without cancellation
TAVOLIMBRA_CORE_API double normal_log_cdf(double x);
TAVOLIMBRA_CORE_API double normal_quantile(double p);  // p in [0, 1]
TAVOLIMBRA_CORE_API double student_t_pdf(double x, double nu);
TAVOLIMBRA_CORE_API double student_t_cdf(double x, double nu);
TAVOLIMBRA_CORE_API double student_t_sf(double x, double nu);
TAVOLIMBRA_CORE_API double student_t_log_cdf(double x, double nu);
TAVOLIMBRA_CORE_API double student_t_quantile(double p, double nu);
TAVOLIMBRA_CORE_API double normal_log_pdf(double x);
TAVOLIMBRA_CORE_API double student_t_log_pdf(double x, double nu);
// The quantile from the logarithm of a tail probability: the x with log P(X <= x) = log_p
// (upper = false) or log P(X > x) = log_p (upper = true), for log_p in [-inf, 0]; accurate
// where p itself would underflow (log_p below about -708) and where p rounds to 1.
TAVOLIMBRA_CORE_API double normal_quantile_from_log(double log_p, bool upper = false);
TAVOLIMBRA_CORE_API double student_t_quantile_from_log(double log_p, double nu, bool upper = false);
// Log survival functions and inverse survival functions (isf(p) = the x with sf(x) = p, with
// full relative accuracy for small p), by the symmetry of both distributions about 0.
TAVOLIMBRA_CORE_API double normal_log_sf(double x);
TAVOLIMBRA_CORE_API double normal_isf(double p);
TAVOLIMBRA_CORE_API double student_t_log_sf(double x, double nu);
TAVOLIMBRA_CORE_API double student_t_isf(double p, double nu);
// The t functions over an array with one nu: out[i] = f(x[i], nu), the values of the scalar
// functions above, with the constants of nu prepared once; out may be x. Throws
// InvalidArgument when out and x differ in size.
enum class StudentFunction { cdf, sf, log_cdf, log_sf, quantile, isf, pdf, log_pdf };
TAVOLIMBRA_CORE_API void student_t(StudentFunction f, std::span<const double> x, double nu,
                                   std::span<double> out);

}  // namespace distributions

// ---- Bivariate rectangles -----------------------------------------------------------------
// P(lower <= X <= upper) for standardized bivariate normal or t with correlation rho in
// [-1, 1]; ±inf limits allowed; error is a bound of the rule's accuracy.

TAVOLIMBRA_CORE_API Result bivariate_normal(std::span<const double, 2> lower,
                                            std::span<const double, 2> upper, double rho);
TAVOLIMBRA_CORE_API Result bivariate_t(std::span<const double, 2> lower,
                                       std::span<const double, 2> upper, double rho, double nu);
// P(X1 outside [lower1, upper1] and X2 outside [lower2, upper2]) for the standardized
// bivariate normal or t: the sum of the four corner quadrants beyond the limits, each
// computed as such, in [0, 1]. An empty interval (lower >= upper) leaves the whole line
// outside it, so its variable drops out (both empty: 1).
TAVOLIMBRA_CORE_API Result bivariate_normal_outside(std::span<const double, 2> lower,
                                                    std::span<const double, 2> upper, double rho);
TAVOLIMBRA_CORE_API Result bivariate_t_outside(std::span<const double, 2> lower,
                                               std::span<const double, 2> upper, double rho,
                                               double nu);
// The same for a two-variable problem (any mean and covariance matrix, a normal or t law):
// each variable standardized by its mean and scale; one of zero variance is a constant,
// outside its interval or not.
TAVOLIMBRA_CORE_API Result bivariate_outside(const Problem& problem);

}  // namespace tavolimbra

#endif  // TAVOLIMBRA_TAVOLIMBRA_HPP
