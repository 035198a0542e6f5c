// The compiled part of the Python module, tavolimbra._core: NumPy buffers in, the core's
// C++ interface underneath, NumPy arrays out. The Python layer broadcasts and flattens the
// arguments; here every argument is a 2-d array with one row per problem, or one row that all
// problems share. Every check of a value is the core's own, with the core's message.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"

namespace py = pybind11;
namespace tv = tavolimbra;

namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A bad argument of one problem: the core's message, in a batch prefixed with the problem's
// position in the flattened batch as the core's batch itself does ("problem 3: ...").
[[noreturn]] void raise_bad_problem(const std::string& message, std::size_t index,
                                    std::size_t count) {
  throw py::value_error(count > 1 ? "problem " + std::to_string(index) + ": " + message : message);
}

// Polled by the core between passes, on any of its threads. Only the thread that called in
// may run Python's signal handlers (and only the main thread ever has pending signals), so
// that thread takes the GIL and checks, at most every 20 ms; every other thread reads the
// flag it sets. A handler that raises (KeyboardInterrupt) leaves its exception set on the
// calling thread, and the caller rethrows it once the core has unwound.
class SignalWatch {
 public:
  bool poll() {
    if (std::this_thread::get_id() == caller_ && !raised_.load(std::memory_order_relaxed)) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= next_check_) {
        next_check_ = now + std::chrono::milliseconds(20);
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) raised_.store(true, std::memory_order_relaxed);
      }
    }
    return raised_.load(std::memory_order_relaxed);
  }
  bool raised() const { return raised_.load(std::memory_order_relaxed); }

 private:
  std::thread::id caller_ = std::this_thread::get_id();
  std::chrono::steady_clock::time_point next_check_{};
  std::atomic<bool> raised_{false};
};

// Row i of a (rows, k) array whose rows are 1 (shared) or the problem count.
std::span<const double> row(const Doubles& a, std::size_t i) {
  const auto k = static_cast<std::size_t>(a.shape(1));
  const std::size_t r = a.shape(0) == 1 ? 0 : i;
  return {a.data() + r * k, k};
}

// The Python layer hands over 2-d arrays of 1 or `count` rows; anything else is a fault of
// that layer, not of the caller's values.
void expect_rows(const Doubles& a, std::size_t count, const char* name) {
  if (a.ndim() != 2 || (a.shape(0) != 1 && static_cast<std::size_t>(a.shape(0)) != count))
    throw std::logic_error(std::string("tavolimbra._core: ") + name +
                           " must be 2-d with 1 or count rows");
}

tv::Options make_options(double abs_tol, double rel_tol, std::int64_t max_evaluations,
                         const std::string& method, std::uint64_t seed) {
  tv::Options o;
  o.abs_tol = abs_tol;
  o.rel_tol = rel_tol;
  o.max_evaluations = max_evaluations;
  o.method = tv::parse_method(method);
  o.seed = seed;
  return o;
}

// value, error, status, evaluations and method of each result as NumPy arrays (status and
// method as the enums' integer values; the Python layer maps them to the core's words).
py::tuple result_arrays(const std::vector<tv::Result>& results) {
  const auto m = static_cast<py::ssize_t>(results.size());
  py::array_t<double> value(m), error(m);
  py::array_t<std::int8_t> status(m), method(m);
  py::array_t<std::int64_t> evaluations(m);
  auto v = value.mutable_unchecked<1>();
  auto e = error.mutable_unchecked<1>();
  auto s = status.mutable_unchecked<1>();
  auto n = evaluations.mutable_unchecked<1>();
  auto k = method.mutable_unchecked<1>();
  for (py::ssize_t i = 0; i < m; ++i) {
    const tv::Result& r = results[static_cast<std::size_t>(i)];
    v(i) = r.value;
    e(i) = r.error;
    s(i) = static_cast<std::int8_t>(r.status);
    n(i) = r.evaluations;
    k(i) = static_cast<std::int8_t>(r.method);
  }
  return py::make_tuple(value, error, status, evaluations, method);
}

// The problems of a batch: lower, upper (rows, n) limits; cov (rows, n·n) or (rows, 0) for
// the identity; mean (rows, n) or (rows, 0) for zero; nu (rows, 1), inf for the normal. Runs
// without the GIL.
std::vector<tv::Problem> make_problems(std::size_t count, const Doubles& lower,
                                       const Doubles& upper, const Doubles& cov,
                                       const Doubles& mean, const Doubles& nu) {
  expect_rows(lower, count, "lower");
  expect_rows(upper, count, "upper");
  expect_rows(cov, count, "cov");
  expect_rows(mean, count, "mean");
  expect_rows(nu, count, "nu");
  std::vector<tv::Problem> problems;
  problems.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    try {
      const double df = row(nu, i)[0];
      problems.push_back(df == tv::inf ? tv::Problem::normal(row(lower, i), row(upper, i),
                                                             row(cov, i), row(mean, i))
                                       : tv::Problem::student_t(row(lower, i), row(upper, i),
                                                                row(cov, i), df, row(mean, i)));
    } catch (const tv::InvalidArgument& bad) {
      raise_bad_problem(bad.what(), i, count);
    }
  }
  return problems;
}

