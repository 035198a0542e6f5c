// Problem and options validation: every bad argument gives InvalidArgument with the message
// that names the argument, the index and the reason; good arguments are kept as given.
#include "multivariate/problem.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"

namespace {

using tavolimbra::inf;
using tavolimbra::InvalidArgument;
using tavolimbra::Options;
using tavolimbra::Problem;
using V = std::vector<double>;
// NaN compares false with everything, so a test such as abs_tol < 0 lets it through. That is why
// the tables below have NaN rows with messages of their own.
const double nan = std::nan("");

// message is what(); argument and indices the parts a front end rewords. The reason never
// holds a 0-based position, and where the message is argument[i][j] reason it is composed
// of exactly those parts.
struct BadCase {
  const char* what;
  // Deferred, so that the exception is thrown inside the try block of expect_message and not while
  // the table is being built.
  std::function<void()> call;
  std::string message;
  std::string argument;
  // Empty when the whole argument is at fault, one index for an entry of a vector, and row then
  // column for an entry of cov.
  std::vector<std::size_t> indices = {};
};

// Runs one case and checks the exception's parts one by one, then checks that they fit together.
// Failures are recorded without ending the test, so one bad row does not hide the next.
void expect_message(const BadCase& c) {
  try {
    c.call();
    // Reached only when the call returned normally. An exception of another type is not caught
    // here and fails the test through the framework.
    ADD_FAILURE() << c.what << ": no exception";
  } catch (const InvalidArgument& e) {
    EXPECT_EQ(e.what(), c.message) << c.what;
    EXPECT_EQ(e.argument(), c.argument) << c.what;
    EXPECT_EQ(std::vector<std::size_t>(e.indices().begin(), e.indices().end()), c.indices)
        << c.what;
    EXPECT_FALSE(e.reason().empty()) << c.what;
    // A bracket in the reason would be a 0-based position that a front end counting from 1 could
    // not reword.
    EXPECT_EQ(e.reason().find('['), std::string::npos) << c.what << ": " << e.reason();
    std::string entry = c.argument;
    for (const std::size_t i : c.indices) entry += "[" + std::to_string(i) + "]";
    // rfind with position 0 is a test for a prefix. For "cov[1][2] is NaN" the entry is
    // "cov[1][2]" and the reason must be "is NaN". The message "cov is not symmetric (cov[1][0] is
    // 0.4, ...)" does not begin with "cov[1][0] ", so the composition is not asked of it.
    if (c.message.rfind(entry + " ", 0) == 0) {
      EXPECT_EQ(c.message, entry + " " + e.reason()) << c.what;
    }
  }
}

// Each row starts from a valid problem of three variables or a smaller one and spoils one thing,
// so the message can come from one check only or shows which check goes first.
TEST(ProblemValidation, BadArgumentsGiveTheirMessages) {
  const V l3{-1, -1, -1}, u3{1, 1, 1}, id3{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::vector<BadCase> cases = {
      {"lengths",
       [&] {
         Problem::normal(l3, V{1, 1}, id3);
       },
       "lower and upper differ in length (3 and 2)", "upper"},
      {"no variable", [&] { Problem::normal(V{}, V{}, V{}); },
       "lower is empty: a problem needs at least one variable", "lower"},
      {"cov size",
       [&] {
         // Four entries would be a valid 2 by 2 matrix; the size is judged against the three
         // limits, 3 * 3 = 9.
         Problem::normal(l3, u3, V{1, 0, 0, 1});
       },
       "cov has 4 entries (expected 9 for 3 variables, or none for the identity)", "cov"},
      {"mean size",
       [&] {
         Problem::normal(l3, u3, id3, V{0, 0});
       },
       "mean has 2 entries (expected 3, or none for zero)", "mean"},
      {"lower NaN",
       [&] {
         Problem::normal(V{-1, -1, nan}, u3, id3);
       },
       "lower[2] is NaN",
       "lower",
       {2}},
      {"upper NaN",
       [&] {
         Problem::normal(l3, V{nan, 1, 1}, id3);
       },
       "upper[0] is NaN",
       "upper",
       {0}},
      {"mean NaN",
       [&] {
         Problem::normal(l3, u3, id3, V{0, nan, 0});
       },
       "mean[1] is NaN",
       "mean",
       {1}},
      {"mean infinite",
       [&] {
         Problem::normal(l3, u3, id3, V{0, 0, -inf});
       },
       "mean[2] is infinite",
       "mean",
       {2}},
      {"cov NaN",
       [&] {
         // Element 5 is row 1, column 2 (5 = 1 * 3 + 2). Its mirror entry is 0, so the matrix is
         // also unsymmetric, and the message shows that NaN is reported ahead of that.
         Problem::normal(l3, u3, V{1, 0, 0, 0, 1, nan, 0, 0, 1});
       },
       "cov[1][2] is NaN",
       "cov",
       {1, 2}},
      {"cov infinite",
       [&] {
         // Element 6 is row 2, column 0. As with NaN, the infinite entry is reported and not the
         // asymmetry it causes.
         Problem::normal(l3, u3, V{1, 0, 0, 0, 1, 0, inf, 0, 1});
       },
       "cov[2][0] is infinite",
       "cov",
       {2, 0}},
      {"negative variance",
       [&] {
         Problem::normal(l3, u3, V{1, 0, 0, 0, -1, 0, 0, 0, 1});
       },
       "cov[1][1] is negative (-1)",
       "cov",
       {1, 1}},
      {"asymmetric",
       [&] {
         // Of the unequal pair, the indices name the entry below the diagonal, cov[1][0].
         Problem::normal(l3, u3, V{1, 0.5, 0, 0.4, 1, 0, 0, 0, 1});
       },
       "cov is not symmetric (cov[1][0] is 0.4, cov[0][1] is 0.5)",
       "cov",
       {1, 0}},
      // Pairwise correlations of 0.9, 0.9 and -0.9 cannot occur together.
      {"indefinite",
       [&] {
         // Elimination leaves 1 - 0.81 = 0.19 as pivot 1. Pivot 2 is then 0.19 - (-0.9 - 0.81)^2 /
         // 0.19 = 0.19 - 15.39 = -15.2, the number in the message.
         Problem::normal(l3, u3, V{1, 0.9, 0.9, 0.9, 1, -0.9, 0.9, -0.9, 1});
       },
       "cov is not positive semi-definite (pivot 2 is -15.2)",
       "cov",
       {2, 2}},
      // A zero variance with a non-zero covariance.
      {"zero variance correlated",
       [&] {
         // Pivot 1 is 0 - 0.5^2 / 1 = -0.25. The zero variance alone is allowed, as the next test
         // shows; the covariance beside it is what makes the matrix invalid.
         Problem::normal(V{-1, -1}, V{1, 1}, V{1, 0.5, 0.5, 0});
       },
       "cov is not positive semi-definite (pivot 1 is -0.25)",
       "cov",
       {1, 1}},
      {"nu NaN", [&] { Problem::student_t(l3, u3, id3, nan); }, "nu is NaN", "nu"},
      {"nu negative", [&] { Problem::student_t(l3, u3, id3, -1); }, "nu must be positive (got -1)",
       "nu"},
      {"nu zero", [&] { Problem::student_t(l3, u3, id3, 0); }, "nu must be positive (got 0)", "nu"},
  };
  for (const auto& c : cases) expect_message(c);
}

TEST(ProblemValidation, AcceptsSemiDefiniteAndKeepsArguments) {
  // Perfect correlation and a constant variable are semi-definite covariances.
  const V l{-1, -2, 0}, u{1, inf, 3}, cov{4, 2, 0, 2, 1, 0, 0, 0, 0}, mean{0.5, 0, 1};
  // The first two variables have correlation 2 / (2 * 1) = 1 and the third has variance 0, so the
  // pivots are 4, 1 - 4/4 = 0 and 0. A check that demanded positive pivots would refuse this
  // problem.
  const Problem p = Problem::normal(l, u, cov, mean);
  EXPECT_EQ(p.dimension(), 3u);
  EXPECT_TRUE(p.is_normal());
  EXPECT_FALSE(p.is_empty());
  // The limits, covariance and mean are read back unstandardised: the problem holds what was
  // passed, with the infinite limit as it was.
  EXPECT_EQ(V(p.lower().begin(), p.lower().end()), l);
  EXPECT_EQ(V(p.upper().begin(), p.upper().end()), u);
  EXPECT_EQ(V(p.cov().begin(), p.cov().end()), cov);
  EXPECT_EQ(V(p.mean().begin(), p.mean().end()), mean);

  // Defaults: the identity and a zero mean; nu = inf is the normal.
  const Problem q = Problem::student_t(V{0, 0}, V{1, 1}, V{}, inf);
  EXPECT_TRUE(q.is_normal());
  // The parentheses around V{...} are needed because the preprocessor would otherwise split the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(V(q.cov().begin(), q.cov().end()), (V{1, 0, 0, 1}));
  EXPECT_EQ(V(q.mean().begin(), q.mean().end()), (V{0, 0}));
  EXPECT_EQ(Problem::student_t(V{0}, V{1}, V{}, 2.5).degrees_of_freedom(), 2.5);

  // Rounding-level asymmetry is accepted and the lower triangle kept.
  const Problem r = Problem::normal(V{0, 0}, V{1, 1}, V{1, 0.3, 0.3 + 1e-17, 1});
  EXPECT_EQ(r.cov()[1], 0.3);
}

// The acceptance rule at its edge: the correlation plus 1e-8 I must have a Cholesky factor,
// i.e. its smallest eigenvalue above -1e-8. R = (C + eta I) / (1 + eta), C the Gram matrix
// of 14 unit vectors in 10 dimensions (singular, more factors than are detected), has unit
// diagonal and
// the smallest eigenvalue eta / (1 + eta) (twice), set here just inside and just outside the
// edge; the covariance scales it by unequal variances. Inside and at 0 the problem is taken
// (and integrates), outside it is refused with the plain check's message.
TEST(ProblemValidation, SemiDefiniteEdgeIsTheCorrelationPlusOneE8) {
  // Fourteen vectors in ten dimensions give a Gram matrix of rank at most 10, so 0 is an
  // eigenvalue for certain and eta alone sets where the smallest one lies.
  constexpr std::size_t n = 14, d = 10;
  // The standard fixes this engine's output for a given seed, so the matrix is built from the same
  // draws on every platform. The library's distributions give no such promise, hence the scaling
  // by hand below.
  std::mt19937_64 rng(17);
  double u[n][d];
  for (std::size_t i = 0; i < n; ++i) {
    double norm = 0;
    for (std::size_t k = 0; k < d; ++k) {
      // The shift keeps 53 bits, which a double holds exactly. Times 2^-52 they lie in [0, 2), and
      // less 1 in [-1, 1).
      u[i][k] = static_cast<double>(rng() >> 11) * 0x1p-52 - 1.0;
      norm += u[i][k] * u[i][k];
    }
    for (std::size_t k = 0; k < d; ++k) u[i][k] /= std::sqrt(norm);
  }
  double sd[n];
  // Standard deviations cycle through 0.5, 0.75, 1, 1.25 and 1.5. The rule is about the
  // correlation, so a check applied to the raw covariance would put the edge elsewhere.
  for (std::size_t i = 0; i < n; ++i) sd[i] = 0.5 + 0.25 * static_cast<double>(i % 5);
  auto covariance = [&](double smallest) {
    // Solves eta / (1 + eta) = smallest for eta. For -1e-6 this is -1e-6 / 1.000001, and putting
    // it back returns -1e-6.
    const double eta = smallest / (1 - smallest);
    V cov(n * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        double g = 0;
        for (std::size_t k = 0; k < d; ++k) g += u[i][k] * u[j][k];
        if (i == j) g = 1.0;
        // The diagonal factor is (1 + eta) / (1 + eta) = 1, so the variances are exactly sd
        // squared, while the other correlations shrink by 1 + eta. An eigenvalue v of the Gram
        // matrix becomes (v + eta) / (1 + eta), which turns 0 into the wanted smallest.
        cov[i * n + j] = sd[i] * sd[j] * ((i == j ? 1.0 + eta : g) / (1 + eta));
      }
    return cov;
  };
  const V lower(n, -1.0), upper(n, 1.5);
  // The last value leaves -0.999e-8 + 1e-8 = 1e-11 after the shift: barely positive, yet far above
  // the rounding of a matrix this small.
  for (const double smallest : {0.0, 1e-12, -0.5e-8, -0.999e-8}) {
    const Problem p = Problem::normal(lower, upper, covariance(smallest));
    Options o;
    o.method = tavolimbra::Method::lattice;
    o.abs_tol = 1e-3;
    const auto r = tavolimbra::probability(p, o);
    // Acceptance is not enough: a slightly indefinite matrix must also go through the integration
    // and give a probability strictly between 0 and 1, not NaN or a clamped end.
    EXPECT_GT(r.value, 0.0) << smallest;
    EXPECT_LT(r.value, 1.0) << smallest;
  }
  // -1.001e-8 misses the edge by the same 1e-11 on the other side, so the two loops together pin
  // the threshold from both directions.
  for (const double smallest : {-1.001e-8, -1e-6}) {
    try {
      Problem::normal(lower, upper, covariance(smallest));
      ADD_FAILURE() << smallest << ": accepted";
    } catch (const InvalidArgument& e) {
      // Only the start of the message is compared. Which pivot fails and its value hang on
      // rounding in a matrix so close to the edge.
      EXPECT_EQ(std::string(e.what()).rfind("cov is not positive semi-definite (pivot ", 0), 0u)
          << e.what();
    }
  }
}

// An empty interval is a valid problem, marked and not refused. One such variable is enough, so
// the second interval is a proper one in each of the empty rows. The last row shows that width
// plays no part: 1e-300 above 0 is not empty.
TEST(ProblemValidation, EmptyIntervalsAreMarked) {
  const struct {
    V lower, upper;
    bool empty;
  } cases[] = {
      {{1, 0}, {-1, 1}, true},       // reversed
      {{0.5, 0}, {0.5, 1}, true},    // equal limits
      {{inf, 0}, {inf, 1}, true},    // equal infinities
      {{-inf, 0}, {-inf, 1}, true},  // equal infinities
      {{-inf, -inf}, {inf, inf}, false}, {{0, 1e-300}, {1e-300, 2e-300}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Problem::normal(c.lower, c.upper, V{}).is_empty(), c.empty)
        << c.lower[0] << " " << c.upper[0];
}

// Options are checked when probability() is called, so the problem is built once, valid, and each
// row changes one field of the default options.
TEST(OptionsValidation, BadOptionsGiveTheirMessages) {
  const Problem p = Problem::normal(V{-1, -1, -1}, V{1, 1, 1}, V{1, .5, .5, .5, 1, .5, .5, .5, 1});
  // Takes a change as a function and applies it to fresh default options, so the rows cannot
  // affect one another.
  auto with = [](auto change) {
    Options o;
    change(o);
    return o;
  };
  const std::vector<BadCase> cases = {
      {"abs_tol NaN",
       [&] { tavolimbra::probability(p, with([](Options& o) { o.abs_tol = nan; })); },
       "abs_tol is NaN", "abs_tol"},
      {"rel_tol NaN",
       [&] { tavolimbra::probability(p, with([](Options& o) { o.rel_tol = nan; })); },
       "rel_tol is NaN", "rel_tol"},
      {"abs_tol negative",
       [&] { tavolimbra::probability(p, with([](Options& o) { o.abs_tol = -1e-3; })); },
       "abs_tol must not be negative (got -0.001)", "abs_tol"},
      {"rel_tol negative",
       [&] { tavolimbra::probability(p, with([](Options& o) { o.rel_tol = -1; })); },
       "rel_tol must not be negative (got -1)", "rel_tol"},
      {"budget",
       [&] { tavolimbra::probability(p, with([](Options& o) { o.max_evaluations = 0; })); },
       "max_evaluations must be at least 1 (got 0)", "max_evaluations"},
      {"method",
       [&] {
         // A cast can give a Method a number that no enumerator has, so the value has to be
         // checked at run time.
         tavolimbra::probability(
             p, with([](Options& o) { o.method = static_cast<tavolimbra::Method>(9); }));
       },
       "method 9 is not a method", "method"},
      {"budget below one rule",
       [&] {
         // A matrix that is no factor model and no set of blocks, so that the adaptive
         // driver takes it.
         const Problem general =
             Problem::normal(V{-1, -1, -1}, V{1, 1, 1}, V{1, .5, .3, .5, 1, -.2, .3, -.2, 1});
         // A one-factor model would need a squared loading of .5 * .3 / -.2 = -0.75, which is
         // impossible. With p, whose correlations are all .5, the factor integral could answer and
         // the rule's budget would not come into play.
         tavolimbra::probability(general, with([](Options& o) { o.max_evaluations = 5; }));
       },
       "max_evaluations must allow one application of the adaptive rule (21 evaluations; got 5)",
       "max_evaluations"},
      {"threads", [&] { tavolimbra::probability(p, with([](Options& o) { o.threads = 200000; })); },
       "threads must be at most 1024 (got 200000)", "threads"},
      {"parse", [] { tavolimbra::parse_method("fast"); },
       "method must be automatic, adaptive, lattice or direct (got \"fast\")", "method"},
  };
  for (const auto& c : cases) expect_message(c);
  // Checked even when the answer needs no integration.
  EXPECT_THROW(tavolimbra::probability(Problem::normal(V{1}, V{0}, V{}),
                                       with([](Options& o) { o.abs_tol = nan; })),
               InvalidArgument);
}

// These problems and options are valid separately; it is the pairing of the method with the size,
// nu, variances or budget that is refused.
TEST(OptionsValidation, MethodsRefuseWhatTheyCannotTake) {
  // Five more than the 20 variables that adaptive takes, so the automatic choice cannot fall back
  // on it either.
  const V big_l(25, -1.0), big_u(25, 1.0);
  Options adaptive;
  adaptive.method = tavolimbra::Method::adaptive;
  Options lattice;
  lattice.method = tavolimbra::Method::lattice;
  Options direct;
  direct.method = tavolimbra::Method::direct;
  const V l3{-1, -1, -1}, u3{1, 1, 1};
  // Correlations 0.5^|i - j|: one block and no factor model, for the general drivers.
  V ar(25 * 25);
  // Neighbours correlate at 0.5, variables two apart at 0.25, and so on. With the identity or a
  // factor matrix the automatic choice could answer without a driver and the budget message would
  // not appear.
  for (int i = 0; i < 25; ++i)
    for (int j = 0; j < 25; ++j) ar[i * 25 + j] = std::pow(0.5, std::abs(i - j));
  const std::vector<BadCase> cases = {
      {"adaptive n", [&] { tavolimbra::probability(Problem::normal(big_l, big_u, V{}), adaptive); },
       "method adaptive takes at most 20 variables (got 25)", "method"},
      {"adaptive real nu",
       [&] { tavolimbra::probability(Problem::student_t(l3, u3, V{}, 2.5), adaptive); },
       "method adaptive needs an integer nu (got 2.5)", "method"},
      {"adaptive huge nu",
       [&] { tavolimbra::probability(Problem::student_t(l3, u3, V{}, 3e9), adaptive); },
       "method adaptive takes nu up to " + std::to_string(tavolimbra::max_t_degrees_of_freedom) +
           " (got 3e+09)",
       "method"},
      {"adaptive zero variance",
       [&] {
         // The constant second variable is accepted by Problem and refused by this method only.
         // The blame falls on cov[1][1], so a caller learns which entry to change and not just
         // that the method does not fit.
         tavolimbra::probability(Problem::normal(l3, u3, V{1, 0, 0, 0, 0, 0, 0, 0, 1}), adaptive);
       },
       "method adaptive needs positive variances (cov[1][1] is 0)",
       "cov",
       {1, 1}},
      {"lattice budget",
       [&] {
         // A copy, since lattice is captured by reference and must keep its default budget.
         Options small = lattice;
         small.max_evaluations = 100;
         tavolimbra::probability(Problem::normal(l3, u3, V{}), small);
       },
       "max_evaluations must allow one pass of 2048 points (got 100)", "max_evaluations"},
      {"automatic budget beyond adaptive",
       [&] {
         // The method stays automatic. With 25 correlated variables the choice falls to the
         // lattice driver, so its minimum of 2048 points applies and not the adaptive rule's.
         Options small;
         small.max_evaluations = 100;
         tavolimbra::probability(Problem::normal(big_l, big_u, ar), small);
       },
       "max_evaluations must allow one pass of 2048 points (got 100)", "max_evaluations"},
      {"direct", [&] { tavolimbra::probability(Problem::normal(l3, u3, V{}), direct); },
       "method direct cannot answer a problem of 3 variables that needs integration", "method"},
  };
  for (const auto& c : cases) expect_message(c);
}

TEST(Words, MethodsAndStatusesHaveTheirWords) {
  using tavolimbra::Method;
  // A round trip for each method, so a word changed in to_string or parse_method alone fails here.
  for (Method m : {Method::automatic, Method::adaptive, Method::lattice, Method::direct})
    EXPECT_EQ(tavolimbra::parse_method(tavolimbra::to_string(m)), m);
  EXPECT_EQ(tavolimbra::parse_method("auto"), Method::automatic);
  // EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would compare their addresses.
  EXPECT_STREQ(tavolimbra::to_string(tavolimbra::Status::converged), "converged");
  EXPECT_STREQ(tavolimbra::to_string(tavolimbra::Status::budget_exhausted), "budget_exhausted");
}

}  // namespace
