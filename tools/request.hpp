// The questions the tool answers and how each becomes calls of the library. The settings of
// one question arrive as numbers (from the command line or a batch line); the library builds
// and checks the problem from them, and its messages are the tool's messages.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra::cli {

enum class Command { mvn, mvt, bvn, bvt, cdf, quantile };

std::string_view command_name(Command command);

// How the matrix of a rectangle problem was given.
enum class MatrixForm {
  none,   // independent variables (identity)
  cov,    // the n·n covariance (for t: scale) matrix
  corr,   // a correlation matrix: n·n entries, or the n(n-1)/2 of the strictly lower triangle
  factor  // loadings (n·k, row by row) in `matrix` and `uniquenesses`: cov = L L^T + diag(u)
};

// The settings of one question, read but not checked.
struct Settings {
  Command command = Command::mvn;
  // Limits; an empty list stands for all -inf (lower) or all inf (upper).
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<double> mean;
  MatrixForm form = MatrixForm::none;
  std::vector<double> matrix;
  std::vector<double> uniquenesses;  // MatrixForm::factor
  double nu = inf;                   // mvt, bvt; cdf and quantile of the t distribution
  double rho = 0.0;                  // bvn, bvt
  bool outside = false;              // bvn, bvt: both variables outside their ranges at once
  double x = 0.0;                    // cdf argument or quantile probability
  Options options;                   // mvn, mvt
  bool gradient = false;             // mvn, mvt: the derivatives too
  GradientMethod gradient_method = GradientMethod::automatic;
  bool log = false;  // mvn, mvt: log P from the library's log estimator too
};

// A question with its problem built by the library.
struct Request {
  Settings settings;               // lower and upper filled in
  std::optional<Problem> problem;  // mvn and mvt
};

// Builds the request: fills in missing limits, unpacks a packed correlation triangle, and
// has the library build (and check) the problem. Throws tavolimbra::InvalidArgument.
Request make_request(Settings settings);

// The answer to one request: a Result for the rectangles (value, error, status, evaluations,
// method); the univariate functions give a value only. With `gradient` the Result is the
// gradient call's probability; with `log` the log estimate comes beside the plain value, and
// with both, d log P from the log estimator (whose log estimate is then the one reported).
struct Answer {
  Result result;
  bool has_estimate = false;
  std::optional<Gradient> gradient;
  std::optional<LogResult> log;
  std::optional<LogGradient> log_gradient;  // with both gradient and log: d log P too
};

Answer evaluate(const Request& request);

}  // namespace tavolimbra::cli