// The probabilities of `problems` into `results`: one problem on the calling thread with
// `threads` for itself, several on the core's batch pool of `threads` threads, one thread each.
void solve(const std::vector<tv::Problem>& problems, tv::Options& options, unsigned threads,
           SignalWatch& watch, std::vector<tv::Result>& results) {
  if (problems.size() == 1) {
    options.threads = threads;
    results[0] = tv::probability(problems[0], options);
  } else if (problems.size() > 1) {
    options.threads = 1;
    tv::probability_batch(problems, std::span<const tv::Options>(&options, 1), results, threads,
                          [&watch](std::size_t, std::size_t) { watch.poll(); });
  }
}

// `count` rectangle probabilities. lower, upper: (rows, n) limits; cov: (rows, n·n) or
// (rows, 0) for the identity; mean: (rows, n) or (rows, 0) for zero; nu: (rows, 1), inf for
// the normal. One problem runs on the calling thread with `threads` for itself; several run
// on the core's batch pool of `threads` threads, one thread each. The GIL is released
// throughout; Ctrl-C stops either within about a pass.
std::vector<tv::Result> compute_rectangles(std::size_t count, const Doubles& lower,
                                           const Doubles& upper, const Doubles& cov,
                                           const Doubles& mean, const Doubles& nu, double abs_tol,
                                           double rel_tol, std::int64_t max_evaluations,
                                           const std::string& method, std::uint64_t seed,
                                           unsigned threads, bool complement) {
  tv::Options options = make_options(abs_tol, rel_tol, max_evaluations, method, seed);
  std::vector<tv::Result> results(count);
  SignalWatch watch;
  {
    py::gil_scoped_release release;
    const std::vector<tv::Problem> problems = make_problems(count, lower, upper, cov, mean, nu);
    options.interrupt = [&watch] { return watch.poll(); };
    try {
      if (complement) {
        // 1 - P through the core's complement, one problem at a time with `threads` each.
        options.threads = threads;
        for (std::size_t i = 0; i < count && !watch.poll(); ++i) {
          try {
            results[i] = tv::complement(problems[i], options);
          } catch (const tv::InvalidArgument& bad) {
            raise_bad_problem(bad.what(), i, count);
          }
        }
      } else {
        solve(problems, options, threads, watch, results);
      }
    } catch (const tv::Interrupted&) {
      // The exception the signal handler raised is set on this thread; rethrown below.
    }
  }
  if (watch.raised()) throw py::error_already_set();
  return results;
}

py::tuple rectangles(std::size_t count, const Doubles& lower, const Doubles& upper,
                     const Doubles& cov, const Doubles& mean, const Doubles& nu, double abs_tol,
                     double rel_tol, std::int64_t max_evaluations, const std::string& method,
                     std::uint64_t seed, unsigned threads, bool complement) {
  return result_arrays(compute_rectangles(count, lower, upper, cov, mean, nu, abs_tol, rel_tol,
                                          max_evaluations, method, seed, threads, complement));
}

// One rectangle (arguments as rectangles() with one row each): value, error, status,
// evaluations and method as Python scalars, without the arrays of a batch (the fast path of
// a single small call).
py::tuple rectangle(const Doubles& lower, const Doubles& upper, const Doubles& cov,
                    const Doubles& mean, const Doubles& nu, double abs_tol, double rel_tol,
                    std::int64_t max_evaluations, const std::string& method, std::uint64_t seed,
                    unsigned threads, bool complement) {
  const tv::Result r = compute_rectangles(1, lower, upper, cov, mean, nu, abs_tol, rel_tol,
                                          max_evaluations, method, seed, threads, complement)[0];
  return py::make_tuple(r.value, r.error, static_cast<int>(r.status), r.evaluations,
                        static_cast<int>(r.method));
}

