// The basic rule through its exported routines: weights and null rules (sums, orthogonality,
// norms), exactness on polynomials against closed-form means, the point counts and the order
// of the symmetric sums, the pieces of a rule application, the fourth-difference axis choice
// and the heap, with the answers chosen for arguments outside their domain.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cubature/adapt.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Integrands are plain functions here, as a host passes them; these globals are their state.
std::vector<std::vector<double>> recorded;
long evaluations = 0;

double record(const int* ndim, const double* x) {
  recorded.emplace_back(x, x + *ndim);
  return 0.0;
}

double count(const int*, const double*) {
  ++evaluations;
  return 1.0;
}

// A product of powers (x_axis - shift)^power: a polynomial of total degree sum(power).
struct Factor {
  int axis;
  int power;
  double shift;
};
std::vector<Factor> polynomial;

double evaluate_polynomial(const int*, const double* x) {
  ++evaluations;
  double f = 1.0;
  for (const auto& p : polynomial) f *= std::pow(x[p.axis] - p.shift, p.power);
  return f;
}

// Mean of the polynomial over the box center +- width, from the one-dimensional closed forms.
double polynomial_mean(const std::vector<double>& center, const std::vector<double>& width) {
  double mean = 1.0;
  for (const auto& p : polynomial) {
    const double hi = center[p.axis] + width[p.axis] - p.shift;
    const double lo = center[p.axis] - width[p.axis] - p.shift;
    mean *= (std::pow(hi, p.power + 1) - std::pow(lo, p.power + 1)) /
            ((p.power + 1) * 2.0 * width[p.axis]);
  }
  return mean;
}

struct Rule {
  int ndim, rulelen;
  std::vector<double> weights, generators;
  explicit Rule(int n)
      : ndim(n),
        rulelen(tavolimbra::rule_length(n)),
        weights(4 * rulelen),
        generators(static_cast<std::size_t>(n) * rulelen) {
    bsinit_(&ndim, weights.data(), &rulelen, generators.data());
  }
  double w(int i, int k) const { return weights[(k - 1) * rulelen + (i - 1)]; }
  double* g(int i) { return generators.data() + (i - 1) * ndim; }
};

// Points per class as the rule defines them: centre, three axis classes, pairs, and the
// all-component class (pairs again from 12 dimensions on).
std::vector<int> rule_points(int n) {
  if (n == 1) return {1, 2, 2, 2, 2};
  return {1, 2 * n, 2 * n, 2 * n, 2 * n * (n - 1), n <= 11 ? 1 << n : 2 * n * (n - 1)};
}

// The four rule sums (means over the piece) of the current polynomial on one piece.
std::array<double, 4> rule_sums(Rule& rule, const std::vector<double>& center,
                                const std::vector<double>& width) {
  std::vector<double> point(rule.ndim);
  std::array<double, 4> r{};
  for (int i = 1; i <= rule.rulelen; ++i) {
    const double s = fulsum_(&rule.ndim, center.data(), width.data(), point.data(), rule.g(i),
                             evaluate_polynomial);
    for (int k = 1; k <= 4; ++k) r[k - 1] += rule.w(i, k) * s;
  }
  return r;
}

TEST(RuleTables, WeightsSumToOneAndNullRulesAreOrthogonalWithAQuarterOfTheNorm) {
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 19, 20, 50, 400}) {
    SCOPED_TRACE(n);
    Rule rule(n);
    const auto points = rule_points(n);
    auto inner = [&](int j, int k) {
      double s = 0.0;
      for (int i = 1; i <= rule.rulelen; ++i) s += points[i - 1] * rule.w(i, j) * rule.w(i, k);
      return s;
    };
    double total = 0.0, scale = 0.0;
    for (int i = 1; i <= rule.rulelen; ++i) {
      total += points[i - 1] * rule.w(i, 1);
      scale += points[i - 1] * std::fabs(rule.w(i, 1));
    }
    EXPECT_NEAR(total, 1.0, 4e-16 * scale);
    const double q = inner(1, 1);
    for (int k = 2; k <= 4; ++k) {
      EXPECT_NEAR(inner(k, k), q / 4, 1e-13 * q) << "rule " << k;
      double sum = 0.0;
      for (int i = 1; i <= rule.rulelen; ++i) sum += points[i - 1] * rule.w(i, k);
      EXPECT_NEAR(sum, 0.0, 1e-13 * std::sqrt(q * scale)) << "null rule " << k << " on 1";
      for (int j = 2; j < k; ++j) EXPECT_NEAR(inner(j, k), 0.0, 1e-13 * q) << j << "," << k;
    }
    // Generators are stored non-increasing; the axis classes carry the stated roots.
    for (int i = 1; i <= rule.rulelen; ++i)
      for (int j = 1; j < n; ++j) EXPECT_GE(rule.g(i)[j - 1], rule.g(i)[j]);
    EXPECT_EQ(rule.g(3)[0], 0.9559073262613459);
    EXPECT_EQ(rule.g(4)[0], 0.9219544586593516);
    if (n <= 11) {
      EXPECT_EQ(rule.g(2)[0], 0.4060572379347534);
    }
  }
}

