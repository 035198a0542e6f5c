// The problems the command-line tool answers, how their inputs are read and checked, and how
// they are evaluated through the library's C interface, one problem or a whole list at once.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavolimbra::cli {

// Bad input: the message names the problem in one line; the tool exits with status 2.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ProblemType { mvn, mvt, bvn, bvt, cdf, quantile };

std::string_view type_name(ProblemType type);

inline constexpr int max_dimension = 20;
// Above this the t routines, whose cost grows linearly with nu, become slow, while the
// normal subcommands already agree with the t ones to about 1e-6.
inline constexpr int max_nu = 1000000;

inline constexpr int default_maxcalls = 100000;
inline constexpr double default_abstol = 1e-6;
inline constexpr double default_reltol = 0.0;

struct Problem {
  ProblemType type = ProblemType::mvn;
  // Limits of every variable, -inf/+inf for a missing end (mvn, mvt, bvn, bvt).
  std::vector<double> lower;
  std::vector<double> upper;
  // Strictly lower triangle of the correlation matrix, row by row.
  std::vector<double> corr;
  int nu = 0;  // degrees of freedom; 0 for the normal cdf and quantile
  int maxcalls = default_maxcalls;
  double abstol = default_abstol;
  double reltol = default_reltol;
  bool outside = false;  // bivariate: both variables outside their ranges at once
  double x = 0.0;        // cdf argument or quantile probability
};

struct Result {
  double value = 0.0;
  // Only the multivariate problems carry an error estimate and a status.
  bool has_estimate = false;
  double errest = 0.0;
  int status = 0;
};

// One real: a decimal or hexadecimal number, or inf, +inf, -inf, infinity (any case).
// NaN, trailing characters and out-of-range magnitudes are refused; `what` names the input.
double parse_real(std::string_view text, std::string_view what);
// A list of reals separated by commas, semicolons or white space.
std::vector<double> parse_real_list(std::string_view text, std::string_view what);
// A whole number in [low, high]; an integral real such as 1e5 is accepted.
int parse_integer(std::string_view text, std::string_view what, long long low, long long high);
int checked_integer(double value, std::string_view what, long long low, long long high);

// The limit kind of one variable from its two limits (codes of the library's header).
int limit_kind(double lower, double upper);

// Correlations of n variables from a flat list: either the n(n-1)/2 entries of the packed
// lower triangle or the n*n entries of the full matrix, row by row. Checks that the matrix
// is a correlation matrix (unit diagonal, symmetric, entries in [-1, 1], positive
// semi-definite, the last three up to rounding) and returns the packed triangle; `what`
// names the input in messages.
std::vector<double> correlation_from_list(const std::vector<double>& entries, int n,
                                          std::string_view what);
// The same for a full matrix given as rows.
std::vector<double> correlation_from_rows(const std::vector<std::vector<double>>& rows, int n,
                                          std::string_view what);
// Smallest eigenvalue of a symmetric matrix held row by row (Jacobi rotations).
double smallest_eigenvalue(std::vector<double> matrix, int n);

// The correlations as given: a flat list (packed or full) or the rows of a full matrix.
using CorrelationInput = std::variant<std::vector<double>, std::vector<std::vector<double>>>;

// Checks limits, dimension, degrees of freedom and tolerances of a problem whose fields are
// filled in, fills in missing limits (an empty lower or upper means all infinite) and sets
// `corr` from the correlations given, or to zero correlations when none were given.
void complete_and_check(Problem& problem, const std::optional<CorrelationInput>& corr);

// Evaluates one checked problem. Throws InputError when the library refuses it.
Result evaluate(const Problem& problem);

// Called with the number of problems finished so far.
using ProgressCallback = std::function<void(std::size_t)>;

// Evaluates a list of checked problems and returns their results in input order. A problem
// the library refuses gives its message in `errors` at the same position (empty otherwise).
// With `threads` other than 1 the multivariate problems run on a pool of that many threads
// (0: one per hardware thread), with the same results; `progress` is then called with counts
// that grow but may skip values.
std::vector<Result> evaluate_all(const std::vector<Problem>& problems,
                                 std::vector<std::string>& errors, const ProgressCallback& progress,
                                 unsigned threads = 1);

}  // namespace tavolimbra::cli