// Factor models: loadings (rows, n·k) row-major, uniquenesses (rows, n), the other arrays as
// for make_problems. The problems hold no n x n matrix.
std::vector<tv::Problem> make_factor_problems(std::size_t count, const Doubles& lower,
                                              const Doubles& upper, const Doubles& loadings,
                                              const Doubles& uniquenesses, const Doubles& mean,
                                              const Doubles& nu) {
  expect_rows(lower, count, "lower");
  expect_rows(upper, count, "upper");
  expect_rows(loadings, count, "loadings");
  expect_rows(uniquenesses, count, "uniquenesses");
  expect_rows(mean, count, "mean");
  expect_rows(nu, count, "nu");
  std::vector<tv::Problem> problems;
  problems.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    try {
      problems.push_back(tv::Problem::student_t_factor(row(lower, i), row(upper, i),
                                                       row(loadings, i), row(uniquenesses, i),
                                                       row(nu, i)[0], row(mean, i)));
    } catch (const tv::InvalidArgument& bad) {
      raise_bad_problem(bad.what(), i, count);
    }
  }
  return problems;
}

// rectangles() for factor models.
py::tuple factor_rectangles(std::size_t count, const Doubles& lower, const Doubles& upper,
                            const Doubles& loadings, const Doubles& uniquenesses,
                            const Doubles& mean, const Doubles& nu, double abs_tol, double rel_tol,
                            std::int64_t max_evaluations, const std::string& method,
                            std::uint64_t seed, unsigned threads) {
  tv::Options options = make_options(abs_tol, rel_tol, max_evaluations, method, seed);
  std::vector<tv::Result> results(count);
  SignalWatch watch;
  {
    py::gil_scoped_release release;
    const std::vector<tv::Problem> problems =
        make_factor_problems(count, lower, upper, loadings, uniquenesses, mean, nu);
    options.interrupt = [&watch] { return watch.poll(); };
    try {
      solve(problems, options, threads, watch, results);
    } catch (const tv::Interrupted&) {
      // The exception the signal handler raised is set on this thread; rethrown below.
    }
  }
  if (watch.raised()) throw py::error_already_set();
  return result_arrays(results);
}

// Runs `each(problem, options, i)` for every problem on the calling thread, without the GIL,
// with `threads` for each problem and Ctrl-C checked between passes: the log-probability and
// gradient entry points of the core take one problem at a time.
template <typename Each>
void for_each_problem(const std::vector<tv::Problem>& problems, tv::Options options,
                      unsigned threads, SignalWatch& watch, Each&& each) {
  options.threads = threads;
  options.interrupt = [&watch] { return watch.poll(); };
  try {
    for (std::size_t i = 0; i < problems.size(); ++i) {
      if (watch.poll()) break;
      each(problems[i], options, i);
    }
  } catch (const tv::Interrupted&) {
    // The exception the signal handler raised is set on this thread; the caller rethrows it.
  }
}

// log P for `count` rectangles (arguments as rectangles()): log_value, log_error, value,
// underflow, status, evaluations, method.
py::tuple log_rectangles(std::size_t count, const Doubles& lower, const Doubles& upper,
                         const Doubles& cov, const Doubles& mean, const Doubles& nu, double abs_tol,
                         double rel_tol, std::int64_t max_evaluations, const std::string& method,
                         std::uint64_t seed, unsigned threads) {
  const auto m = static_cast<py::ssize_t>(count);
  py::array_t<double> log_value(m), log_error(m), value(m);
  py::array_t<bool> underflow(m);
  py::array_t<std::int8_t> status(m), used(m);
  py::array_t<std::int64_t> evaluations(m);
  double* lv = log_value.mutable_data();
  double* le = log_error.mutable_data();
  double* v = value.mutable_data();
  bool* u = underflow.mutable_data();
  std::int8_t* s = status.mutable_data();
  std::int8_t* k = used.mutable_data();
  std::int64_t* e = evaluations.mutable_data();
  const tv::Options options = make_options(abs_tol, rel_tol, max_evaluations, method, seed);
  SignalWatch watch;
  {
    py::gil_scoped_release release;
    const std::vector<tv::Problem> problems = make_problems(count, lower, upper, cov, mean, nu);
    for_each_problem(problems, options, threads, watch,
                     [&](const tv::Problem& p, const tv::Options& o, std::size_t i) {
                       tv::LogResult r;
                       try {
                         r = tv::log_probability(p, o);
                       } catch (const tv::InvalidArgument& bad) {
                         raise_bad_problem(bad.what(), i, count);
                       }
                       lv[i] = r.log_value;
                       le[i] = r.log_error;
                       v[i] = r.value;
                       u[i] = r.underflow;
                       s[i] = static_cast<std::int8_t>(r.status);
                       k[i] = static_cast<std::int8_t>(r.method);
                       e[i] = r.evaluations;
                     });
  }
  if (watch.raised()) throw py::error_already_set();
  return py::make_tuple(log_value, log_error, value, underflow, status, evaluations, used);
}