TEST(RuleTables, BasicRuleWeightsAndGeneratorsAreTheirFormulasInDoubles) {
  // From lambda3 and lambda_p, single-precision values widened, every constant of the basic
  // rule up to 11 dimensions follows in double arithmetic, to the bit.
  const double l3 = static_cast<double>(0.4707f), lp = static_cast<double>(0.85f);
  const double l2 = 4.0 / (15.0 - 5.0 / l3);
  const double l1 = 8.0 * l3 * (31.0 * l3 - 15.0) / ((3.0 * l3 - 1.0) * (5.0 * l3 - 3.0) * 35.0);
  const double w21 =
      (15.0 - 21.0 * (l2 + l3) + 35.0 * l2 * l3) / (210.0 * l1 * (l1 - l3) * (l1 - l2));
  const double w31 =
      (15.0 - 21.0 * (l1 + l3) + 35.0 * l3 * l1) / (210.0 * l2 * (l2 - l3) * (l2 - l1));
  const double w51 = (3.0 - 5.0 * l3) / (180.0 * (l2 - l3) * (l2 * l2));
  const double c = 3.0 * l3;
  const double w61 = 1.0 / (c * c * c);
  EXPECT_EQ(std::sqrt(lp), 0.9219544586593516);
  for (int n = 1; n <= 11; ++n) {
    SCOPED_TRACE(n);
    Rule rule(n);
    const double t = 2.0 * (n - 1);
    EXPECT_EQ(rule.w(2, 1), w21);
    EXPECT_EQ(rule.w(3, 1), w31 - (n == 1 ? w61 / 2 : w51) * t);
    EXPECT_EQ(rule.w(4, 1), 0.0);
    EXPECT_EQ(rule.w(rule.rulelen, 1), w61 / (1 << n));
    if (n >= 2) {
      EXPECT_EQ(rule.w(5, 1), w51);
    }
    EXPECT_EQ(rule.g(2)[0], std::sqrt(l1));
    EXPECT_EQ(rule.g(3)[0], std::sqrt(l2));
    EXPECT_EQ(rule.g(rule.rulelen)[n - 1], std::sqrt(l3));
  }
}

TEST(RuleTables, DirectCallsWithSizesThatDoNotFitChangeNothing) {
  for (auto [n, len] : {std::pair{0, 5}, {-3, 6}, {1, 6}, {2, 5}, {23171, 6}}) {
    std::vector<double> weights(24, 7.0), generators(64, 7.0);
    bsinit_(&n, weights.data(), &len, generators.data());
    EXPECT_EQ(weights, std::vector<double>(24, 7.0)) << n << " " << len;
    EXPECT_EQ(generators, std::vector<double>(64, 7.0)) << n << " " << len;
  }
}

TEST(RuleTables, NullRuleNormalisationOfASmallHandExample) {
  // Rule 1 = (1, 0), rule 2 = (0, 1), one point each: rule 2 becomes (-1, 1) scaled to
  // norm sqrt(q) = 1, then divided by rulecon.
  const int len = 2, nnull = 2, points[2] = {1, 1};
  const double rulecon = 2.0;
  double weights[4] = {1.0, 0.0, 0.0, 1.0};
  rulnrm_(&len, &nnull, points, weights, &rulecon);
  const double h = std::sqrt(0.5) / 2;
  EXPECT_DOUBLE_EQ(weights[2], -h);
  EXPECT_DOUBLE_EQ(weights[3], h);
  EXPECT_EQ(weights[0], 1.0);
  const int one = 1;
  rulnrm_(&len, &one, points, weights, &rulecon);  // a single rule: nothing changes
  EXPECT_DOUBLE_EQ(weights[3], h);
}

