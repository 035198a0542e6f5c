// The C interface: each function converts its arguments to the C++ interface's types, calls
// it, and turns every exception into a return code, with the message kept per thread for
// tvl_last_error(). No exception crosses into C.
#include <algorithm>
#include <cmath>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "core/internal.hpp"
#include "tavolimbra/probability.h"

namespace {

using namespace tavolimbra;

thread_local std::string last_error;

int failed(int code, const char* message) {
  try {
    last_error = message;
  } catch (...) {
    // No room even for the message: the code alone says what happened.
  }
  return code;
}

// Runs body(), mapping exceptions to codes.
template <class Body>
int guarded(Body&& body) noexcept {
  try {
    body();
    return TVL_OK;
  } catch (const InvalidArgument& e) {
    return failed(TVL_INVALID_ARGUMENT, e.what());
  } catch (const Interrupted& e) {
    return failed(TVL_INTERRUPTED, e.what());
  } catch (const std::bad_alloc&) {
    return failed(TVL_OUT_OF_MEMORY, "out of memory");
  } catch (const std::exception& e) {
    return failed(TVL_INTERNAL_ERROR, e.what());
  } catch (...) {
    return failed(TVL_INTERNAL_ERROR, "unknown error");
  }
}

void require(const void* pointer, const char* name) {
  if (!pointer) throw InvalidArgument(std::string(name) + " is NULL");
}

Method method_of(int code) {
  switch (code) {
    case TVL_METHOD_AUTOMATIC:
      return Method::automatic;
    case TVL_METHOD_ADAPTIVE:
      return Method::adaptive;
    case TVL_METHOD_LATTICE:
      return Method::lattice;
    case TVL_METHOD_DIRECT:
      return Method::direct;
  }
  throw InvalidArgument("method " + std::to_string(code) + " is not a method");
}

int code_of(Method method) {
  switch (method) {
    case Method::automatic:
      return TVL_METHOD_AUTOMATIC;
    case Method::adaptive:
      return TVL_METHOD_ADAPTIVE;
    case Method::lattice:
      return TVL_METHOD_LATTICE;
    case Method::direct:
      return TVL_METHOD_DIRECT;
  }
  return TVL_METHOD_DIRECT;
}

Options options_of(const tvl_options* o) {
  Options options;
  if (!o) return options;
  options.abs_tol = o->abs_tol;
  options.rel_tol = o->rel_tol;
  options.max_evaluations = o->max_evaluations;
  options.method = method_of(o->method);
  options.threads = o->threads;
  options.seed = o->seed;
  if (o->interrupt) {
    auto* callback = o->interrupt;
    void* data = o->interrupt_data;
    options.interrupt = [callback, data] { return callback(data) != 0; };
  }
  return options;
}

tvl_result result_of(const Result& r) {
  tvl_result out;
  out.value = r.value;
  out.error = r.error;
  out.status = r.status == Status::converged ? TVL_CONVERGED : TVL_BUDGET_EXHAUSTED;
  out.evaluations = r.evaluations;
  out.method = code_of(r.method);
  return out;
}

std::span<const double> span_of(const double* p, std::size_t size) {
  return p ? std::span<const double>(p, size) : std::span<const double>();
}

Problem problem_of(std::size_t n, double nu, const double* lower, const double* upper,
                   const double* cov, const double* mean) {
  require(lower, "lower");
  require(upper, "upper");
  return Problem::student_t(span_of(lower, n), span_of(upper, n), span_of(cov, n * n), nu,
                            span_of(mean, n));
}

int batch(std::size_t count, std::size_t n, double nu, const double* lower, const double* upper,
          const double* cov, std::size_t cov_stride, const double* mean, std::size_t mean_stride,
          const tvl_options* options, unsigned threads, tvl_result* results) {
  return guarded([&] {
    if (count == 0) return;
    require(lower, "lower");
    require(upper, "upper");
    require(results, "results");
    if (cov && cov_stride != 0 && cov_stride != n * n)
      throw InvalidArgument("cov_stride must be 0 (one shared matrix) or " + std::to_string(n * n) +
                            " (got " + std::to_string(cov_stride) + ")");
    if (mean && mean_stride != 0 && mean_stride != n)
      throw InvalidArgument("mean_stride must be 0 (one shared mean) or " + std::to_string(n) +
                            " (got " + std::to_string(mean_stride) + ")");
    std::vector<Problem> problems;
    problems.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      try {
        problems.push_back(Problem::student_t(span_of(lower + i * n, n), span_of(upper + i * n, n),
                                              span_of(cov ? cov + i * cov_stride : nullptr, n * n),
                                              nu,
                                              span_of(mean ? mean + i * mean_stride : nullptr, n)));
      } catch (const InvalidArgument& e) {
        throw InvalidArgument("problem " + std::to_string(i) + ": " + e.what());
      }
    }
    const Options o = options_of(options);
    std::vector<Result> out(count);
    probability_batch(problems, std::span<const Options>(&o, 1), out, threads);
    for (std::size_t i = 0; i < count; ++i) results[i] = result_of(out[i]);
  });
}

}  // namespace

