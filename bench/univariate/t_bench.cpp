// Per-value times of the core's Student t functions (cdf, sf, log_cdf, quantile) against a
// plain baseline built beside them: Boost.Math's t distribution in double precision with its
// default error handling switched to quiet (no promotion to long double), on the same inputs
// in one run: x uniform on [-8, 8] and p uniform on (0, 1), as the R and Python benchmarks use.
//
// and the array form tavolimbra::student_t, which prepares the constants of nu once.
//
// Run: build/bench/tavolimbra_t_bench [values = 200000]
#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"

namespace {

using Plain = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::promote_double<false>>;
using PlainT = boost::math::students_t_distribution<double, Plain>;

volatile double sink;

// Best of three passes over the inputs, ns per value.
template <class F>
double ns_per_value(const std::vector<double>& in, F f) {
  double best = 1e300;
  for (int rep = 0; rep < 3; ++rep) {
    double s = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (double v : in) s += f(v);
    const auto t1 = std::chrono::steady_clock::now();
    sink = s;
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / in.size());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
  std::mt19937_64 rng(20270102);
  std::uniform_real_distribution<double> ux(-8, 8), up(0, 1);
  std::vector<double> x(n), p(n);
  for (auto& v : x) v = ux(rng);
  for (auto& v : p) v = up(rng);
  std::printf("%zu values, best of three, ns per value; baseline: Boost.Math in double\n", n);
  std::printf(
      "| function | nu | tavolimbra | tavolimbra, array | baseline | baseline / tavolimbra | "
      "baseline / array |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  std::vector<double> out(n);
  for (double nu : {1.0, 2.0, 3.0, 5.0, 10.0, 30.0, 100.0, 1e4}) {
    const PlainT plain(nu);
    // The array form over the same inputs, in ns per value.
    auto array = [&](tavolimbra::StudentFunction f, const std::vector<double>& in) {
      double best = 1e300;
      for (int rep = 0; rep < 3; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        tavolimbra::student_t(f, in, nu, out);
        const auto t1 = std::chrono::steady_clock::now();
        sink = out[n / 2];
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / n);
      }
      return best;
    };
    using F = tavolimbra::StudentFunction;
    auto row = [&](const char* name, double ours, double ours_array, double base) {
      std::printf("| %s | %g | %.1f | %.1f | %.1f | %.2f | %.2f |\n", name, nu, ours, ours_array,
                  base, base / ours, base / ours_array);
    };
    row("cdf", ns_per_value(x, [&](double v) { return tavolimbra::student_t_cdf(v, nu); }),
        array(F::cdf, x), ns_per_value(x, [&](double v) { return boost::math::cdf(plain, v); }));
    row("sf", ns_per_value(x, [&](double v) { return tavolimbra::student_t_sf(v, nu); }),
        array(F::sf, x), ns_per_value(x, [&](double v) {
          return boost::math::cdf(boost::math::complement(plain, v));
        }));
    row("log_cdf", ns_per_value(x, [&](double v) { return tavolimbra::student_t_log_cdf(v, nu); }),
        array(F::log_cdf, x),
        ns_per_value(x, [&](double v) { return std::log(boost::math::cdf(plain, v)); }));
    row("quantile",
        ns_per_value(p, [&](double v) { return tavolimbra::student_t_quantile(v, nu); }),
        array(F::quantile, p),
        ns_per_value(p, [&](double v) { return boost::math::quantile(plain, v); }));
  }
}
