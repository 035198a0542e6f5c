// The univariate distributions against mpmath (tests/reference/core_univariate.py): relative
// error in units of eps = 2^-52, with results below the smallest normal double measured
// against that (their own precision is less). The budgets are per function and family; a
// failure prints the worst row.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"

namespace {

using tavolimbra::inf;

double call(const std::string& f, double nu, double x) {
  const double n = nu == 0 ? inf : nu;
  if (f == "cdf") return tavolimbra::student_t_cdf(x, n);
  if (f == "sf") return tavolimbra::student_t_sf(x, n);
  if (f == "log_cdf") return tavolimbra::student_t_log_cdf(x, n);
  if (f == "quantile") return tavolimbra::student_t_quantile(x, n);
  if (f == "log_pdf") return tavolimbra::student_t_log_pdf(x, n);
  if (f == "log_quantile") return tavolimbra::student_t_quantile_from_log(x, n);
  throw std::runtime_error("unknown function " + f);
}

double error_in_eps(double got, double want) {
  if (got == want) return 0.0;
  return std::fabs(got - want) / std::fmax(std::fabs(want), DBL_MIN) / DBL_EPSILON;
}

TEST(Univariate, FullRelativeAccuracyInBothTails) {
  const std::vector<std::string> functions = {"cdf",          "sf",      "log_cdf", "quantile",
                                              "log_quantile", "log_pdf", "pdf"};
  // Budgets in eps (normal, t): the worst measured error rounded up, with room for a
  // different long double rounding. Measured: at most 1 eps for the normal; the t
  // distribution function (double precision with its power's exponent carried in two
  // doubles) 4.7 eps here and 4.1 eps at worst on 170 points per nu for 18 nu from 0.05 to
  // 1e4; the t quantile 3 eps.
  const std::map<std::string, std::pair<double, double>> budget = {
      {"cdf", {2, 6}},
      {"sf", {2, 6}},
      {"log_cdf", {2, 6}},
      {"quantile", {2, 8}},
      // The t quantile from log p deep in the tail is conditioned by |log p| / nu: one
      // rounding of log p (the argument itself) moves it by that many eps; measured 64 eps
      // at log p = -708.5, nu = 3 (about a quarter of |log p| / nu).
      {"log_quantile", {2, 128}},
      {"log_pdf", {2, 4}},
      // The t density as exp(log f) in double where |log f| < 8, else with the exponent in
      // two doubles.
      {"pdf", {4, 12}}};
  struct Worst {
    double error = -1;
    std::string row;
  };
  std::map<std::string, Worst> worst, by_range;
  std::size_t rows = 0;
  // Rows are "function,nu,x,value"; the first column is a word, so the file is read here
  // rather than through the numeric table reader.
  std::FILE* file = std::fopen(TAVOLIMBRA_REFERENCE_DIR "/core_univariate.csv", "r");
  ASSERT_NE(file, nullptr);
  char line[256];
  while (std::fgets(line, sizeof line, file)) {
    if (line[0] == '#' || std::strncmp(line, "function", 8) == 0) continue;
    char name[16];
    double nu, x, want;
    ASSERT_EQ(std::sscanf(line, "%15[^,],%lf,%lf,%lf", name, &nu, &x, &want), 4) << line;
    const double got = call(name, nu, x);
    const double e = error_in_eps(got, want);
    const std::string key = std::string(name) + (nu == 0 ? " normal" : " t");
    if (e > worst[key].error) {
      char text[200];
      std::snprintf(text, sizeof text, "%s nu=%g x=%.17g: got %.17g, mpmath %.17g (%.3g eps)", name,
                    nu, x, got, want, e);
      worst[key] = {e, text};
    }
    // The t distribution function and quantile by range of nu, for the README's table (the
    // budgets above hold over all of them).
    const std::string f(name);
    if (nu != 0 && (f == "cdf" || f == "sf" || f == "log_cdf" || f == "quantile")) {
      const char* band = nu < 3 ? "nu < 3" : nu < 20 ? "3 <= nu < 20" : "nu >= 20";
      const std::string range =
          std::string(f == "quantile" ? "quantile, " : "cdf/sf/log_cdf, ") + band;
      if (e > by_range[range].error) {
        char text[120];
        std::snprintf(text, sizeof text, "%s nu=%g x=%.17g", name, nu, x);
        by_range[range] = {e, text};
      }
    }
    // The density itself against the exponential of the log density's reference, where that
    // is a normal double and the exponential adds no rounding of its own size (|log f| < 40).
    if (std::string(name) == "log_pdf" && want > -40 && want < 40) {
      const double n = nu == 0 ? inf : nu;
      const double density = tavolimbra::student_t_pdf(x, n);
      const double de = error_in_eps(density, std::exp(want));
      const std::string pdf_key = std::string("pdf") + (nu == 0 ? " normal" : " t");
      if (de > worst[pdf_key].error) {
        char text[200];
        std::snprintf(text, sizeof text, "pdf nu=%g x=%.17g: got %.17g, mpmath %.17g (%.3g eps)",
                      nu, x, density, std::exp(want), de);
        worst[pdf_key] = {de, text};
      }
    }
    ++rows;
  }
  std::fclose(file);
  EXPECT_GT(rows, 1000u);
  for (const auto& f : functions) {
    for (const bool normal : {true, false}) {
      const std::string key = f + (normal ? " normal" : " t");
      const double allowed = normal ? budget.at(f).first : budget.at(f).second;
      ASSERT_TRUE(worst.count(key)) << key;
      EXPECT_LE(worst[key].error, allowed) << key << " worst row: " << worst[key].row;
      std::printf("%-16s worst %8.3g eps (budget %g): %s\n", key.c_str(), worst[key].error, allowed,
                  worst[key].row.c_str());
    }
  }
  EXPECT_EQ(by_range.size(), 6u);
  for (const auto& [range, w] : by_range)
    std::printf("t %-28s worst %6.3g eps: %s\n", range.c_str(), w.error, w.row.c_str());
}

TEST(Univariate, SpecialArguments) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(tavolimbra::normal_cdf(nan)));
  EXPECT_TRUE(std::isnan(tavolimbra::student_t_cdf(0, nan)));
  EXPECT_TRUE(std::isnan(tavolimbra::student_t_cdf(0, -1)));
  EXPECT_TRUE(std::isnan(tavolimbra::normal_quantile(1.5)));
  EXPECT_TRUE(std::isnan(tavolimbra::student_t_quantile(-0.1, 3)));
  EXPECT_EQ(tavolimbra::normal_quantile(0), -inf);
  EXPECT_EQ(tavolimbra::student_t_quantile(1, 3), inf);
  EXPECT_EQ(tavolimbra::normal_cdf(-inf), 0.0);
  EXPECT_EQ(tavolimbra::normal_log_cdf(-inf), -inf);
  EXPECT_EQ(tavolimbra::student_t_sf(inf, 2), 0.0);
  // Infinite arguments are ordinary ends of the line.
  EXPECT_EQ(tavolimbra::normal_pdf(-inf), 0.0);
  EXPECT_EQ(tavolimbra::student_t_pdf(inf, 2.5), 0.0);
  EXPECT_EQ(tavolimbra::student_t_cdf(-inf, 2.5), 0.0);
  EXPECT_EQ(tavolimbra::student_t_cdf(inf, 2.5), 1.0);
  EXPECT_EQ(tavolimbra::student_t_log_cdf(inf, 2.5), 0.0);
  EXPECT_EQ(tavolimbra::student_t_log_cdf(-inf, 2.5), -inf);
  // nu = inf is the normal distribution, to the bit.
  for (double x : {-30.0, -2.0, 0.5, 7.0}) {
    EXPECT_EQ(tavolimbra::student_t_cdf(x, inf), tavolimbra::normal_cdf(x));
    EXPECT_EQ(tavolimbra::student_t_log_cdf(x, inf), tavolimbra::normal_log_cdf(x));
  }
  // Quantiles from log p: the ends of [-inf, 0], positive log p outside it; the upper tail's
  // quantile is the lower one's mirror.
  EXPECT_EQ(tavolimbra::normal_quantile_from_log(-inf), -inf);
  EXPECT_EQ(tavolimbra::student_t_quantile_from_log(0, 3), inf);
  EXPECT_EQ(tavolimbra::student_t_quantile_from_log(-inf, 3, true), inf);
  EXPECT_TRUE(std::isnan(tavolimbra::normal_quantile_from_log(0.5)));
  EXPECT_TRUE(std::isnan(tavolimbra::student_t_quantile_from_log(-1, -2)));
  EXPECT_EQ(tavolimbra::student_t_quantile_from_log(-800, 3, true),
            -tavolimbra::student_t_quantile_from_log(-800, 3));
  EXPECT_EQ(tavolimbra::normal_quantile_from_log(-1e-17, true),
            -tavolimbra::normal_quantile_from_log(-1e-17));
  // The double-precision paths (nu = 30, below and above 20) at the ends of the line.
  for (double nu : {3.0, 30.0, 1e7}) {
    EXPECT_EQ(tavolimbra::student_t_cdf(-inf, nu), 0.0);
    EXPECT_EQ(tavolimbra::student_t_sf(-inf, nu), 1.0);
    EXPECT_EQ(tavolimbra::student_t_log_cdf(-inf, nu), -inf);
    EXPECT_EQ(tavolimbra::student_t_cdf(0, nu), 0.5);
    EXPECT_EQ(tavolimbra::student_t_quantile(0.5, nu), 0.0);
    EXPECT_EQ(tavolimbra::student_t_quantile(0, nu), -inf);
    EXPECT_TRUE(std::isnan(tavolimbra::student_t_cdf(nan, nu)));
    EXPECT_TRUE(std::isnan(tavolimbra::student_t_quantile(nan, nu)));
  }
  EXPECT_NEAR(tavolimbra::normal_pdf(0), 0.3989422804014327, 1e-16);
  EXPECT_NEAR(tavolimbra::student_t_pdf(0, 1), 1 / std::acos(-1.0), 1e-16);
}