// Exponent patterns: (power, axis) per factor; axes beyond ndim - 1 wrap.
struct Pattern {
  std::vector<std::pair<int, int>> factors;
  int degree() const {
    int d = 0;
    for (auto [p, a] : factors) d += p;
    return d;
  }
  int variables() const { return static_cast<int>(factors.size()); }
};

const std::vector<Pattern> patterns = {
    {{}},
    {{{1, 0}}},
    {{{3, 1}, {2, 4}}},
    {{{2, 0}, {2, 5}}},
    {{{4, 2}, {1, 0}}},
    {{{5, 3}}},
    {{{1, 0}, {2, 2}, {2, 6}}},
    {{{6, 4}}},
    {{{4, 1}, {2, 7}}},
    {{{2, 0}, {2, 1}, {2, 2}}},
    {{{7, 0}}},
    {{{3, 2}, {4, 0}}},
    {{{5, 1}, {1, 3}, {1, 8}}},
    {{{2, 0}, {2, 3}, {2, 5}, {1, 1}}},
};

TEST(RuleExactness, PolynomialsUpToTheRulesDegreeAndNullRulesVanish) {
  for (int n = 1; n <= 20; ++n) {
    Rule rule(n);
    std::vector<double> center(n), width(n);
    for (int i = 0; i < n; ++i) {
      center[i] = 0.375 + 0.03125 * (i % 5);
      width[i] = 0.125 + 0.015625 * (i % 3);
    }
    for (const auto& pattern : patterns) {
      if (pattern.variables() > n) continue;
      polynomial.clear();
      for (auto [power, axis] : pattern.factors) {
        // distinct axes: wrap into range, then step past those taken
        int a = axis % n;
        for (bool taken = true; taken;) {
          taken = false;
          for (const auto& f : polynomial)
            if (f.axis == a) taken = true, a = (a + 1) % n;
        }
        polynomial.push_back({a, power, 0.25 + 0.0625 * a});
      }
      const int d = pattern.degree();
      const bool exact = n <= 11 ? d <= 7 : d <= 5 || pattern.variables() <= 2;
      SCOPED_TRACE(testing::Message() << "ndim " << n << ", degree " << d << " in "
                                      << pattern.variables() << " variables");
      const auto r = rule_sums(rule, center, width);
      const double mean = polynomial_mean(center, width);
      // The terms' sizes set the round-off: the sums of |f| under each rule's weights.
      double size = 0.0;
      for (const auto& p : polynomial) size += std::pow(0.5, p.power);
      if (exact) {
        EXPECT_NEAR(r[0], mean, 2e-13 * (std::fabs(mean) + size));
      }
      if (d <= 5) {
        EXPECT_NEAR(r[1], 0.0, 2e-13 * (std::fabs(mean) + size));
        EXPECT_NEAR(r[2], 0.0, 2e-13 * (std::fabs(mean) + size));
      }
      if (d <= 3) {
        EXPECT_NEAR(r[3], 0.0, 2e-13 * (std::fabs(mean) + size));
      }
    }
  }
}

TEST(RuleExactness, StatedMonomialsOnTheCubeAroundZero) {
  // Means over [-1, 1]^n: x1^2 x2^2 x3^2 -> 1/27, x1^6 -> 1/7, x1^4 x2^2 -> 1/15, x1^8 -> 1/9.
  struct Case {
    int ndim;
    std::vector<Factor> monomial;
    double mean;
    bool exact;
  };
  const Case cases[] = {
      {3, {{0, 2, 0}, {1, 2, 0}, {2, 2, 0}}, 1.0 / 27, true},
      {12, {{0, 2, 0}, {1, 2, 0}, {2, 2, 0}}, 1.0 / 27, false},
      {12, {{0, 6, 0}}, 1.0 / 7, true},
      {12, {{0, 4, 0}, {1, 2, 0}}, 1.0 / 15, true},
      {5, {{2, 8, 0}}, 1.0 / 9, false},
  };
  for (const auto& c : cases) {
    Rule rule(c.ndim);
    polynomial = c.monomial;
    const auto r =
        rule_sums(rule, std::vector<double>(c.ndim, 0.0), std::vector<double>(c.ndim, 1.0));
    if (c.exact) {
      EXPECT_NEAR(r[0], c.mean, 1e-14) << c.ndim;
    } else {
      EXPECT_GT(std::fabs(r[0] - c.mean), 1e-3) << c.ndim;
    }
  }
}

