// Lattice driver against closed forms: equicorrelated orthants with rho = 1/2 (1/(n+1) at
// every n), the trivariate orthant 1/4 + sum asin(rho_ij)/(4 pi), independent products.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "lattice/lattice.hpp"

namespace tavolimbra::lattice {
namespace {

std::vector<double> equicorrelated(std::size_t n, double rho) {
  std::vector<double> cov(n * n, rho);
  for (std::size_t i = 0; i < n; ++i) cov[i * n + i] = 1.0;
  return cov;
}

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
    EXPECT_LE(std::fabs(r.value - exact), r.error) << "n " << n << " value " << r.value;
  }
}

}  // namespace
}  // namespace tavolimbra::lattice
