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

// What the calling thread's last failure said, and the parts of an InvalidArgument.
struct ErrorRecord {
  std::string message;
  // Empty when the failure did not come from an InvalidArgument, as is reason below.
  std::string argument;
  std::string reason;
  // Positions within the argument that the error names. Stays empty when the exception named none,
  // and tvl_last_error_index() then answers -1 for every k.
  std::vector<std::size_t> indices;
  // Position of the failing problem within a batch, or -1 when the error belongs to no particular
  // problem. Signed so that -1 cannot be mistaken for problem 0.
  std::ptrdiff_t problem = -1;
};

// One record per thread, so a failure must be looked up on the thread that made the call. A
// successful call does not clear it: the text describes the last failure, and the return code says
// whether the latest call was one.
thread_local ErrorRecord last_error;
// The errors of the problems of the calling thread's last tvl_*_batch_each call, by
// position (empty messages for the problems that were computed).
thread_local std::vector<ErrorRecord> batch_errors;

// Replaces the whole record, not only the message, so argument, indices and problem number of an
// earlier failure cannot be read as part of this one. Returns the code it was given, which lets a
// handler record and return in one statement.
int failed(int code, const char* message) {
  try {
    last_error = ErrorRecord{message, {}, {}, {}, -1};
  } catch (...) {
    // No room even for the message: the code alone says what happened.
  }
  return code;
}

// Shared by failed(), for a call that fails as a whole, and batch_each(), for a single problem. It
// allocates and so may throw; each caller has to be inside a try block.
ErrorRecord record_of(const InvalidArgument& e) {
  ErrorRecord r{e.what(), e.argument(), e.reason(), {}, -1};
  r.indices.assign(e.indices().begin(), e.indices().end());
  // Asked only after has_problem(), so an error raised outside a batch keeps -1. An error that
  // in_problem(4) has marked gives 4.
  if (e.has_problem()) r.problem = static_cast<std::ptrdiff_t>(e.problem());
  return r;
}

int failed(const InvalidArgument& e) {
  try {
    last_error = record_of(e);
  } catch (...) {
  }
  return TVL_INVALID_ARGUMENT;
}

// Runs body(), mapping exceptions to codes.
template <class Body>
int guarded(Body&& body) noexcept {
  // The order of the handlers matters: std::bad_alloc derives from std::exception, so the general
  // handler has to come after it or running out of memory would be reported as an internal error.
  // The function is noexcept, so anything a handler let escape would end the process; that is why
  // both failed() overloads swallow their own exceptions.
  try {
    body();
    return TVL_OK;
  } catch (const InvalidArgument& e) {
    return failed(e);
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

// Translates the outcome of one problem in batch_each(), where errors arrive as values and not as
// exceptions. A kind that matches no case also ends as TVL_INTERNAL_ERROR.
int code_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::none:
      return TVL_OK;
    case ErrorKind::invalid_argument:
      return TVL_INVALID_ARGUMENT;
    case ErrorKind::out_of_memory:
      return TVL_OUT_OF_MEMORY;
    case ErrorKind::internal:
      break;
  }
  return TVL_INTERNAL_ERROR;
}

// Throws instead of returning a code, so it belongs inside guarded(), which turns it into
// TVL_INVALID_ARGUMENT with the parameter's name in tvl_last_error_argument().
void require(const void* pointer, const char* name) {
  if (!pointer) throw InvalidArgument(name, {}, "is NULL");
}

// C passes a plain int, so any value can arrive here. One that matches no constant is rejected
// with its number in the message, before it can become an invalid enumerator.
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
  throw InvalidArgument("method", {}, std::to_string(code) + " is not a method");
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

// NULL means the defaults of the C++ Options. Otherwise every field is taken as given, so a caller
// who wants to change one setting should start from tvl_default_options() and not from an
// uninitialised struct. Ranges are not checked here; only the method code can throw.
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
    // The lambda holds copies of the two pointers and not a reference to the C struct. What
    // interrupt_data points to must still outlive the computation. Any non-zero return of the
    // callback counts as a request to stop.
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
  // Every status other than converged is reported as TVL_BUDGET_EXHAUSTED, so a new Status
  // enumerator would need its own case here and in the two log functions below.
  out.status = r.status == Status::converged ? TVL_CONVERGED : TVL_BUDGET_EXHAUSTED;
  out.evaluations = r.evaluations;
  out.method = code_of(r.method);
  return out;
}

