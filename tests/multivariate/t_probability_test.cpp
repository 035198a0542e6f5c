// The multivariate t integrand and driver: direct answers and refusals, the integrand against
// the conditional t distribution, the exported entries against the internal ones, the
// separation from the normal state, and the answers for singular, empty and endless cases.
#include "multivariate/t_probability.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "bivariate/bivariate_t.hpp"
#include "multivariate/driver.hpp"
#include "tavolimbra/tavolimbra.h"
#include "univariate/student.hpp"

namespace {

using tavolimbra::student_cdf;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double direct_error = 2.000000033724767e-16;

struct Result {
  double value = nan, errest = nan;
  int status = -1;
};

bool same_bits(const Result& a, const Result& b) {
  return std::memcmp(&a.value, &b.value, sizeof(double)) == 0 &&
         std::memcmp(&a.errest, &b.errest, sizeof(double)) == 0 && a.status == b.status;
}

struct Problem {
  int n = 0;
  std::vector<double> lower, upper;
  std::vector<int> kinds;
  std::vector<double> corr;
};

Result sadmvt(const Problem& p, int nu, int maxcalls, double abstol, double reltol) {
  Result r;
  sadmvt_(&p.n, &nu, p.lower.data(), p.upper.data(), p.kinds.data(), p.corr.data(), &maxcalls,
          &abstol, &reltol, &r.errest, &r.value, &r.status);
  return r;
}

Result sadmvn(const Problem& p, int maxcalls, double abstol, double reltol) {
  Result r;
  sadmvn_(&p.n, p.lower.data(), p.upper.data(), p.kinds.data(), p.corr.data(), &maxcalls, &abstol,
          &reltol, &r.errest, &r.value, &r.status);
  return r;
}

// Four correlated variables with mixed limits, integrated in three dimensions.
Problem quadrivariate() {
  return {4,
          {-1.0, -0.5, 0.0, -2.0},
          {1.5, 0.0, 0.75, 0.25},
          {2, 1, 0, 2},
          {0.5, -0.25, 0.375, 0.125, 0.25, 0.625}};
}

TEST(TDriver, RefusesDimensionsOutsideOneToTwentyWithoutReadingArrays) {
  for (int n : {0, 21, -3}) {
    for (int nu : {4, 0}) {
      Result r;
      const int maxcalls = 1000;
      const double abstol = 1e-4, reltol = 0.0;
      sadmvt_(&n, &nu, nullptr, nullptr, nullptr, nullptr, &maxcalls, &abstol, &reltol, &r.errest,
              &r.value, &r.status);
      EXPECT_EQ(r.value, 0.0) << n;
      EXPECT_EQ(r.errest, 1.0) << n;
      EXPECT_EQ(r.status, 2) << n;
    }
  }
}

// No finite variable, or one: answered without the engine, which would refuse maxcalls = 0.
TEST(TDriver, AnswersNoneOrOneFiniteVariableDirectly) {
  const Problem none{3, {0, 0, 0}, {0, 0, 0}, {-1, -7, -1}, {0.5, 0.25, 0.125}};
  const Result all = sadmvt(none, 3, 0, 1e-4, 0.0);
  EXPECT_EQ(all.value, 1.0);
  EXPECT_EQ(all.errest, 0.0);
  EXPECT_EQ(all.status, 0);

  struct Case {
    int kind;
    double lower, upper;
  };
  for (const Case c : {Case{0, 0.0, 0.75}, Case{1, -1.25, 0.0}, Case{2, -0.5, 2.0}}) {
    for (int nu : {1, 2, 5}) {
      const Problem one{
          3, {0.0, c.lower, 0.0}, {0.0, c.upper, 0.0}, {-1, c.kind, -2}, {0.5, 0.25, 0.125}};
      const Result r = sadmvt(one, nu, 0, 1e-4, 0.0);
      const double expected = (c.kind == 1 ? 1.0 : student_cdf(nu, c.upper)) -
                              (c.kind == 0 ? 0.0 : student_cdf(nu, c.lower));
      EXPECT_EQ(r.value, expected) << "kind " << c.kind << " nu " << nu;
      EXPECT_EQ(r.errest, direct_error);
      EXPECT_EQ(r.status, 0);
    }
  }
}

// Two finite variables go to the one-dimensional engine (maxcalls = 0 is then refused) and
// agree with the bivariate t rectangle to the requested 1e-10.
TEST(TDriver, TwoFiniteVariablesAgreeWithTheBivariateRectangle) {
  for (double rho : {-0.75, 0.0, 0.5, 0.9375}) {
    for (int nu : {1, 2, 5, 12}) {
      const Problem p{3, {-1.0, 0.0, -0.5}, {0.5, 0.0, 1.75}, {2, -1, 2}, {0.5, rho, 0.25}};
      const double lower[2] = {-1.0, -0.5}, upper[2] = {0.5, 1.75};
      const int kinds[2] = {2, 2};
      const double expected = tavolimbra::t_rectangle(nu, lower, upper, kinds, rho);
      const Result r = sadmvt(p, nu, 20000, 1e-10, 0.0);
      EXPECT_EQ(r.status, 0) << rho << " " << nu;
      EXPECT_NEAR(r.value, expected, 1e-10) << "rho " << rho << " nu " << nu;
      EXPECT_EQ(sadmvt(p, nu, 0, 1e-10, 0.0).status, 2);
    }
  }
}

// The integrand at single points against the conditional t distribution written in closed
// form: given X1 = x1, ..., the next uncorrelated variable is t with nu + k degrees of freedom
// scaled by sqrt((nu + sum x^2)/(nu + k)); given X1 = x, a variable with correlation rho is
// rho x plus sqrt((1 - rho^2)(nu + x^2)/(nu + 1)) times a t variable with nu + 1 degrees.
// The limits make the given order the preparation's order. Budget: 1e-14.
TEST(TIntegrand, MatchesTheConditionalTDistributionAtPoints) {
  tavolimbra::StudentDensityCache quantile_cache;
  tavolimbra::TQuantileCaches cache;
  const double lower[3] = {-0.25, -1.0, -2.5}, upper[3] = {0.25, 1.0, 3.0};
  const int kinds[3] = {2, 2, 2};
  const double points[3][2] = {{0.125, 0.5}, {0.5, 0.875}, {0.9375, 0.0625}};
  for (int nu : {1, 2, 3, 6}) {
    // Uncorrelated: the integrand still depends on the point through the common scale.
    {
      const double corr[3] = {0.0, 0.0, 0.0};
      tavolimbra::TProblem problem;
      int ninf = -1;
      double pl = 0, pu = 0;
      tavolimbra::t_init(problem, 3, nu, corr, lower, upper, kinds, ninf, pl, pu);
      ASSERT_EQ(ninf, 0);
      std::vector<double> values;
      for (const auto& point : points) {
        const double x1 =
            tavolimbra::student_quantile(quantile_cache, nu, pl + point[0] * (pu - pl));
        const double s2 = std::sqrt((nu + x1 * x1) / (nu + 1.0));
        const double q2l = student_cdf(nu + 1, lower[1] / s2);
        const double q2u = student_cdf(nu + 1, upper[1] / s2);
        const double x2 =
            s2 * tavolimbra::student_quantile(quantile_cache, nu + 1, q2l + point[1] * (q2u - q2l));
        const double s3 = std::sqrt((nu + x1 * x1 + x2 * x2) / (nu + 2.0));
        const double expected =
            (pu - pl) * (q2u - q2l) *
            (student_cdf(nu + 2, upper[2] / s3) - student_cdf(nu + 2, lower[2] / s3));
        const double value = tavolimbra::t_integrand(problem, cache, 2, point);
        EXPECT_NEAR(value, expected, 1e-14) << "uncorrelated nu " << nu;
        values.push_back(value);
      }
      EXPECT_NE(values[0], values[1]);
      EXPECT_NE(values[1], values[2]);
    }
    // Correlated pair.
    for (double rho : {-0.5, 0.75}) {
      const double corr[1] = {rho};
      tavolimbra::TProblem problem;
      int ninf = -1;
      double pl = 0, pu = 0;
      tavolimbra::t_init(problem, 2, nu, corr, lower, upper, kinds, ninf, pl, pu);
      for (const auto& point : points) {
        const double x =
            tavolimbra::student_quantile(quantile_cache, nu, pl + point[0] * (pu - pl));
        const double s = std::sqrt((1.0 - rho * rho) * (nu + x * x) / (nu + 1.0));
        const double expected = (pu - pl) * (student_cdf(nu + 1, (upper[1] - rho * x) / s) -
                                             student_cdf(nu + 1, (lower[1] - rho * x) / s));
        EXPECT_NEAR(tavolimbra::t_integrand(problem, cache, 1, point), expected, 1e-14)
            << "rho " << rho << " nu " << nu;
      }
    }
  }
}

// mvtnit_/fncmvt_ give exactly what the internal entries give, and the driver run on the
// exported fncmvt_ through a function pointer gives exactly what sadmvt_ (inlined integrand)
// gives.
TEST(TIntegrand, ExportedEntriesAndDriverMatchTheInternalOnes) {
  const Problem p = quadrivariate();
  for (int nu : {1, 3, 8}) {
    int ninf = -1;
    double pl = 0, pu = 0;
    mvtnit_(&p.n, &nu, p.corr.data(), p.lower.data(), p.upper.data(), p.kinds.data(), &ninf, &pl,
            &pu);
    tavolimbra::TProblem problem;
    tavolimbra::TQuantileCaches cache;
    int ninf2 = -1;
    double pl2 = 0, pu2 = 0;
    tavolimbra::t_init(problem, p.n, nu, p.corr.data(), p.lower.data(), p.upper.data(),
                       p.kinds.data(), ninf2, pl2, pu2);
    EXPECT_EQ(ninf, ninf2);
    EXPECT_EQ(pl, pl2);
    EXPECT_EQ(pu, pu2);
    const int ndim = 3;
    for (const double u : {0.03125, 0.25, 0.5, 0.96875}) {
      const double point[3] = {u, 1.0 - u, 0.5 * u};
      EXPECT_EQ(fncmvt_(&ndim, point), tavolimbra::t_integrand(problem, cache, ndim, point));
    }

    auto work = std::make_unique<double[]>(tavolimbra::driver_worklen);
    Result by_pointer;
    tavolimbra::run_driver(
        work.get(), p.n, 5000, 1e-5, 0.0, by_pointer.errest, by_pointer.value, by_pointer.status,
        [&](int& k, double& lo, double& hi) {
          return mvtnit_(&p.n, &nu, p.corr.data(), p.lower.data(), p.upper.data(), p.kinds.data(),
                         &k, &lo, &hi);
        },
        fncmvt_);
    EXPECT_TRUE(same_bits(by_pointer, sadmvt(p, nu, 5000, 1e-5, 0.0))) << nu;
  }
}

TEST(TDriver, RepeatedCallsAreIdentical) {
  const Problem p = quadrivariate();
  const Problem other{3, {-2.0, -1.0, 0.0}, {0.0, 1.0, 2.0}, {2, 2, 2}, {0.25, 0.5, -0.25}};
  const Result first = sadmvt(p, 5, 20000, 1e-6, 0.0);
  EXPECT_TRUE(same_bits(first, sadmvt(p, 5, 20000, 1e-6, 0.0)));
  sadmvt(other, 2, 20000, 1e-6, 0.0);
  const Problem refused{0, {}, {}, {}, {}};
  sadmvt(refused, 5, 20000, 1e-6, 0.0);
  sadmvt(p, 0, 20000, 1e-6, 0.0);
  EXPECT_TRUE(same_bits(first, sadmvt(p, 5, 20000, 1e-6, 0.0)));
}

// The normal and t routines keep separate states: a t call between mvnnit_ and mvnfnc_ changes
// nothing, nor does a normal call between mvtnit_ and fncmvt_ (also the t call below one
// degree of freedom, which is answered by the normal probability).
TEST(TDriver, NormalAndTStatesDoNotDisturbEachOther) {
  const Problem p = quadrivariate();
  const Problem other{3, {-2.0, -1.0, 0.0}, {0.0, 1.0, 2.0}, {2, 2, 2}, {0.25, 0.5, -0.25}};
  const int ndim = 3, nu = 4;
  const double point[3] = {0.25, 0.625, 0.125};
  int ninf = 0;
  double pl = 0, pu = 0;

  mvnnit_(&p.n, p.corr.data(), p.lower.data(), p.upper.data(), p.kinds.data(), &ninf, &pl, &pu);
  const double normal_before = mvnfnc_(&ndim, point);
  sadmvt(other, 3, 5000, 1e-4, 0.0);
  sadmvt(other, 0, 5000, 1e-4, 0.0);
  const int other_nu = 6;
  mvtnit_(&other.n, &other_nu, other.corr.data(), other.lower.data(), other.upper.data(),
          other.kinds.data(), &ninf, &pl, &pu);
  EXPECT_EQ(mvnfnc_(&ndim, point), normal_before);

  mvtnit_(&p.n, &nu, p.corr.data(), p.lower.data(), p.upper.data(), p.kinds.data(), &ninf, &pl,
          &pu);
  const double t_before = fncmvt_(&ndim, point);
  sadmvn(other, 5000, 1e-4, 0.0);
  mvnnit_(&other.n, other.corr.data(), other.lower.data(), other.upper.data(), other.kinds.data(),
          &ninf, &pl, &pu);
  EXPECT_EQ(fncmvt_(&ndim, point), t_before);
}

// Below one degree of freedom: the multivariate normal probability, to the bit, and the
// integrand pair becomes the normal one.
TEST(TDriver, BelowOneDegreeOfFreedomIsTheNormalProbability) {
  const Problem p = quadrivariate();
  const Result normal = sadmvn(p, 20000, 1e-6, 0.0);
  for (int nu : {0, -2}) {
    EXPECT_TRUE(same_bits(sadmvt(p, nu, 20000, 1e-6, 0.0), normal)) << nu;
    int ninf = 0;
    double pl = 0, pu = 0;
    const int ndim = 3;
    const double point[3] = {0.25, 0.625, 0.125};
    mvnnit_(&p.n, p.corr.data(), p.lower.data(), p.upper.data(), p.kinds.data(), &ninf, &pl, &pu);
    const double expected = mvnfnc_(&ndim, point);
    mvtnit_(&p.n, &nu, p.corr.data(), p.lower.data(), p.upper.data(), p.kinds.data(), &ninf, &pl,
            &pu);
    EXPECT_EQ(fncmvt_(&ndim, point), expected) << nu;
  }
}

// A correlation of 1 or -1 fixes the second variable by the first: the answer is the
// bivariate t probability of the first (limits intersected with the second's, mirrored for
// -1) and the third. The integrand then has a step, on which the engine's error estimate is
// optimistic: 1e-7 is requested and 1e-6 is the budget.
TEST(TDriver, SingularCorrelationGivesTheLowerDimensionalProbability) {
  struct Case {
    double rho12;
    double lower1, upper1;  // the first variable's range after the intersection
  };
  const double lower3 = -1.0, upper3 = 1.25, rho13 = 0.5;
  for (const Case c : {Case{1.0, -0.5, 1.5}, Case{-1.0, -1.0, 0.5}}) {
    const Problem p{
        3, {-1.0, -0.5, lower3}, {1.5, 2.0, upper3}, {2, 2, 2}, {c.rho12, rho13, c.rho12 * rho13}};
    for (int nu : {1, 4}) {
      const double lower[2] = {c.lower1, lower3}, upper[2] = {c.upper1, upper3};
      const int kinds[2] = {2, 2};
      const double expected = tavolimbra::t_rectangle(nu, lower, upper, kinds, rho13);
      const Result r = sadmvt(p, nu, 2000000, 1e-7, 0.0);
      EXPECT_EQ(r.status, 0);
      EXPECT_NEAR(r.value, expected, 1e-6) << "rho12 " << c.rho12 << " nu " << nu;
    }
  }
  // Two variables only: the one-dimensional probability of the intersection.
  const Problem pair{2, {-1.0, -0.5}, {1.5, 2.0}, {2, 2}, {1.0}};
  for (int nu : {1, 3}) {
    const Result r = sadmvt(pair, nu, 200000, 1e-6, 0.0);
    EXPECT_NEAR(r.value, student_cdf(nu, 1.5) - student_cdf(nu, -0.5), 1e-6) << nu;
  }
}

// An interval of probability 0 (equal limits, or an upper limit far in the tail) gives the
// exact answer 0, not NaN.
TEST(TDriver, EmptyIntervalGivesZero) {
  for (const double far : {0.5, -1e100}) {
    const Problem p{3,
                    {-1.0, far > 0 ? far : 0.0, -0.5},
                    {1.5, far, 2.0},
                    {2, far > 0 ? 2 : 0, 2},
                    {0.5, 0.25, -0.375}};
    for (int nu : {1, 2, 7}) {
      const Result r = sadmvt(p, nu, 20000, 1e-6, 0.0);
      EXPECT_EQ(r.value, 0.0) << far << " " << nu;
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(std::isfinite(r.errest));
    }
  }
}

// Two finite variables with no tolerance at all: once the one-dimensional store is full, a
// pass can end without a single evaluation; the call must still end, with status 1 and the
// value of the last productive pass.
TEST(TDriver, OneDimensionalCallWithoutToleranceEnds) {
  const Problem p{2, {-1.0, -0.5}, {0.5, 1.75}, {2, 2}, {0.25}};
  const double lower[2] = {-1.0, -0.5}, upper[2] = {0.5, 1.75};
  const int kinds[2] = {2, 2};
  for (int nu : {1, 5}) {
    const auto start = std::chrono::steady_clock::now();
    const Result r = sadmvt(p, nu, 80000, 0.0, 0.0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 1);
    EXPECT_NEAR(r.value, tavolimbra::t_rectangle(nu, lower, upper, kinds, 0.25), 1e-12);
    EXPECT_LT(seconds, 30.0);
  }
}

// The integrand state holds 20 variables: a larger problem is not prepared and every value of
// the integrand is NaN; so is the value for more coordinates than the state holds.
TEST(TIntegrand, MoreVariablesThanTheStateHoldsGiveNaN) {
  const int n = 21, nu = 3;
  std::vector<double> lower(n, -1.0), upper(n, 1.0), corr(n * (n - 1) / 2, 0.0);
  std::vector<int> kinds(n, 2);
  int ninf = -1;
  double pl = 0, pu = 0;
  EXPECT_EQ(
      mvtnit_(&n, &nu, corr.data(), lower.data(), upper.data(), kinds.data(), &ninf, &pl, &pu),
      0.0);
  EXPECT_EQ(ninf, 0);
  EXPECT_TRUE(std::isnan(pl) && std::isnan(pu));
  const std::vector<double> point(25, 0.5);
  for (int ndim : {3, 20, 24}) EXPECT_TRUE(std::isnan(fncmvt_(&ndim, point.data()))) << ndim;
  const int fine = 3;
  mvtnit_(&fine, &nu, corr.data(), lower.data(), upper.data(), kinds.data(), &ninf, &pl, &pu);
  const int twenty = 20;
  EXPECT_TRUE(std::isnan(fncmvt_(&twenty, point.data())));
}

// Degrees of freedom so large that nu + i of the later variables would leave the integers.
TEST(TDriver, DegreesOfFreedomBeyondTheIntegersAreRefused) {
  const Problem p = quadrivariate();
  const int n = 4, maxcalls = 1000;
  const double abstol = 1e-4, reltol = 0.0;
  for (int nu : {INT_MAX, INT_MAX - 19}) {
    Result r;
    sadmvt_(&n, &nu, p.lower.data(), p.upper.data(), p.kinds.data(), p.corr.data(), &maxcalls,
            &abstol, &reltol, &r.errest, &r.value, &r.status);
    EXPECT_EQ(r.status, 2) << nu;
    EXPECT_EQ(r.value, 0.0);
    EXPECT_EQ(r.errest, 1.0);
    int ninf = -1;
    double pl = 0, pu = 0;
    mvtnit_(&n, &nu, p.corr.data(), p.lower.data(), p.upper.data(), p.kinds.data(), &ninf, &pl,
            &pu);
    EXPECT_TRUE(std::isnan(pl) && std::isnan(pu));
    const int ndim = 3;
    const double point[3] = {0.5, 0.5, 0.5};
    EXPECT_TRUE(std::isnan(fncmvt_(&ndim, point)));
    std::vector<double> work(n), tl(n), tu(n), chol(n * (n + 1) / 2);
    std::vector<int> tk(n);
    const int big = INT_MAX - 2;
    mvtsrt_(&n, &big, p.lower.data(), p.upper.data(), p.corr.data(), p.kinds.data(), work.data(),
            &ninf, tl.data(), tu.data(), tk.data(), chol.data(), &pl, &pu);
    EXPECT_TRUE(std::isnan(pl) && std::isnan(pu));
  }
}

}  // namespace