// The array form gives the scalar functions' values to the bit, for every function, in place
// or not, on both sides of every special case of nu (the closed forms, the normal, NaN,
// nu <= 0) and of x (infinities, NaN, probabilities outside [0, 1]).
TEST(Univariate, ArrayFormIsTheScalarFunctions) {
  using F = tavolimbra::StudentFunction;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> xs = {-inf,  -1e200, -40, -7.5, -1.3, -0.2, 0,   1e-300, 0.4,
                                  0.999, 1,      2.5, 30,   1e10, inf,  nan, -0.0};
  const std::pair<F, double (*)(double, double)> functions[] = {
      {F::cdf, tavolimbra::student_t_cdf},           {F::sf, tavolimbra::student_t_sf},
      {F::log_cdf, tavolimbra::student_t_log_cdf},   {F::log_sf, tavolimbra::student_t_log_sf},
      {F::quantile, tavolimbra::student_t_quantile}, {F::isf, tavolimbra::student_t_isf},
      {F::pdf, tavolimbra::student_t_pdf},           {F::log_pdf, tavolimbra::student_t_log_pdf}};
  for (const double nu : {0.01, 0.3, 1.0, 2.0, 3.0, 19.5, 30.0, 1e7, inf, nan, -1.0, 0.0}) {
    for (const auto& [f, scalar] : functions) {
      std::vector<double> out(xs.size()), in_place = xs;
      tavolimbra::student_t(f, xs, nu, out);
      tavolimbra::student_t(f, in_place, nu, in_place);
      for (std::size_t i = 0; i < xs.size(); ++i) {
        const double want = scalar(xs[i], nu);
        const auto same = [&](double got) {
          return std::isnan(want) ? std::isnan(got) : std::memcmp(&got, &want, sizeof(double)) == 0;
        };
        EXPECT_TRUE(same(out[i])) << "nu=" << nu << " x=" << xs[i] << ": " << out[i] << " vs "
                                  << want;
        EXPECT_TRUE(same(in_place[i])) << "in place, nu=" << nu << " x=" << xs[i];
      }
    }
  }
  std::vector<double> two(2);
  EXPECT_THROW(tavolimbra::student_t(F::cdf, xs, 3.0, two), tavolimbra::InvalidArgument);
}

}  // namespace
