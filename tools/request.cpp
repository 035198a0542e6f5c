// From settings to library calls: rectangles through Problem and probability(), the bivariate
// rectangles through bivariate_normal/bivariate_t, the univariate functions directly. The
// library checks every argument; this file only puts the numbers into the shapes it takes.
#include "request.hpp"

#include <span>
#include <utility>

#include "parse.hpp"

namespace tavolimbra::cli {

namespace {

bool is_t(Command c) { return c == Command::mvt || c == Command::bvt; }

// The n·n matrix of a correlation given as its strictly lower triangle, row by row
// (r21, r31, r32, ...), with the unit diagonal; any other length is left for the library
// to refuse.
std::vector<double> unpack_correlation(std::vector<double> entries, std::size_t n) {
  if (entries.size() != n * (n - 1) / 2 || entries.size() == n * n) return entries;
  std::vector<double> full(n * n, 0.0);
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    full[i * n + i] = 1.0;
    for (std::size_t j = 0; j < i; ++j, ++k) full[i * n + j] = full[j * n + i] = entries[k];
  }
  return full;
}

Problem build_problem(const Settings& s, std::span<const double> lower,
                      std::span<const double> upper) {
  if (s.form == MatrixForm::corr) check_correlation(s.matrix, lower.size());
  if (s.form == MatrixForm::factor)
    return is_t(s.command)
               ? Problem::student_t_factor(lower, upper, s.matrix, s.uniquenesses, s.nu, s.mean)
               : Problem::factor(lower, upper, s.matrix, s.uniquenesses, s.mean);
  return is_t(s.command) ? Problem::student_t(lower, upper, s.matrix, s.nu, s.mean)
                         : Problem::normal(lower, upper, s.matrix, s.mean);
}

// One bivariate rectangle: with a matrix it is a two-variable problem of the library's own,
// with a correlation alone the standardized bivariate routine.
Result bivariate_rectangle(const Request& r, std::span<const double, 2> lower,
                           std::span<const double, 2> upper) {
  const Settings& s = r.settings;
  if (s.form != MatrixForm::none) return probability(build_problem(s, lower, upper), s.options);
  return is_t(s.command) ? bivariate_t(lower, upper, s.rho, s.nu)
                         : bivariate_normal(lower, upper, s.rho);
}

// Both variables outside their ranges at once: the library's outside probability, of the
// standardized pair or of the two-variable problem when a matrix is given.
Result outside_rectangle(const Request& r) {
  const Settings& s = r.settings;
  const std::span<const double, 2> lower(s.lower.data(), 2);
  const std::span<const double, 2> upper(s.upper.data(), 2);
  if (s.form != MatrixForm::none) return bivariate_outside(build_problem(s, lower, upper));
  return is_t(s.command) ? bivariate_t_outside(lower, upper, s.rho, s.nu)
                         : bivariate_normal_outside(lower, upper, s.rho);
}

}  // namespace

std::string_view command_name(Command command) {
  switch (command) {
    case Command::mvn:
      return "mvn";
    case Command::mvt:
      return "mvt";
    case Command::bvn:
      return "bvn";
    case Command::bvt:
      return "bvt";
    case Command::cdf:
      return "cdf";
    case Command::quantile:
      return "quantile";
  }
  return "?";
}

Request make_request(Settings s) {
  Request r;
  if (s.command == Command::cdf || s.command == Command::quantile) {
    r.settings = std::move(s);
    return r;
  }
  if (s.lower.empty()) s.lower.assign(s.upper.size(), -inf);
  if (s.upper.empty()) s.upper.assign(s.lower.size(), inf);
  const bool bivariate = s.command == Command::bvn || s.command == Command::bvt;
  if (s.form == MatrixForm::corr && !(bivariate && s.matrix.size() == 1))
    s.matrix = unpack_correlation(std::move(s.matrix), s.lower.size());
  if (bivariate) {
    // The bivariate routines take two limits each; anything else is another command's problem.
    if (s.lower.size() != 2 || s.upper.size() != 2)
      throw InputError("a bivariate problem has 2 variables, not " +
                       std::to_string(s.lower.size() != 2 ? s.lower.size() : s.upper.size()) +
                       " (use mvn or mvt)");
    // One correlation is rho; a matrix is checked with the limits as the two-variable
    // problem it describes.
    if (s.form == MatrixForm::corr && s.matrix.size() == 1) {
      s.rho = s.matrix[0];
      s.form = MatrixForm::none;
      s.matrix.clear();
    }
    if (s.form != MatrixForm::none) (void)build_problem(s, s.lower, s.upper);
  } else {
    r.problem = build_problem(s, s.lower, s.upper);
  }
  r.settings = std::move(s);
  return r;
}

Answer evaluate(const Request& r) {
  const Settings& s = r.settings;
  Answer a;
  switch (s.command) {
    case Command::mvn:
    case Command::mvt:
      if (s.gradient) {
        a.gradient =
            tavolimbra::gradient(*r.problem, s.options, GradientParts::all, s.gradient_method);
        a.result = a.gradient->probability;
      } else {
        a.result = probability(*r.problem, s.options);
      }
      if (s.log && s.gradient) {
        a.log_gradient = tavolimbra::log_gradient(*r.problem, s.options);
        a.log = a.log_gradient->log_probability;
      } else if (s.log) {
        a.log = log_probability(*r.problem, s.options);
      }
      a.has_estimate = true;
      break;
    case Command::bvn:
    case Command::bvt:
      a.result = s.outside ? outside_rectangle(r)
                           : bivariate_rectangle(r, std::span<const double, 2>(s.lower.data(), 2),
                                                 std::span<const double, 2>(s.upper.data(), 2));
      a.has_estimate = true;
      break;
    case Command::cdf:
      a.result.value = s.nu == inf ? normal_cdf(s.x) : student_t_cdf(s.x, s.nu);
      break;
    case Command::quantile:
      a.result.value = s.nu == inf ? normal_quantile(s.x) : student_t_quantile(s.x, s.nu);
      break;
  }
  return a;
}

}  // namespace tavolimbra::cli