// d log P with respect to the limits and the mean for `count` rectangles (arguments as
// rectangles()), also where P underflows: log_value, log_error, value, underflow, status,
// evaluations, method, then d log P / d lower, upper, mean (count, n), their errors in the
// same order, and undefined (count).
py::tuple log_gradient_rectangles(std::size_t count, const Doubles& lower, const Doubles& upper,
                                  const Doubles& cov, const Doubles& mean, const Doubles& nu,
                                  double abs_tol, double rel_tol, std::int64_t max_evaluations,
                                  const std::string& method, std::uint64_t seed, unsigned threads) {
  const auto m = static_cast<py::ssize_t>(count);
  const auto n = static_cast<py::ssize_t>(upper.shape(1));
  py::array_t<double> log_value(m), log_error(m), value(m);
  py::array_t<bool> underflow(m), undefined(m);
  py::array_t<std::int8_t> status(m), used(m);
  py::array_t<std::int64_t> evaluations(m);
  std::vector<py::array_t<double>> parts;
  for (int k = 0; k < 6; ++k) parts.emplace_back(std::vector<py::ssize_t>{m, n});
  std::vector<double*> out;
  for (auto& a : parts) out.push_back(a.mutable_data());
  double* lv = log_value.mutable_data();
  double* le = log_error.mutable_data();
  double* v = value.mutable_data();
  bool* u = underflow.mutable_data();
  bool* nd = undefined.mutable_data();
  std::int8_t* s = status.mutable_data();
  std::int8_t* k = used.mutable_data();
  std::int64_t* e = evaluations.mutable_data();
  const tv::Options options = make_options(abs_tol, rel_tol, max_evaluations, method, seed);
  SignalWatch watch;
  {
    py::gil_scoped_release release;
    const std::vector<tv::Problem> problems = make_problems(count, lower, upper, cov, mean, nu);
    for_each_problem(
        problems, options, threads, watch,
        [&](const tv::Problem& p, const tv::Options& o, std::size_t i) {
          tv::LogGradient g;
          try {
            g = tv::log_gradient(p, o);
          } catch (const tv::InvalidArgument& bad) {
            raise_bad_problem(bad.what(), i, count);
          }
          const tv::LogResult& r = g.log_probability;
          lv[i] = r.log_value;
          le[i] = r.log_error;
          v[i] = r.value;
          u[i] = r.underflow;
          s[i] = static_cast<std::int8_t>(r.status);
          k[i] = static_cast<std::int8_t>(r.method);
          e[i] = r.evaluations;
          nd[i] = g.undefined;
          const std::vector<double>* sources[] = {&g.lower,       &g.upper,       &g.mean,
                                                  &g.lower_error, &g.upper_error, &g.mean_error};
          for (std::size_t a = 0; a < 6; ++a) {
            if (sources[a]->size() != p.dimension())
              throw std::logic_error("tavolimbra::log_gradient gave a part of the wrong size");
            std::copy_n(sources[a]->data(), p.dimension(), out[a] + i * p.dimension());
          }
        });
  }
  if (watch.raised()) throw py::error_already_set();
  py::list all;
  for (py::handle h : {log_value, log_error, value}) all.append(h);
  all.append(underflow);
  all.append(status);
  all.append(evaluations);
  all.append(used);
  for (auto& a : parts) all.append(a);
  all.append(undefined);
  return py::tuple(all);
}

// The probabilities of `count` rectangles with their derivatives (arguments as
// rectangles()): the five result arrays of rectangles(), then the derivatives with respect
// to lower, upper, mean (count, n) and cov (count, n, n), their errors in the same order,
// and undefined (count).
py::tuple gradient_rectangles(std::size_t count, const Doubles& lower, const Doubles& upper,
                              const Doubles& cov, const Doubles& mean, const Doubles& nu,
                              double abs_tol, double rel_tol, std::int64_t max_evaluations,
                              const std::string& method, std::uint64_t seed, unsigned threads,
                              bool limits_and_mean) {
  const auto m = static_cast<py::ssize_t>(count);
  const auto n = static_cast<py::ssize_t>(upper.shape(1));
  const tv::GradientParts wanted =
      limits_and_mean ? tv::GradientParts::limits_and_mean : tv::GradientParts::all;
  std::vector<tv::Result> results(count);
  std::vector<py::array_t<double>> parts;
  for (int pass = 0; pass < 2; ++pass) {
    for (int which = 0; which < 3; ++which) parts.emplace_back(std::vector<py::ssize_t>{m, n});
    parts.emplace_back(limits_and_mean ? std::vector<py::ssize_t>{0}
                                       : std::vector<py::ssize_t>{m, n, n});
  }
  std::vector<double*> out;
  for (auto& a : parts) out.push_back(a.mutable_data());
  py::array_t<bool> undefined(m);
  bool* undefined_out = undefined.mutable_data();
  const tv::Options options = make_options(abs_tol, rel_tol, max_evaluations, method, seed);
  SignalWatch watch;
  {
    py::gil_scoped_release release;
    const std::vector<tv::Problem> problems = make_problems(count, lower, upper, cov, mean, nu);
    for_each_problem(
        problems, options, threads, watch,
        [&](const tv::Problem& p, const tv::Options& o, std::size_t i) {
          tv::Gradient g;
          try {
            g = tv::gradient(p, o, wanted);
          } catch (const tv::InvalidArgument& bad) {
            raise_bad_problem(bad.what(), i, count);
          }
          results[i] = g.probability;
          undefined_out[i] = g.undefined;
          const std::vector<double>* sources[] = {&g.lower,      &g.upper,       &g.mean,
                                                  &g.cov,        &g.lower_error, &g.upper_error,
                                                  &g.mean_error, &g.cov_error};
          for (std::size_t a = 0; a < 8; ++a) {
            if (a % 4 == 3 && limits_and_mean) continue;  // the matrix part was not asked for
            const std::size_t size = a % 4 == 3 ? p.dimension() * p.dimension() : p.dimension();
            if (sources[a]->size() != size)
              throw std::logic_error("tavolimbra::gradient gave a part of the wrong size");
            std::copy_n(sources[a]->data(), size, out[a] + i * size);
          }
        });
  }
  if (watch.raised()) throw py::error_already_set();
  py::list all;
  for (auto v : result_arrays(results)) all.append(v);
  for (auto& a : parts) all.append(a);
  all.append(undefined);
  return py::tuple(all);
}