extern "C" {

tvl_options tvl_default_options(void) {
  const Options d;
  tvl_options o;
  o.abs_tol = d.abs_tol;
  o.rel_tol = d.rel_tol;
  o.max_evaluations = d.max_evaluations;
  o.method = TVL_METHOD_AUTOMATIC;
  o.threads = d.threads;
  o.seed = d.seed;
  o.interrupt = nullptr;
  o.interrupt_data = nullptr;
  return o;
}

const char* tvl_last_error(void) { return last_error.c_str(); }

int tvl_mvn(size_t n, const double* lower, const double* upper, const double* cov,
            const double* mean, const tvl_options* options, tvl_result* result) {
  return tvl_mvt(n, INFINITY, lower, upper, cov, mean, options, result);
}

int tvl_mvt(size_t n, double nu, const double* lower, const double* upper, const double* cov,
            const double* mean, const tvl_options* options, tvl_result* result) {
  return guarded([&] {
    require(result, "result");
    const Problem p = problem_of(n, nu, lower, upper, cov, mean);
    *result = result_of(probability(p, options_of(options)));
  });
}

int tvl_mvn_batch(size_t count, size_t n, const double* lower, const double* upper,
                  const double* cov, size_t cov_stride, const double* mean, size_t mean_stride,
                  const tvl_options* options, unsigned threads, tvl_result* results) {
  return batch(count, n, INFINITY, lower, upper, cov, cov_stride, mean, mean_stride, options,
               threads, results);
}

int tvl_mvt_batch(size_t count, size_t n, double nu, const double* lower, const double* upper,
                  const double* cov, size_t cov_stride, const double* mean, size_t mean_stride,
                  const tvl_options* options, unsigned threads, tvl_result* results) {
  return batch(count, n, nu, lower, upper, cov, cov_stride, mean, mean_stride, options, threads,
               results);
}

double tvl_normal_cdf(double x) { return normal_cdf(x); }
double tvl_normal_sf(double x) { return normal_sf(x); }
double tvl_normal_log_cdf(double x) { return normal_log_cdf(x); }
double tvl_normal_quantile(double p) { return normal_quantile(p); }
double tvl_t_cdf(double x, double nu) { return student_t_cdf(x, nu); }
double tvl_t_sf(double x, double nu) { return student_t_sf(x, nu); }
double tvl_t_log_cdf(double x, double nu) { return student_t_log_cdf(x, nu); }
double tvl_t_quantile(double p, double nu) { return student_t_quantile(p, nu); }

int tvl_bvn(const double lower[2], const double upper[2], double rho, tvl_result* result) {
  return guarded([&] {
    require(lower, "lower");
    require(upper, "upper");
    require(result, "result");
    *result = result_of(bivariate_normal(std::span<const double, 2>(lower, 2),
                                         std::span<const double, 2>(upper, 2), rho));
  });
}

int tvl_bvt(const double lower[2], const double upper[2], double rho, double nu,
            tvl_result* result) {
  return guarded([&] {
    require(lower, "lower");
    require(upper, "upper");
    require(result, "result");
    *result = result_of(bivariate_t(std::span<const double, 2>(lower, 2),
                                    std::span<const double, 2>(upper, 2), rho, nu));
  });
}

// ---- Gradients and logarithms ----------------------------------------------------------

int tvl_mvt_gradient_with(size_t n, double nu, const double* lower, const double* upper,
                          const double* cov, const double* mean, const tvl_options* options,
                          int gradient_method, tvl_result* result, tvl_gradient* gradient) {
  return guarded([&] {
    require(gradient, "gradient");
    GradientMethod method;
    switch (gradient_method) {
      case TVL_GRADIENT_AUTOMATIC:
        method = GradientMethod::automatic;
        break;
      case TVL_GRADIENT_ONE_PASS:
        method = GradientMethod::one_pass;
        break;
      case TVL_GRADIENT_CONDITIONAL:
        method = GradientMethod::conditional;
        break;
      default:
        throw InvalidArgument("gradient_method " + std::to_string(gradient_method) +
                              " is not a gradient method");
    }
    const Problem p = problem_of(n, nu, lower, upper, cov, mean);
    // Without an array for the matrix part there is no need to compute it.
    const GradientParts parts =
        gradient->cov || gradient->cov_error ? GradientParts::all : GradientParts::limits_and_mean;
    const Gradient g = tavolimbra::gradient(p, options_of(options), parts, method);
    if (result) *result = result_of(g.probability);
    auto copy = [](const std::vector<double>& from, double* to) {
      if (to) std::copy(from.begin(), from.end(), to);
    };
    copy(g.lower, gradient->lower);
    copy(g.upper, gradient->upper);
    copy(g.mean, gradient->mean);
    copy(g.cov, gradient->cov);
    copy(g.lower_error, gradient->lower_error);
    copy(g.upper_error, gradient->upper_error);
    copy(g.mean_error, gradient->mean_error);
    copy(g.cov_error, gradient->cov_error);
    gradient->undefined = g.undefined ? 1 : 0;
  });
}

int tvl_mvt_gradient(size_t n, double nu, const double* lower, const double* upper,
                     const double* cov, const double* mean, const tvl_options* options,
                     tvl_result* result, tvl_gradient* gradient) {
  return tvl_mvt_gradient_with(n, nu, lower, upper, cov, mean, options, TVL_GRADIENT_AUTOMATIC,
                               result, gradient);
}

int tvl_mvn_gradient_with(size_t n, const double* lower, const double* upper, const double* cov,
                          const double* mean, const tvl_options* options, int gradient_method,
                          tvl_result* result, tvl_gradient* gradient) {
  return tvl_mvt_gradient_with(n, INFINITY, lower, upper, cov, mean, options, gradient_method,
                               result, gradient);
}

int tvl_mvn_gradient(size_t n, const double* lower, const double* upper, const double* cov,
                     const double* mean, const tvl_options* options, tvl_result* result,
                     tvl_gradient* gradient) {
  return tvl_mvt_gradient(n, INFINITY, lower, upper, cov, mean, options, result, gradient);
}

int tvl_mvt_log(size_t n, double nu, const double* lower, const double* upper, const double* cov,
                const double* mean, const tvl_options* options, tvl_log_result* result) {
  return guarded([&] {
    require(result, "result");
    const Problem p = problem_of(n, nu, lower, upper, cov, mean);
    const LogResult r = log_probability(p, options_of(options));
    result->log_value = r.log_value;
    result->log_error = r.log_error;
    result->value = r.value;
    result->underflow = r.underflow ? 1 : 0;
    result->status = r.status == Status::converged ? TVL_CONVERGED : TVL_BUDGET_EXHAUSTED;
    result->evaluations = r.evaluations;
    result->method = code_of(r.method);
  });
}

int tvl_mvn_log(size_t n, const double* lower, const double* upper, const double* cov,
                const double* mean, const tvl_options* options, tvl_log_result* result) {
  return tvl_mvt_log(n, INFINITY, lower, upper, cov, mean, options, result);
}

}  // extern "C"