// A NULL pointer becomes an empty span whatever the size. Without this an omitted covariance or
// mean would turn into a span of n * n or n elements starting at NULL.
std::span<const double> span_of(const double* p, std::size_t size) {
  return p ? std::span<const double>(p, size) : std::span<const double>();
}

// Common to the single-problem functions that take a covariance. The limits are mandatory; cov and
// mean may be NULL and are then passed on as empty spans. The caller's arrays must hold n doubles
// for the limits and the mean and n * n for cov: for n = 3, nine.
Problem problem_of(std::size_t n, double nu, const double* lower, const double* upper,
                   const double* cov, const double* mean) {
  require(lower, "lower");
  require(upper, "upper");
  return Problem::student_t(span_of(lower, n), span_of(upper, n), span_of(cov, n * n), nu,
                            span_of(mean, n));
}

// A stride is the distance in doubles between the data of consecutive problems. Only two values
// are accepted: for n = 3, cov_stride may be 0 or 9 and mean_stride 0 or 3. The stride of an array
// that is NULL is ignored.
void check_strides(std::size_t n, const double* cov, std::size_t cov_stride, const double* mean,
                   std::size_t mean_stride) {
  if (cov && cov_stride != 0 && cov_stride != n * n)
    throw InvalidArgument("cov_stride", {},
                          "must be 0 (one shared matrix) or " + std::to_string(n * n) + " (got " +
                              std::to_string(cov_stride) + ")");
  if (mean && mean_stride != 0 && mean_stride != n)
    throw InvalidArgument("mean_stride", {},
                          "must be 0 (one shared mean) or " + std::to_string(n) + " (got " +
                              std::to_string(mean_stride) + ")");
}

// Cuts problem i out of the packed arrays. With n = 3 and i = 2 the limits start at element 6, and
// cov starts at 18 for stride 9 or at 0 for stride 0, where all problems share one matrix. NULL is
// tested before the offset is added, since an offset pointer would no longer compare equal to NULL
// and span_of() would miss it. Expects check_strides() to have passed.
Problem batch_problem(std::size_t i, std::size_t n, double nu, const double* lower,
                      const double* upper, const double* cov, std::size_t cov_stride,
                      const double* mean, std::size_t mean_stride) {
  return Problem::student_t(span_of(lower + i * n, n), span_of(upper + i * n, n),
                            span_of(cov ? cov + i * cov_stride : nullptr, n * n), nu,
                            span_of(mean ? mean + i * mean_stride : nullptr, n));
}

// All or nothing: the first problem that cannot be built ends the call, and results is written
// only after the whole batch has been computed, so a failed call leaves it untouched.
int batch(std::size_t count, std::size_t n, double nu, const double* lower, const double* upper,
          const double* cov, std::size_t cov_stride, const double* mean, std::size_t mean_stride,
          const tvl_options* options, unsigned threads, tvl_result* results) {
  return guarded([&] {
    // Comes before the pointer checks, so an empty batch succeeds even with NULL arrays.
    if (count == 0) return;
    require(lower, "lower");
    require(upper, "upper");
    require(results, "results");
    check_strides(n, cov, cov_stride, mean, mean_stride);
    std::vector<Problem> problems;
    problems.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      try {
        problems.push_back(
            batch_problem(i, n, nu, lower, upper, cov, cov_stride, mean, mean_stride));
      } catch (const InvalidArgument& e) {
        // Adds the position to the error, which record_of() then stores for
        // tvl_last_error_problem(). Without it the caller would learn which argument is wrong but
        // not in which problem.
        throw e.in_problem(i);
      }
    }
    // Converted once and used for all problems. Here a bad problem is reported before a bad method
    // code; in batch_each() it is the other way round.
    const Options o = options_of(options);
    std::vector<Result> out(count);
    probability_batch(problems, std::span<const Options>(&o, 1), out, threads);
    for (std::size_t i = 0; i < count; ++i) results[i] = result_of(out[i]);
  });
}