// log densities at `count` points: x (rows, n); cov (rows, n·n) or (rows, 0) for the
// identity; mean (rows, n) or (rows, 0); nu (rows, 1), inf for the normal. A density is
// built once for each distinct row of cov, mean and nu (once for all points when they are
// shared). Runs without the GIL.
py::array_t<double> log_densities(std::size_t count, const Doubles& x, const Doubles& cov,
                                  const Doubles& mean, const Doubles& nu) {
  expect_rows(x, count, "x");
  expect_rows(cov, count, "cov");
  expect_rows(mean, count, "mean");
  expect_rows(nu, count, "nu");
  py::array_t<double> out(static_cast<py::ssize_t>(count));
  double* o = out.mutable_data();
  const auto n = static_cast<std::size_t>(x.shape(1));
  const bool shared = cov.shape(0) == 1 && mean.shape(0) == 1 && nu.shape(0) == 1;
  {
    py::gil_scoped_release release;
    std::vector<double> scratch(n);
    auto build = [&](std::size_t i) {
      try {
        return tv::Density::student_t(n, row(cov, i), row(nu, i)[0], row(mean, i));
      } catch (const tv::InvalidArgument& bad) {
        raise_bad_problem(bad.what(), i, shared ? 1 : count);
      }
    };
    if (shared) {
      const tv::Density d = build(0);
      d.log_pdf(std::span<const double>(x.data(), x.shape(0) * n),
                std::span<double>(o, x.shape(0) == 1 ? 1 : count), scratch);
      if (x.shape(0) == 1) std::fill(o + 1, o + count, o[0]);
    } else {
      for (std::size_t i = 0; i < count; ++i)
        build(i).log_pdf(row(x, i), std::span<double>(o + i, 1), scratch);
    }
  }
  return out;
}

// `count` bivariate rectangles: lower, upper (rows, 2); rho, nu (rows, 1), nu = inf for the
// normal.
py::tuple bivariate(std::size_t count, const Doubles& lower, const Doubles& upper,
                    const Doubles& rho, const Doubles& nu) {
  expect_rows(lower, count, "lower");
  expect_rows(upper, count, "upper");
  expect_rows(rho, count, "rho");
  expect_rows(nu, count, "nu");
  if (lower.shape(1) != 2 || upper.shape(1) != 2)
    throw std::logic_error("tavolimbra._core: bivariate limits must have 2 columns");
  std::vector<tv::Result> results(count);
  // Without the GIL above a few hundred rectangles (Python threads then run in parallel),
  // checking for Ctrl-C every 4096.
  bool interrupted = false;
  auto run = [&](bool may_poll) {
    for (std::size_t i = 0; i < count; ++i) {
      if (may_poll && i % 4096 == 4095) {
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) {
          interrupted = true;
          return;
        }
      }
      const std::span<const double, 2> a(row(lower, i).data(), 2), b(row(upper, i).data(), 2);
      const double r = row(rho, i)[0], df = row(nu, i)[0];
      try {
        results[i] = df == tv::inf ? tv::bivariate_normal(a, b, r) : tv::bivariate_t(a, b, r, df);
      } catch (const tv::InvalidArgument& bad) {
        raise_bad_problem(bad.what(), i, count);
      }
    }
  };
  if (count < 256) {
    run(false);
  } else {
    py::gil_scoped_release release;
    run(true);
  }
  if (interrupted) throw py::error_already_set();
  return result_arrays(results);
}

