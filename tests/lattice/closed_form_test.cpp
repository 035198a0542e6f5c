// Lattice driver against closed forms: equicorrelated orthants with rho = 1/2 (1/(n+1) at
// every n), the trivariate orthant 1/8 + sum asin(rho_ij)/(4 pi), independent products.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "lattice/lattice.hpp"
#include "support/fixtures.hpp"

namespace tavolimbra::lattice {
namespace {

using tavolimbra::testing::equicorrelated;

TEST(LatticeClosedForm, EquicorrelatedHalfOrthantIsOneOverNPlusOne) {
  for (std::size_t n : {3u, 5u, 10u, 20u, 50u}) {
    std::vector<double> lower(n, -inf), upper(n, 0.0);
    const auto cov = equicorrelated(n, 0.5);
    Options o;
    o.abs_tol = 1e-4;
    Workspace ws;
    const Result r = probability(ProblemView{lower, upper, cov}, o, ws);
    const double exact = 1.0 / static_cast<double>(n + 1);
    EXPECT_EQ(r.status, Status::converged) << n;
    EXPECT_EQ(r.method, Method::lattice);
    EXPECT_LE(r.error, 1e-4);
    // The request is met; how often the error itself covers the truth is the coverage test's.
    EXPECT_LE(std::fabs(r.value - exact), o.abs_tol) << "n " << n << " value " << r.value;
  }
}

// Through the public interface, with a mean and a covariance that is not a correlation: the
// trivariate orthant P(X <= mean) = 1/8 + (asin r12 + asin r13 + asin r23)/(4 pi).
TEST(LatticeClosedForm, TrivariateOrthantThroughTheCore) {
  const std::vector<double> sd{2.0, 0.5, 3.0}, mean{1.0, -2.0, 0.25};
  const double r12 = 0.3, r13 = -0.4, r23 = 0.6;
  const double r[3][3] = {{1, r12, r13}, {r12, 1, r23}, {r13, r23, 1}};
  std::vector<double> cov(9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cov[i * 3 + j] = r[i][j] * sd[i] * sd[j];
  const std::vector<double> lower(3, -inf);
  const double exact =
      0.125 + (std::asin(r12) + std::asin(r13) + std::asin(r23)) / (4.0 * std::numbers::pi);
  Options o;
  o.method = Method::lattice;
  o.abs_tol = 1e-6;
  for (double nu : {inf, 3.0, 0.7}) {  // a centred orthant has the same value for every nu
    const Problem p = nu == inf ? Problem::normal(lower, mean, cov, mean)
                                : Problem::student_t(lower, mean, cov, nu, mean);
    const Result res = tavolimbra::probability(p, o);
    EXPECT_EQ(res.method, Method::lattice) << nu;
    EXPECT_EQ(res.status, Status::converged) << nu;
    EXPECT_LE(std::fabs(res.value - exact), o.abs_tol) << nu;
    EXPECT_GT(res.evaluations, 0) << nu;
  }
}

}  // namespace
}  // namespace tavolimbra::lattice