// Every problem its own result or its own error: problems that cannot be built keep their
// error, the others go through the core's batch together.
int batch_each(std::size_t count, std::size_t n, double nu, const double* lower,
               const double* upper, const double* cov, std::size_t cov_stride, const double* mean,
               std::size_t mean_stride, const tvl_options* options, unsigned threads,
               tvl_result* results, int* codes) {
  return guarded([&] {
    // Cleared before anything can fail, so after a call that fails as a whole, or an empty one, no
    // errors of an earlier batch are left to be read.
    batch_errors.clear();
    if (count == 0) return;
    require(lower, "lower");
    require(upper, "upper");
    require(results, "results");
    require(codes, "codes");
    check_strides(n, cov, cov_stride, mean, mean_stride);
    // Converted before any problem is built, because a bad method code concerns the whole call and
    // must not be recorded against a single problem.
    const Options o = options_of(options);
    std::vector<ErrorRecord> errors(count);
    std::vector<int> status(count, TVL_OK);
    std::vector<Problem> problems;
    // Maps an index in the shortened list of buildable problems back to the caller's index. If
    // problem 1 of 4 is rejected, position is {0, 2, 3}, and out[1] belongs to results[2].
    std::vector<std::size_t> position;
    problems.reserve(count);
    position.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      try {
        problems.push_back(
            batch_problem(i, n, nu, lower, upper, cov, cov_stride, mean, mean_stride));
        // Reached only if the problem was built and stored, which keeps position and problems the
        // same length.
        position.push_back(i);
      } catch (const InvalidArgument& e) {
        // Kept as a value instead of thrown, so the loop goes on with the next problem. Such
        // errors do not reach last_error, and the call as a whole still returns TVL_OK.
        errors[i] = record_of(e);
        status[i] = TVL_INVALID_ARGUMENT;
      }
    }
    std::vector<BatchOutcome> out(problems.size());
    probability_batch(problems, std::span<const Options>(&o, 1), out, threads);
    for (std::size_t k = 0; k < out.size(); ++k) {
      const std::size_t i = position[k];
      const BatchOutcome& r = out[k];
      status[i] = code_of(r.error);
      // results[i] is written only for computed problems; for the others it keeps what the caller
      // had there, so codes[i] has to be read first.
      if (r.ok()) {
        results[i] = result_of(r.result);
      } else {
        errors[i] = ErrorRecord{r.message, r.argument, r.reason, r.indices, -1};
      }
    }
    // Published last, by two steps that cannot throw: if anything above fails, codes is untouched
    // and batch_errors stays empty, and the return code speaks for the whole call.
    std::copy(status.begin(), status.end(), codes);
    batch_errors = std::move(errors);
  });
}

// Returns nullptr past the end, which the accessors below turn into "" or -1. The pointer is good
// until this thread's next batch_each() call.
const ErrorRecord* batch_error(std::size_t k) {
  return k < batch_errors.size() ? &batch_errors[k] : nullptr;
}

}  // namespace