// Each row of a (rows, n·n) array is a correlation matrix (the core's check of a matrix given
// as a correlation: a unit diagonal; the rest is checked as a covariance with the problem).
void check_correlations(const Doubles& corr, std::size_t n) {
  if (corr.ndim() != 2) throw std::logic_error("tavolimbra._core: corr must be 2-d");
  for (py::ssize_t i = 0; i < corr.shape(0); ++i) tv::check_correlation(row(corr, i), n);
}

// ---- Elementwise functions ----------------------------------------------------------------

// An argument of an elementwise function as a float64 array: real numbers (booleans,
// integers, floats) are converted; complex numbers, strings, None and other objects raise
// TypeError naming the argument as the caller wrote it.
py::array_t<double> real_array(const char* function, const char* name, py::handle value) {
  if (value.is_none())
    throw py::type_error(std::string(function) + ": " + name + " must be real numbers, not None");
  py::array a = py::array::ensure(value);
  if (!a) {
    PyErr_Clear();
    throw py::type_error(std::string(function) + ": " + name + " must be real numbers, not " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  }
  const char kind = a.dtype().kind();
  if (kind == 'c')
    throw py::type_error(std::string(function) + ": " + name +
                         " must be real numbers, not complex (take .real if that is meant)");
  if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b')
    throw py::type_error(std::string(function) + ": " + name + " must be real numbers, not " +
                         (kind == 'U' || kind == 'S'
                              ? std::string("strings")
                              : "values of type " + std::string(py::str(a.dtype()))));
  return py::array_t<double>::ensure(a);
}

// Elementwise f over K arrays broadcast together (NumPy's rules): a float when every
// argument is a scalar, else an array of the broadcast shape. The loop runs without the GIL
// above a few thousand elements, so that Python threads run in parallel, and checks for
// Ctrl-C every 2^16 elements.
template <std::size_t K, typename F>
py::object elementwise(const char* function, const std::array<const char*, K>& names,
                       const std::array<py::handle, K>& values, F f) {
  std::array<py::array_t<double>, K> in;
  py::ssize_t ndim = 0;
  for (std::size_t k = 0; k < K; ++k) {
    in[k] = real_array(function, names[k], values[k]);
    ndim = std::max(ndim, in[k].ndim());
  }
  if (ndim == 0) {
    std::array<double, K> x;
    for (std::size_t k = 0; k < K; ++k) x[k] = *in[k].data();
    return py::float_(std::apply(f, x));
  }
  // The broadcast shape, and each argument's strides in elements (0 along broadcast axes).
  std::vector<py::ssize_t> shape(static_cast<std::size_t>(ndim), 1);
  for (std::size_t k = 0; k < K; ++k)
    for (py::ssize_t d = 0; d < in[k].ndim(); ++d) {
      const auto axis = static_cast<std::size_t>(ndim - in[k].ndim() + d);
      const py::ssize_t extent = in[k].shape(d);
      if (extent == shape[axis] || extent == 1) continue;
      if (shape[axis] != 1) {
        std::string message = std::string(function) + ": the shapes of ";
        bool first = true;
        for (std::size_t j = 0; j < K; ++j) {
          if (in[j].ndim() == 0) continue;
          std::string dims;
          for (py::ssize_t e = 0; e < in[j].ndim(); ++e)
            dims += (e ? ", " : "") + std::to_string(in[j].shape(e));
          if (in[j].ndim() == 1) dims += ",";
          message += std::string(first ? "" : " and ") + names[j] + " (" + dims + ")";
          first = false;
        }
        throw py::value_error(message + " cannot be broadcast together");
      }
      shape[axis] = extent;
    }
  std::array<std::vector<py::ssize_t>, K> strides;
  for (std::size_t k = 0; k < K; ++k) {
    strides[k].assign(static_cast<std::size_t>(ndim), 0);
    for (py::ssize_t d = 0; d < in[k].ndim(); ++d) {
      const auto axis = static_cast<std::size_t>(ndim - in[k].ndim() + d);
      if (in[k].shape(d) != 1) strides[k][axis] = in[k].strides(d) / py::ssize_t(sizeof(double));
    }
  }
  py::array_t<double> out(shape);
  double* o = out.mutable_data();
  std::size_t total = 1;
  for (auto e : shape) total *= static_cast<std::size_t>(e);
  std::array<const double*, K> base;
  for (std::size_t k = 0; k < K; ++k) base[k] = in[k].data();

  const std::size_t last = static_cast<std::size_t>(ndim) - 1;
  const py::ssize_t inner = shape[last];
  std::vector<py::ssize_t> index(static_cast<std::size_t>(ndim), 0);
  bool interrupted = false;
  // Row by row along the last axis, each row in chunks of 2^16 elements, between which the
  // loop checks for Ctrl-C when it runs without the GIL.
  constexpr py::ssize_t chunk = py::ssize_t{1} << 16;
  auto run = [&](bool may_poll) {
    std::array<double, K> x;
    std::size_t done = 0;
    while (done < total && inner > 0) {
      std::array<const double*, K> p;
      for (std::size_t k = 0; k < K; ++k) {
        p[k] = base[k];
        for (std::size_t d = 0; d < last; ++d) p[k] += index[d] * strides[k][d];
      }
      for (py::ssize_t start = 0; start < inner; start += chunk) {
        const py::ssize_t stop = std::min(inner, start + chunk);
        for (py::ssize_t j = start; j < stop; ++j) {
          for (std::size_t k = 0; k < K; ++k) x[k] = p[k][j * strides[k][last]];
          o[done + static_cast<std::size_t>(j)] = std::apply(f, x);
        }
        if (may_poll) {
          py::gil_scoped_acquire gil;
          if (PyErr_CheckSignals() != 0) {
            interrupted = true;
            return;
          }
        }
      }
      done += static_cast<std::size_t>(inner);
      for (std::size_t d = last; d-- > 0;) {
        if (++index[d] < shape[d]) break;
        index[d] = 0;
      }
    }
  };
  if (total < 4096) {
    run(false);
  } else {
    py::gil_scoped_release release;
    run(true);
  }
  if (interrupted) throw py::error_already_set();
  return out;
}

// The location-scale family of a standard distribution, as SciPy spells it: z = (x - loc) /
// scale; a scale that is not > 0 (or NaN) gives NaN. The defaults loc = 0, scale = 1 change
// no bit of the standard functions' values.
bool bad_scale(double scale) { return !(scale > 0); }
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

template <double (*F)(double)>
double located(double x, double loc, double scale) {
  return bad_scale(scale) ? not_a_number : F((x - loc) / scale);
}
template <double (*F)(double, double)>
double located_t(double x, double nu, double loc, double scale) {
  return bad_scale(scale) ? not_a_number : F((x - loc) / scale, nu);
}
template <double (*F)(double)>
double scaled_density(double x, double loc, double scale) {
  return bad_scale(scale) ? not_a_number : F((x - loc) / scale) / scale;
}
template <double (*F)(double, double)>
double scaled_density_t(double x, double nu, double loc, double scale) {
  return bad_scale(scale) ? not_a_number : F((x - loc) / scale, nu) / scale;
}
template <double (*F)(double)>
double scaled_log_density(double x, double loc, double scale) {
  return bad_scale(scale) ? not_a_number : F((x - loc) / scale) - std::log(scale);
}
template <double (*F)(double, double)>
double scaled_log_density_t(double x, double nu, double loc, double scale) {
  return bad_scale(scale) ? not_a_number : F((x - loc) / scale, nu) - std::log(scale);
}
template <double (*F)(double)>
double quantile(double p, double loc, double scale) {
  return bad_scale(scale) ? not_a_number : loc + scale * F(p);
}
template <double (*F)(double, double)>
double quantile_t(double p, double nu, double loc, double scale) {
  return bad_scale(scale) ? not_a_number : loc + scale * F(p, nu);
}

template <double (*G)(double, double, double)>
void def_normal(py::module_& m, const char* name, const char* first) {
  m.def(
      name,
      [name, first](py::handle x, py::handle loc, py::handle scale) {
        return elementwise<3>(name, {first, "loc", "scale"}, {x, loc, scale}, G);
      },
      py::arg(first), py::arg("loc") = 0.0, py::arg("scale") = 1.0);
}

template <double (*G)(double, double, double, double)>
void def_t(py::module_& m, const char* name, const char* first) {
  m.def(
      name,
      [name, first](py::handle x, py::handle df, py::handle loc, py::handle scale) {
        return elementwise<4>(name, {first, "df", "loc", "scale"}, {x, df, loc, scale}, G);
      },
      py::arg(first), py::arg("df"), py::arg("loc") = 0.0, py::arg("scale") = 1.0);
}

py::dict default_options() {
  const tv::Options o;
  py::dict d;
  d["abs_tol"] = o.abs_tol;
  d["rel_tol"] = o.rel_tol;
  d["max_evaluations"] = o.max_evaluations;
  d["method"] = std::string(tv::to_string(o.method));
  d["threads"] = o.threads;
  d["seed"] = o.seed;
  return d;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "Tavolimbra's C++ core for the tavolimbra package (use the package's functions).";

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const tv::InvalidArgument& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const tv::Interrupted& e) {
      PyErr_SetString(PyExc_KeyboardInterrupt, e.what());
    }
  });

  m.attr("method_names") =
      py::make_tuple(tv::to_string(tv::Method::automatic), tv::to_string(tv::Method::adaptive),
                     tv::to_string(tv::Method::lattice), tv::to_string(tv::Method::direct));
  m.attr("status_names") = py::make_tuple(tv::to_string(tv::Status::converged),
                                          tv::to_string(tv::Status::budget_exhausted));
  m.def("default_options", &default_options, "The core's default Options as a dict.");
  m.attr("max_threads") = tv::max_threads;

  m.def("check_correlations", &check_correlations, py::arg("corr"), py::arg("n"));
  m.def("rectangles", &rectangles, py::arg("count"), py::arg("lower"), py::arg("upper"),
        py::arg("cov"), py::arg("mean"), py::arg("nu"), py::arg("abs_tol"), py::arg("rel_tol"),
        py::arg("max_evaluations"), py::arg("method"), py::arg("seed"), py::arg("threads"),
        py::arg("complement") = false);
  m.def("rectangle", &rectangle, py::arg("lower"), py::arg("upper"), py::arg("cov"),
        py::arg("mean"), py::arg("nu"), py::arg("abs_tol"), py::arg("rel_tol"),
        py::arg("max_evaluations"), py::arg("method"), py::arg("seed"), py::arg("threads"),
        py::arg("complement"));
  m.def("factor_rectangles", &factor_rectangles, py::arg("count"), py::arg("lower"),
        py::arg("upper"), py::arg("loadings"), py::arg("uniquenesses"), py::arg("mean"),
        py::arg("nu"), py::arg("abs_tol"), py::arg("rel_tol"), py::arg("max_evaluations"),
        py::arg("method"), py::arg("seed"), py::arg("threads"));
  m.def("log_rectangles", &log_rectangles, py::arg("count"), py::arg("lower"), py::arg("upper"),
        py::arg("cov"), py::arg("mean"), py::arg("nu"), py::arg("abs_tol"), py::arg("rel_tol"),
        py::arg("max_evaluations"), py::arg("method"), py::arg("seed"), py::arg("threads"));
  m.def("gradient_rectangles", &gradient_rectangles, py::arg("count"), py::arg("lower"),
        py::arg("upper"), py::arg("cov"), py::arg("mean"), py::arg("nu"), py::arg("abs_tol"),
        py::arg("rel_tol"), py::arg("max_evaluations"), py::arg("method"), py::arg("seed"),
        py::arg("threads"), py::arg("limits_and_mean") = false);
  m.def("log_densities", &log_densities, py::arg("count"), py::arg("x"), py::arg("cov"),
        py::arg("mean"), py::arg("nu"));
  m.def("log_gradient_rectangles", &log_gradient_rectangles, py::arg("count"), py::arg("lower"),
        py::arg("upper"), py::arg("cov"), py::arg("mean"), py::arg("nu"), py::arg("abs_tol"),
        py::arg("rel_tol"), py::arg("max_evaluations"), py::arg("method"), py::arg("seed"),
        py::arg("threads"));
  m.def("bivariate", &bivariate, py::arg("count"), py::arg("lower"), py::arg("upper"),
        py::arg("rho"), py::arg("nu"));

  // Elementwise over broadcast NumPy arrays, looping in C++; scalars in give a float out.
  def_normal<scaled_density<tv::normal_pdf>>(m, "norm_pdf", "x");
  def_normal<scaled_log_density<tv::normal_log_pdf>>(m, "norm_logpdf", "x");
  def_normal<located<tv::normal_cdf>>(m, "norm_cdf", "x");
  def_normal<located<tv::normal_log_cdf>>(m, "norm_logcdf", "x");
  def_normal<located<tv::normal_sf>>(m, "norm_sf", "x");
  def_normal<located<tv::normal_log_sf>>(m, "norm_logsf", "x");
  def_normal<quantile<tv::normal_quantile>>(m, "norm_ppf", "p");
  def_normal<quantile<tv::normal_isf>>(m, "norm_isf", "p");
  def_t<scaled_density_t<tv::student_t_pdf>>(m, "t_pdf", "x");
  def_t<scaled_log_density_t<tv::student_t_log_pdf>>(m, "t_logpdf", "x");
  def_t<located_t<tv::student_t_cdf>>(m, "t_cdf", "x");
  def_t<located_t<tv::student_t_log_cdf>>(m, "t_logcdf", "x");
  def_t<located_t<tv::student_t_sf>>(m, "t_sf", "x");
  def_t<located_t<tv::student_t_log_sf>>(m, "t_logsf", "x");
  def_t<quantile_t<tv::student_t_quantile>>(m, "t_ppf", "p");
  def_t<quantile_t<tv::student_t_isf>>(m, "t_isf", "p");
}
