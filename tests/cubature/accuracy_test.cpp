// Integration accuracy of the engine on test families with closed-form integrals (product
// peak, Gaussian, corner peak, discontinuous) in 1 to 12 dimensions: every row must reach
// its tolerance within its budget, and the true error must lie within the returned error
// estimate times the row's stated factor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "cubature/adapt.hpp"
#include "support/reference.hpp"

namespace {

struct Family {
  int kind;
  int ndim;
  double a[12];
  double u[12];

  double operator()(const int* ndim_, const double* x) const {
    const int n = *ndim_;
    switch (kind) {
      case 1: {
        double f = 1.0;
        for (int i = 0; i < n; ++i)
          f *= 1.0 / (1.0 / (a[i] * a[i]) + (x[i] - u[i]) * (x[i] - u[i]));
        return f;
      }
      case 2: {
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += a[i] * a[i] * (x[i] - u[i]) * (x[i] - u[i]);
        return std::exp(-s);
      }
      case 3: {
        double s = 1.0;
        for (int i = 0; i < n; ++i) s += a[i] * x[i];
        return std::pow(s, -(n + 1));
      }
      default: {
        if (x[0] > u[0] || (n > 1 && x[1] > u[1])) return 0.0;
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += a[i] * x[i];
        return std::exp(s);
      }
    }
  }
};

const char* family_name(int kind) {
  static const char* names[] = {"", "product peak", "Gaussian", "corner peak", "discontinuous"};
  return names[kind];
}

// Tolerance, budget and the factor the true error may exceed the estimate by, per family and
// dimension: the accuracy the header states for adapt_ (within errest up to 11 dimensions,
// within 50 errest from 12 on, where the rule is blind to degree-6 terms in three variables).
// Every row must reach status 0.
struct Budget {
  double reltol;
  int maxcalls;
  double factor;
};

Budget budget_for(int kind, int ndim) {
  const double factor = ndim >= 12 ? 50.0 : 1.0;
  if (kind == 4 || (kind == 3 && ndim >= 10)) return {1e-3, 2000000, factor};
  if (ndim >= 12) return {1e-2, 2000000, factor};
  if (ndim <= 4) return {1e-7, 2000000, factor};
  if (ndim <= 6) return {1e-5, 2000000, factor};
  if (kind == 1) return {1e-2, 2000000, factor};
  return {ndim <= 8 ? 1e-4 : 1e-3, 2000000, factor};
}

TEST(Accuracy, FamiliesReachToleranceWithTheTrueErrorWithinTheEstimate) {
  const auto table = tavolimbra::testing::read_reference("cubature_families.csv");
  const int kind_col = table.column("family"), n_col = table.column("ndim"),
            a_col = table.column("a1"), u_col = table.column("u1"),
            exact_col = table.column("integral");
  ASSERT_EQ(table.rows.size(), 32u);
  constexpr int worklen = 20000;
  std::vector<double> work(worklen);
  std::printf("%-14s %4s %12s %12s %10s %9s %s\n", "family", "ndim", "estimate", "true error",
              "ratio", "calls", "status");
  for (const auto& row : table.rows) {
    Family f{static_cast<int>(row[kind_col]), static_cast<int>(row[n_col]), {}, {}};
    for (int i = 0; i < 12; ++i) {
      f.a[i] = row[a_col + i];
      f.u[i] = row[u_col + i];
    }
    const Budget b = budget_for(f.kind, f.ndim);
    int mincalls = 0, status = -1;
    double errest = -1.0, value = 0.0;
    tavolimbra::adapt(f.ndim, mincalls, b.maxcalls, f, 0.0, b.reltol, worklen, work.data(), errest,
                      value, status);
    const double exact = row[exact_col];
    const double error = std::fabs(value - exact);
    std::printf("%-14s %4d %12.3e %12.3e %10.3g %9d %d\n", family_name(f.kind), f.ndim, errest,
                error, error / errest, mincalls, status);
    SCOPED_TRACE(testing::Message() << family_name(f.kind) << " in " << f.ndim
                                    << " dimensions: value " << value << ", exact " << exact);
    EXPECT_EQ(status, 0);
    EXPECT_LE(errest, b.reltol * std::fabs(value));
    EXPECT_LE(error, b.factor * errest);
  }
}

}  // namespace