TEST(SymmetricSum, VisitsEveryPointOfEachClassOnceInTheStatedOrder) {
  const int three = 3, four = 4;
  const double c[4] = {0.5, 0.5, 0.5, 0.5}, w[4] = {0.125, 0.25, 0.375, 0.0625};
  double point[4];
  const double a = 0.75;
  auto at = [&](std::array<double, 4> g, int n) {
    std::vector<double> p(n);
    for (int j = 0; j < n; ++j) p[j] = c[j] + g[j] * w[j];
    return p;
  };

  // (a, 0, 0): +a and -a along each axis in turn.
  recorded.clear();
  double g1[3] = {a, 0.0, 0.0};
  fulsum_(&three, c, w, point, g1, record);
  const std::vector<std::vector<double>> axis_order = {at({a, 0, 0}, 3), at({-a, 0, 0}, 3),
                                                       at({0, a, 0}, 3), at({0, -a, 0}, 3),
                                                       at({0, 0, a}, 3), at({0, 0, -a}, 3)};
  EXPECT_EQ(recorded, axis_order);
  EXPECT_TRUE(g1[0] == a && g1[1] == 0.0 && g1[2] == 0.0);  // -0 compares equal to 0

  // (a, a, 0, 0): six arrangements, each with the sign pairs (+,+), (-,+), (+,-), (-,-).
  recorded.clear();
  double g2[4] = {a, a, 0.0, 0.0};
  fulsum_(&four, c, w, point, g2, record);
  const int arrangements[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};
  std::vector<std::vector<double>> pair_order;
  for (auto [p, q] : arrangements)
    for (auto [sp, sq] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}) {
      std::array<double, 4> g{};
      g[p] = sp * a;
      g[q] = sq * a;
      pair_order.push_back(at(g, 4));
    }
  EXPECT_EQ(recorded, pair_order);
  EXPECT_TRUE(g2[0] == a && g2[1] == a && g2[2] == 0.0 && g2[3] == 0.0);

  // All components equal in three dimensions: eight sign patterns as a binary counter.
  recorded.clear();
  double g3[3] = {a, a, a};
  fulsum_(&three, c, w, point, g3, record);
  ASSERT_EQ(recorded.size(), 8u);
  for (int s = 0; s < 8; ++s)
    EXPECT_EQ(recorded[s], at({s & 1 ? -a : a, s & 2 ? -a : a, s & 4 ? -a : a}, 3)) << s;
}

TEST(SymmetricSum, ClassPointCountsAddUpToOneRuleApplication) {
  for (int n : {1, 2, 3, 7, 11, 12, 14}) {
    Rule rule(n);
    const auto points = rule_points(n);
    std::vector<double> c(n, 0.5), w(n, 0.5), p(n);
    long total = 0;
    for (int i = 1; i <= rule.rulelen; ++i) {
      evaluations = 0;
      const double s = fulsum_(&n, c.data(), w.data(), p.data(), rule.g(i), count);
      EXPECT_EQ(evaluations, points[i - 1]) << n << " class " << i;
      EXPECT_EQ(s, static_cast<double>(points[i - 1]));
      total += evaluations;
    }
    EXPECT_EQ(total, tavolimbra::rule_calls(n)) << n;
  }
}

TEST(SymmetricSum, UnorderedGeneratorIsOrderedFirstAndANaNComponentEvaluatesNothing) {
  const int n = 3;
  const double c[3] = {0.5, 0.5, 0.5}, w[3] = {0.25, 0.25, 0.25};
  double p[3];
  double sorted[3] = {0.5, 0.25, 0.0}, unsorted[3] = {0.0, 0.25, 0.5};
  polynomial = {{0, 3, 0.0}, {1, 1, 0.125}, {2, 2, 0.0}};
  const double expected = fulsum_(&n, c, w, p, sorted, evaluate_polynomial);
  evaluations = 0;
  EXPECT_EQ(fulsum_(&n, c, w, p, unsorted, evaluate_polynomial), expected);
  EXPECT_EQ(evaluations, 24);
  EXPECT_TRUE(unsorted[0] == 0.5 && unsorted[1] == 0.25 && unsorted[2] == 0.0);

  double with_nan[3] = {0.5, nan, 0.0};
  evaluations = 0;
  EXPECT_TRUE(std::isnan(fulsum_(&n, c, w, p, with_nan, evaluate_polynomial)));
  EXPECT_EQ(evaluations, 0);
  EXPECT_EQ(with_nan[0], 0.5);

  for (int none : {0, -5}) {
    evaluations = 0;
    EXPECT_TRUE(std::isnan(fulsum_(&none, c, w, p, sorted, count)));
    EXPECT_EQ(evaluations, 0);
  }
}

