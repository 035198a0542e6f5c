// A workspace that has seen a problem of some size evaluates further problems up to that
// size without allocating: this program replaces the global operator new and counts its
// calls while a window is open around probability() calls on a warmed-up workspace.
#include <gtest/gtest.h>

#include <vector>

#include "support/counting_new.hpp"
#include "tavolimbra/tavolimbra.hpp"

using counting_new::allocations;
using counting_new::counting;

namespace {

using tavolimbra::inf;
using tavolimbra::Problem;
using V = std::vector<double>;

TEST(WorkspaceAllocation, WarmWorkspaceCallsAllocateNothing) {
  const V c4{1, .3, .2, .1, .3, 1, .3, .2, .2, .3, 1, .3, .1, .2, .3, 1};
  const std::vector<Problem> problems = {
      Problem::normal(V{-1, -inf, 0, -2}, V{1, 1, inf, 2}, c4),
      Problem::student_t(V{-1, -1, -1, -1}, V{1, 2, 3, 4}, c4, 4),
      Problem::normal(V{-1, -1, -1}, V{1, 1, 1}, V{2, .5, .5, .5, 1, .5, .5, .5, 1}, V{1, 0, 0}),
      Problem::normal(V{-1, -1}, V{1, 1}, V{1, .5, .5, 1}),  // direct
      Problem::student_t(V{0}, V{1}, V{}, 2.5),              // direct
      Problem::normal(V{1, 0}, V{0, 1}, V{}),                // empty
  };
  tavolimbra::Options o;
  o.abs_tol = 1e-5;
  tavolimbra::Workspace workspace;
  for (const auto& p : problems) tavolimbra::probability(p, o, workspace);  // sizes it

  counting = true;
  double sum = 0;
  for (const auto& p : problems) sum += tavolimbra::probability(p, o, workspace).value;
  counting = false;
  EXPECT_GT(sum, 0.0);
  EXPECT_EQ(allocations, 0);

  // The control: the counter sees an allocation in the window.
  counting = true;
  auto* probe = new std::vector<double>(3);
  counting = false;
  delete probe;
  EXPECT_GT(allocations, 0);
}

}  // namespace
