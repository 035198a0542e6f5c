// The C++ interface from an installed prefix: the trivariate negative orthant with
// correlations 0.5, normal and t with 5 degrees of freedom, against the closed form
// 1/8 + (asin r12 + asin r13 + asin r23) / (4 pi) = 1/4, which holds for both.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <tavolimbra/tavolimbra.hpp>
#include <vector>

int main() {
  const double inf = tavolimbra::inf;
  std::vector<double> lower{-inf, -inf, -inf}, upper{0, 0, 0}, mean{0, 0, 0};
  std::vector<double> cov{1, .5, .5, .5, 1, .5, .5, .5, 1};  // row-major n x n
  auto p = tavolimbra::Problem::normal(lower, upper, cov, mean);
  auto q = tavolimbra::Problem::student_t(lower, upper, cov, 5.0, mean);
  tavolimbra::Options o;
  o.abs_tol = 1e-6;
  const double exact = 0.125 + 3 * std::asin(0.5) / (4 * std::numbers::pi);
  int failures = 0;
  for (const auto* problem : {&p, &q}) {
    const tavolimbra::Result r = tavolimbra::probability(*problem, o);
    const double error = std::fabs(r.value - exact);
    std::printf("C++ %s: %.12f (closed form %.12f, error %.2g, estimate %.2g, %s, %s)\n",
                problem->is_normal() ? "normal" : "t", r.value, exact, error, r.error,
                tavolimbra::to_string(r.status), tavolimbra::to_string(r.method));
    if (r.status != tavolimbra::Status::converged || !(error <= 1e-5)) ++failures;
  }
  try {
    tavolimbra::Problem::normal(lower, std::vector<double>{0, 0}, cov);
    ++failures;
  } catch (const tavolimbra::InvalidArgument& e) {
    std::printf("C++ refused: %s\n", e.what());
  }
  return failures == 0 ? 0 : 1;
}