TEST(BasicRule, PiecesAlongAnAxisAreEvaluatedAndSummed) {
  const int n = 3;
  Rule rule(n);
  const int calls = tavolimbra::rule_calls(n);
  polynomial = {{0, 7, 0.0}, {1, 1, 0.0}};  // not degree 7 in pieces' terms only: x1^7 x2
  double c[3], p[3], error, value;
  const double lower[3] = {0.0, 0.25, 0.5}, upper[3] = {1.0, 0.75, 1.0};
  const double whole[3] = {0.5, 0.25, 0.25}, halves[3] = {0.25, 0.25, 0.25};

  evaluations = 0;
  basrul_(&n, lower, upper, halves, evaluate_polynomial, rule.weights.data(), &rule.rulelen,
          rule.generators.data(), c, p, &error, &value);
  EXPECT_EQ(evaluations, 2 * calls);
  double sum_value = 0.0, sum_error = 0.0;
  for (double left : {0.0, 0.5}) {
    const double lo[3] = {left, 0.25, 0.5}, up[3] = {left + 0.5, 0.75, 1.0};
    double e, v;
    basrul_(&n, lo, up, halves, evaluate_polynomial, rule.weights.data(), &rule.rulelen,
            rule.generators.data(), c, p, &e, &v);
    sum_value += v;
    sum_error += e;
  }
  EXPECT_DOUBLE_EQ(value, sum_value);
  EXPECT_DOUBLE_EQ(error, sum_error);
  // x1^7 x2 (degree 8) over the whole box is not exact, but over halves it is closer.
  const double exact = (1.0 / 8) * ((0.75 * 0.75 - 0.25 * 0.25) / 2) * 0.5;
  double e1, v1;
  basrul_(&n, lower, upper, whole, evaluate_polynomial, rule.weights.data(), &rule.rulelen,
          rule.generators.data(), c, p, &e1, &v1);
  EXPECT_LT(std::fabs(value - exact), std::fabs(v1 - exact));
}

TEST(BasicRule, ErrorEstimateIsRoundOffUpToDegreeFiveAndNotForASixthPower) {
  for (int n : {2, 5, 11}) {
    Rule rule(n);
    std::vector<double> lower(n, 0.25), upper(n, 0.75), width(n, 0.25), c(n), p(n);
    double error, value;
    polynomial = {{0, 3, 0.125}, {n - 1, 2, 0.0}};
    basrul_(&n, lower.data(), upper.data(), width.data(), evaluate_polynomial, rule.weights.data(),
            &rule.rulelen, rule.generators.data(), c.data(), p.data(), &error, &value);
    EXPECT_LT(error, 1e-16 * std::pow(0.5, n)) << n;
    polynomial = {{0, 6, 0.0}};
    basrul_(&n, lower.data(), upper.data(), width.data(), evaluate_polynomial, rule.weights.data(),
            &rule.rulelen, rule.generators.data(), c.data(), p.data(), &error, &value);
    const double exact = (std::pow(0.75, 7) - std::pow(0.25, 7)) / 7 * std::pow(0.5, n - 1);
    EXPECT_NEAR(value, exact, 1e-13 * exact) << n;
    EXPECT_GT(error, 1e-8 * exact) << n;  // far above round-off
  }
}