extern "C" {

// Reads the values from a default-constructed Options, so the C and C++ defaults cannot drift
// apart. It is the counterpart of options_of(): a new option has to be added in both.
tvl_options tvl_default_options(void) {
  const Options d;
  tvl_options o;
  o.abs_tol = d.abs_tol;
  o.rel_tol = d.rel_tol;
  o.max_evaluations = d.max_evaluations;
  o.method = code_of(d.method);
  o.threads = d.threads;
  o.seed = d.seed;
  o.interrupt = nullptr;
  o.interrupt_data = nullptr;
  return o;
}

unsigned tvl_max_threads(void) { return max_threads; }

// The pointer leads into this thread's record and may dangle after its next failing call, so a
// caller who needs the text longer must copy it. Before any failure the text is empty.
const char* tvl_last_error(void) { return last_error.message.c_str(); }
const char* tvl_last_error_argument(void) { return last_error.argument.c_str(); }
const char* tvl_last_error_reason(void) { return last_error.reason.c_str(); }
// -1 marks the end, so a caller can count k up from 0 until it appears without asking for the
// number of indices.
ptrdiff_t tvl_last_error_index(size_t k) {
  return k < last_error.indices.size() ? static_cast<ptrdiff_t>(last_error.indices[k]) : -1;
}
ptrdiff_t tvl_last_error_problem(void) { return last_error.problem; }

// Here k is the problem's position in the caller's arrays, not among the failures. An empty text
// comes back both for a computed problem and for k past the end.
const char* tvl_batch_error(size_t k) {
  const ErrorRecord* r = batch_error(k);
  return r ? r->message.c_str() : "";
}
const char* tvl_batch_error_argument(size_t k) {
  const ErrorRecord* r = batch_error(k);
  return r ? r->argument.c_str() : "";
}
const char* tvl_batch_error_reason(size_t k) {
  const ErrorRecord* r = batch_error(k);
  return r ? r->reason.c_str() : "";
}
ptrdiff_t tvl_batch_error_index(size_t k, size_t j) {
  const ErrorRecord* r = batch_error(k);
  return r && j < r->indices.size() ? static_cast<ptrdiff_t>(r->indices[j]) : -1;
}

// The normal distribution is handled as Student's t with infinite degrees of freedom. The other
// mvn functions delegate in the same way, so checks and error handling exist only once.
int tvl_mvn(size_t n, const double* lower, const double* upper, const double* cov,
            const double* mean, const tvl_options* options, tvl_result* result) {
  return tvl_mvt(n, INFINITY, lower, upper, cov, mean, options, result);
}

int tvl_mvt(size_t n, double nu, const double* lower, const double* upper, const double* cov,
            const double* mean, const tvl_options* options, tvl_result* result) {
  return guarded([&] {
    require(result, "result");
    // Built in a statement of its own, so errors in the problem are reported ahead of a bad method
    // code. *result is assigned only after the computation has returned and is unchanged on
    // failure.
    const Problem p = problem_of(n, nu, lower, upper, cov, mean);
    *result = result_of(probability(p, options_of(options)));
  });
}

int tvl_mvn_factor(size_t n, size_t k, const double* lower, const double* upper,
                   const double* loadings, const double* uniquenesses, const double* mean,
                   const tvl_options* options, tvl_result* result) {
  return tvl_mvt_factor(n, k, INFINITY, lower, upper, loadings, uniquenesses, mean, options,
                        result);
}

// Takes the factor form in place of a covariance: loadings must hold n * k doubles and
// uniquenesses n, so n = 10 and k = 2 read 20 and 10. Unlike cov above, neither may be NULL; only
// the mean is optional.
int tvl_mvt_factor(size_t n, size_t k, double nu, const double* lower, const double* upper,
                   const double* loadings, const double* uniquenesses, const double* mean,
                   const tvl_options* options, tvl_result* result) {
  return guarded([&] {
    require(result, "result");
    require(lower, "lower");
    require(upper, "upper");
    require(loadings, "loadings");
    require(uniquenesses, "uniquenesses");
    const Problem p =
        Problem::student_t_factor(span_of(lower, n), span_of(upper, n), span_of(loadings, n * k),
                                  span_of(uniquenesses, n), nu, span_of(mean, n));
    *result = result_of(probability(p, options_of(options)));
  });
}

// Calls complement() and does not subtract the result of tvl_mvt() from 1: in double precision
// such a difference cannot show a complement far below 1e-16.
int tvl_mvt_complement(size_t n, double nu, const double* lower, const double* upper,
                       const double* cov, const double* mean, const tvl_options* options,
                       tvl_result* result) {
  return guarded([&] {
    require(result, "result");
    const Problem p = problem_of(n, nu, lower, upper, cov, mean);
    *result = result_of(complement(p, options_of(options)));
  });
}

int tvl_mvn_complement(size_t n, const double* lower, const double* upper, const double* cov,
                       const double* mean, const tvl_options* options, tvl_result* result) {
  return tvl_mvt_complement(n, INFINITY, lower, upper, cov, mean, options, result);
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

int tvl_mvn_batch_each(size_t count, size_t n, const double* lower, const double* upper,
                       const double* cov, size_t cov_stride, const double* mean, size_t mean_stride,
                       const tvl_options* options, unsigned threads, tvl_result* results,
                       int* codes) {
  return batch_each(count, n, INFINITY, lower, upper, cov, cov_stride, mean, mean_stride, options,
                    threads, results, codes);
}

int tvl_mvt_batch_each(size_t count, size_t n, double nu, const double* lower, const double* upper,
                       const double* cov, size_t cov_stride, const double* mean, size_t mean_stride,
                       const tvl_options* options, unsigned threads, tvl_result* results,
                       int* codes) {
  return batch_each(count, n, nu, lower, upper, cov, cov_stride, mean, mean_stride, options,
                    threads, results, codes);
}

// These return the value itself, so there is no code to test, and they leave the thread's error
// record alone.
double tvl_normal_cdf(double x) { return normal_cdf(x); }
double tvl_normal_sf(double x) { return normal_sf(x); }
double tvl_normal_log_cdf(double x) { return normal_log_cdf(x); }
double tvl_normal_quantile(double p) { return normal_quantile(p); }
double tvl_t_cdf(double x, double nu) { return student_t_cdf(x, nu); }
double tvl_t_sf(double x, double nu) { return student_t_sf(x, nu); }
double tvl_t_log_cdf(double x, double nu) { return student_t_log_cdf(x, nu); }
double tvl_t_quantile(double p, double nu) { return student_t_quantile(p, nu); }

// An array parameter in C is only a pointer, so the [2] enforces nothing: NULL has to be tested,
// and the caller must supply two doubles for each limit.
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
  // The gradient struct is both input and output. The caller sets its array pointers first, with
  // NULL for each part not wanted, so an uninitialised struct must not be passed. The probability
  // is a by-product here, and result may be NULL.
  return guarded([&] {
    require(gradient, "gradient");
    GradientMethod method;
    // Checked before the problem is built, so an unknown code is reported even if the limits are
    // wrong as well.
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
        throw InvalidArgument("gradient_method", {},
                              "must be TVL_GRADIENT_AUTOMATIC, TVL_GRADIENT_ONE_PASS or "
                              "TVL_GRADIENT_CONDITIONAL (got " +
                                  std::to_string(gradient_method) + ")");
    }
    const Problem p = problem_of(n, nu, lower, upper, cov, mean);
    // Without an array for the matrix part there is no need to compute it.
    const GradientParts parts =
        gradient->cov || gradient->cov_error ? GradientParts::all : GradientParts::limits_and_mean;
    // The qualified name is needed because the parameter gradient hides the function.
    const Gradient g = tavolimbra::gradient(p, options_of(options), parts, method);
    if (result) *result = result_of(g.probability);
    // Writes as many doubles as the core returned, with no length to check against; the caller's
    // arrays must be large enough.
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

int tvl_mvt_log_gradient(size_t n, double nu, const double* lower, const double* upper,
                         const double* cov, const double* mean, const tvl_options* options,
                         tvl_log_result* result, tvl_log_gradient* gradient) {
  return guarded([&] {
    require(gradient, "gradient");
    const Problem p = problem_of(n, nu, lower, upper, cov, mean);
    // Asking for the matrix errors alone is enough to have the matrix part computed.
    const GradientParts parts =
        gradient->cov || gradient->cov_error ? GradientParts::all : GradientParts::limits_and_mean;
    const LogGradient g = log_gradient(p, options_of(options), parts);
    // Optional as in tvl_mvt_gradient_with(), whereas tvl_mvt_log() requires its result. Both fill
    // the same fields by hand, so a change to tvl_log_result has to be made in both places.
    if (result) {
      const LogResult& r = g.log_probability;
      result->log_value = r.log_value;
      result->log_error = r.log_error;
      result->value = r.value;
      result->underflow = r.underflow ? 1 : 0;
      result->status = r.status == Status::converged ? TVL_CONVERGED : TVL_BUDGET_EXHAUSTED;
      result->evaluations = r.evaluations;
      result->method = code_of(r.method);
    }
    auto copy = [](const std::vector<double>& from, double* to) {
      if (to) std::copy(from.begin(), from.end(), to);
    };
    copy(g.lower, gradient->lower);
    copy(g.upper, gradient->upper);
    copy(g.mean, gradient->mean);
    copy(g.lower_error, gradient->lower_error);
    copy(g.upper_error, gradient->upper_error);
    copy(g.mean_error, gradient->mean_error);
    copy(g.cov, gradient->cov);
    copy(g.cov_error, gradient->cov_error);
    gradient->undefined = g.undefined ? 1 : 0;
  });
}

int tvl_mvn_log_gradient(size_t n, const double* lower, const double* upper, const double* cov,
                         const double* mean, const tvl_options* options, tvl_log_result* result,
                         tvl_log_gradient* gradient) {
  return tvl_mvt_log_gradient(n, INFINITY, lower, upper, cov, mean, options, result, gradient);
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
