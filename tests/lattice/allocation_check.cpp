// A warm lattice workspace integrates further problems up to its size without allocating
// (one thread): this program replaces the global operator new and counts its calls while a
// window is open around the driver calls.
#include <gtest/gtest.h>

#include <vector>

#include "lattice/lattice.hpp"
#include "support/counting_new.hpp"

using counting_new::allocations;
using counting_new::counting;

namespace {

using tavolimbra::inf;
using V = std::vector<double>;

TEST(LatticeAllocation, WarmWorkspaceCallsAllocateNothing) {
  // 8 variables, the last a copy of the first (a deterministic variable), and a t problem
  // with a real nu.
  V cov(64, 0.3);
  for (int i = 0; i < 8; ++i) cov[i * 8 + i] = 1.0;
  for (int j = 0; j < 8; ++j) cov[7 * 8 + j] = cov[j * 8 + 7] = cov[0 * 8 + j];
  cov[7 * 8 + 7] = 1.0;
  const V lower(8, -1.0), upper(8, 1.5);
  V t_cov(36, -0.1);
  for (int i = 0; i < 6; ++i) t_cov[i * 6 + i] = 1.0;
  const V t_lower(6, -inf), t_upper(6, 0.5);
  tavolimbra::Options o;
  o.abs_tol = 1e-4;
  tavolimbra::lattice::Workspace ws;
  auto run = [&] {
    double sum = tavolimbra::lattice::probability({lower, upper, cov}, o, ws).value;
    sum += tavolimbra::lattice::probability({t_lower, t_upper, t_cov, 3.5}, o, ws).value;
    return sum;
  };
  const double first = run();  // sizes the workspace
  counting = true;
  const double again = run();
  counting = false;
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(first, again);
}

}  // namespace