TEST(BasicRule, ReadOnlyGeneratorsTerminationAndSizesOutsideTheDomain) {
  const int n = 2;
  Rule rule(n);
  const std::vector<double> before = rule.generators;
  double c[2], p[2], error, value;
  const double lower[2] = {0.25, 0.25}, upper[2] = {0.75, 0.75};
  polynomial = {{0, 2, 0.0}};
  // A zero or negative half-width ends its axis after one piece instead of walking without
  // end; the other axis still has its two pieces.
  for (double w : {0.0, -0.25}) {
    const double width[2] = {w, 0.125};
    evaluations = 0;
    basrul_(&n, lower, upper, width, evaluate_polynomial, rule.weights.data(), &rule.rulelen,
            rule.generators.data(), c, p, &error, &value);
    EXPECT_EQ(evaluations, 2 * tavolimbra::rule_calls(n)) << w;
  }
  EXPECT_EQ(std::memcmp(before.data(), rule.generators.data(), before.size() * sizeof(double)), 0);
  for (int bad : {0, -1, 1025}) {
    evaluations = 0;
    const double w[2] = {0.25, 0.25};
    basrul_(&bad, lower, upper, w, evaluate_polynomial, rule.weights.data(), &rule.rulelen,
            rule.generators.data(), c, p, &error, &value);
    EXPECT_EQ(evaluations, 0);
    EXPECT_TRUE(std::isnan(error) && std::isnan(value)) << bad;
  }
}

// Fourth differences: integrands that vary along chosen axes.
int varying_axes = 0;  // bit i: x_i^4 enters
double quartic(const int* ndim, const double* x) {
  ++evaluations;
  double f = 0.0;
  for (int i = 0; i < *ndim; ++i)
    if (varying_axes >> i & 1) f += std::pow(x[i], 4);
  return f;
}
double nan_on_axis_one(const int*, const double* x) { return x[0] == 0.625 ? 0.0 : nan; }
// One unit in the last place at the outermost point along axis 1: a fourth difference of
// 2^-52, too small to move f0 = 1.
double round_off_on_axis_one(const int*, const double* x) {
  return x[0] == 1.125 ? 1.0 + 0x1p-52 : 1.0;
}

TEST(AxisChoice, LargestFourthDifferenceWinsTiesKeepTheDefaultNaNNeverWins) {
  // Half-widths of 0.625 make every move along an axis exact, so that equal quartics along
  // different axes give equal differences and ties are real.
  const int n = 3;
  const double lower[3] = {0, 0, 0}, upper[3] = {1.25, 1.25, 1.25};
  const double width[3] = {0.625, 0.625, 0.625};
  double point[3], differences[3];
  int difcalls = -1;
  struct Case {
    int axes, divaxis, chosen;
  };
  const Case cases[] = {
      {0b010, 0, 2},  {0b010, 1, 2}, {0b010, 2, 2}, {0b010, 7, 2},  // only axis 2 varies
      {0b110, 0, 2},  // tie of 2 and 3, default 1 not among them: lowest
      {0b110, 2, 3},  // default 3 is among the largest: kept
      {0b000, 0, 1},  {0b000, 1, 2}, {0b000, 2, 3}, {0b000, 3, 1},  // no difference: rotation
      {0b000, -1, 3},  // a negative previous axis still names an axis
  };
  for (const auto& c : cases) {
    varying_axes = c.axes;
    int divaxis = c.divaxis;
    evaluations = 0;
    differ_(&n, lower, upper, width, point, differences, quartic, &divaxis, &difcalls);
    EXPECT_EQ(divaxis, c.chosen) << c.axes << " from " << c.divaxis;
    EXPECT_EQ(difcalls, 4 * n + 1);
    EXPECT_EQ(evaluations, difcalls);
  }
  int divaxis = 1;
  differ_(&n, lower, upper, width, point, differences, round_off_on_axis_one, &divaxis, &difcalls);
  EXPECT_EQ(divaxis, 2);  // negligible: the default axis stays
  divaxis = 0;
  differ_(&n, lower, upper, width, point, differences, nan_on_axis_one, &divaxis, &difcalls);
  EXPECT_TRUE(std::isnan(differences[0]));
  EXPECT_EQ(divaxis, 1);  // the NaN axis is the default here; with default 2 it cannot win:
  divaxis = 1;
  differ_(&n, lower, upper, width, point, differences, nan_on_axis_one, &divaxis, &difcalls);
  EXPECT_EQ(divaxis, 2);
}

TEST(AxisChoice, CountsEveryPieceOneDimensionEvaluatesNothingAndNoAxesDoNothing) {
  const int n = 2;
  varying_axes = 0b01;
  const double lower[2] = {0, 0}, upper[2] = {1, 1}, width[2] = {0.25, 1.0 / 6};  // 2 x 3
  double point[2], differences[2];
  int divaxis = 0, difcalls = 0;
  evaluations = 0;
  differ_(&n, lower, upper, width, point, differences, quartic, &divaxis, &difcalls);
  EXPECT_EQ(difcalls, 6 * (4 * n + 1));
  EXPECT_EQ(evaluations, difcalls);
  EXPECT_EQ(divaxis, 1);

  const int one = 1;
  divaxis = 5;
  evaluations = 0;
  differ_(&one, lower, upper, width, point, differences, quartic, &divaxis, &difcalls);
  EXPECT_EQ(divaxis, 1);
  EXPECT_EQ(difcalls, 0);
  EXPECT_EQ(evaluations, 0);

  for (int none : {0, -2}) {
    divaxis = 4;
    difcalls = 9;
    differ_(&none, lower, upper, width, point, differences, quartic, &divaxis, &difcalls);
    EXPECT_EQ(divaxis, 4);
    EXPECT_EQ(difcalls, 0);
    EXPECT_EQ(evaluations, 0);
  }
}

bool is_heap(const std::vector<double>& heap, const std::vector<double>& errors, int count) {
  for (int j = 2; j <= count; ++j)
    if (errors[static_cast<int>(heap[j - 1]) - 1] > errors[static_cast<int>(heap[j / 2 - 1]) - 1])
      return false;
  return true;
}

TEST(Heap, InsertionsAndHeadUpdatesKeepTheLargestErrorAtTheHead) {
  std::vector<double> errors = {3, 9, 1, 7, 7, 2, 8, 5, 6, 4}, heap(errors.size(), -1.0);
  for (int k = 1; k <= 10; ++k) {
    trestr_(&k, &k, heap.data(), errors.data());
    ASSERT_TRUE(is_heap(heap, errors, k)) << k;
  }
  EXPECT_EQ(heap[0], 2.0);
  // The head's error falls each time: it sinks and the largest of the rest comes up.
  const int ten = 10;
  for (double e : {0.5, 6.5, 0.0}) {
    int head = static_cast<int>(heap[0]);
    errors[head - 1] = e;
    trestr_(&head, &ten, heap.data(), errors.data());
    EXPECT_TRUE(is_heap(heap, errors, 10)) << e;
  }
  EXPECT_EQ(errors[static_cast<int>(heap[0]) - 1], 7.0);

  // Equal children: the left one rises. A new region equal to its parent stays below it.
  std::vector<double> tied = {0, 5, 5}, small = {1, 2, 3};
  const int one = 1, three = 3;
  trestr_(&one, &three, small.data(), tied.data());
  EXPECT_EQ(small, (std::vector<double>{2, 1, 3}));
  std::vector<double> equal = {5, 5}, pair = {1, -1};
  const int two = 2;
  trestr_(&two, &two, pair.data(), equal.data());
  EXPECT_EQ(pair, (std::vector<double>{1, 2}));
}

TEST(Heap, NaNErrorsStayPutAndInvalidArgumentsChangeNothing) {
  std::vector<double> errors = {1, nan, 5, 7}, heap(4);
  for (int k = 1; k <= 4; ++k) trestr_(&k, &k, heap.data(), errors.data());
  EXPECT_EQ(heap, (std::vector<double>{3, 2, 1, 4}));  // 7 cannot pass its NaN parent
  errors[2] = 0.0;
  int head = 3;
  const int four = 4;
  trestr_(&head, &four, heap.data(), errors.data());
  EXPECT_EQ(heap, (std::vector<double>{3, 2, 1, 4}));  // nor can the NaN child rise

  const std::vector<double> before = heap;
  for (int pointer : {0, 5, -1}) {
    trestr_(&pointer, &four, heap.data(), errors.data());
    EXPECT_EQ(heap, before) << pointer;
  }
  const int three = 3;
  for (double garbage : {0.0, 4.0, 1.5, nan}) {
    std::vector<double> bad = {1, garbage, 3};
    int pointer = 1;
    trestr_(&pointer, &three, bad.data(), errors.data());
    EXPECT_EQ(bad[0], 1.0);
    EXPECT_EQ(bad[2], 3.0);
  }
}

}  // namespace
