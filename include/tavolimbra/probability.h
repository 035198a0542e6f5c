/*
 * Tavolimbra's C interface for C programs and for hosts with a foreign-function interface:
 * multivariate normal and t rectangle probabilities, their gradients and logarithms, the
 * bivariate and univariate distributions. Arrays are passed by address with their sizes by
 * value; matrices are row-major n×n. No global state: every call is thread-safe.
 *
 * Every function that can fail returns an int code (TVL_OK on success). On failure the
 * outputs are left as they were and tvl_last_error() returns the message of the calling
 * thread's last failure (the same text as the C++ interface's exceptions).
 *
 * Library: libtavolimbra_core (CMake Tavolimbra::core, pkg-config tavolimbra-core). Compiles
 * as C99 and as C++.
 */
#ifndef TAVOLIMBRA_PROBABILITY_H
#define TAVOLIMBRA_PROBABILITY_H

#include <stddef.h>
#include <stdint.h>

#if defined(TAVOLIMBRA_CORE_BUILDING)
#define TVL_API __attribute__((visibility("default")))
#else
#define TVL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes. */
enum {
  TVL_OK = 0,
  TVL_INVALID_ARGUMENT = 1, /* a bad argument; tvl_last_error() says which and why */
  TVL_INTERRUPTED = 2,      /* the interrupt callback asked to stop */
  TVL_OUT_OF_MEMORY = 3,
  TVL_INTERNAL_ERROR = 4
};

/* Methods (tvl_options.method requests one; tvl_result.method reports the one used). */
enum {
  TVL_METHOD_AUTOMATIC = 0,
  TVL_METHOD_ADAPTIVE = 1,
  TVL_METHOD_LATTICE = 2,
  TVL_METHOD_DIRECT = 3
};

/* Statuses. */
enum { TVL_CONVERGED = 0, TVL_BUDGET_EXHAUSTED = 1 };

typedef struct tvl_options {
  double abs_tol;          /* default 1e-6 */
  double rel_tol;          /* default 0 */
  int64_t max_evaluations; /* default 1000000 */
  int method;              /* TVL_METHOD_*, default TVL_METHOD_AUTOMATIC */
  unsigned threads;        /* threads for one problem, default 1; 0: one per hardware thread */
  uint64_t seed;           /* random shifts of the lattice method */
  /* Polled between passes; a non-zero return stops the call with TVL_INTERRUPTED. */
  int (*interrupt)(void* data);
  void* interrupt_data;
} tvl_options;

typedef struct tvl_result {
  double value;
  double error;
  int status; /* TVL_CONVERGED or TVL_BUDGET_EXHAUSTED */
  int64_t evaluations;
  int method; /* TVL_METHOD_ADAPTIVE, _LATTICE or _DIRECT */
} tvl_result;

/* The defaults of every option (abs_tol 1e-6, rel_tol 0, max_evaluations 1000000, method
 * TVL_METHOD_AUTOMATIC, threads 1, the lattice seed, no interrupt): hosts read them here
 * instead of writing the numbers themselves. The most threads a call takes is
 * tvl_max_threads(); a larger count is refused with TVL_INVALID_ARGUMENT. */
TVL_API tvl_options tvl_default_options(void);
TVL_API unsigned tvl_max_threads(void);

/* The calling thread's last failure: the message, and for TVL_INVALID_ARGUMENT its parts,
 * so that a host can word it in its users' terms and counting: the core's name of the
 * argument ("lower", "cov", "nu", "abs_tol", ...; "" for none), the reason (the message
 * after the argument and its indices, with no 0-based position in it), the k-th 0-based
 * index of the offending entry (k = 0 a list entry or matrix row, k = 1 the matrix column;
 * -1 where there is none) and the position of the problem in an all-or-nothing batch (-1
 * outside one). The message reads as argument[i][j] reason where it has parts. */
TVL_API const char* tvl_last_error(void);
TVL_API const char* tvl_last_error_argument(void);
TVL_API const char* tvl_last_error_reason(void);
TVL_API ptrdiff_t tvl_last_error_index(size_t k);
TVL_API ptrdiff_t tvl_last_error_problem(void);

/* P(lower <= X <= upper), X ~ N(mean, cov). cov: n*n row-major, NULL for the identity;
 * mean: n entries or NULL (zero). Limits may be ±INFINITY. */
TVL_API int tvl_mvn(size_t n, const double* lower, const double* upper, const double* cov,
                    const double* mean, const tvl_options* options, tvl_result* result);
/* The same for multivariate t with nu > 0 degrees of freedom (INFINITY: normal). */
TVL_API int tvl_mvt(size_t n, double nu, const double* lower, const double* upper,
                    const double* cov, const double* mean, const tvl_options* options,
                    tvl_result* result);

/* A factor model without an n*n matrix: cov = L L^T + diag(uniquenesses), loadings L n*k
 * row-major (k >= 1 factors), uniquenesses n entries >= 0; mean as above. One and two
 * factors are integrated over the factors by TVL_METHOD_AUTOMATIC. */
TVL_API int tvl_mvn_factor(size_t n, size_t k, const double* lower, const double* upper,
                           const double* loadings, const double* uniquenesses, const double* mean,
                           const tvl_options* options, tvl_result* result);
TVL_API int tvl_mvt_factor(size_t n, size_t k, double nu, const double* lower, const double* upper,
                           const double* loadings, const double* uniquenesses, const double* mean,
                           const tvl_options* options, tvl_result* result);

/* 1 - P(lower <= X <= upper), accurate where P is near 1: exact to rounding where the
 * rectangle factors into univariate intervals (one variable with a finite limit, or normal
 * variables uncorrelated among those), otherwise 1 - P with P's error. */
TVL_API int tvl_mvn_complement(size_t n, const double* lower, const double* upper,
                               const double* cov, const double* mean, const tvl_options* options,
                               tvl_result* result);
TVL_API int tvl_mvt_complement(size_t n, double nu, const double* lower, const double* upper,
                               const double* cov, const double* mean, const tvl_options* options,
                               tvl_result* result);

/* count problems of n variables at once on `threads` threads (0: one per hardware thread).
 * lower/upper: count*n; cov: count*n*n when cov_stride is n*n, one shared matrix when
 * cov_stride is 0 (NULL: identity); mean likewise with mean_stride n or 0 (NULL: zero).
 * results: count entries. The batch is refused as a whole when any problem is invalid
 * (tvl_last_error_problem() says which); tvl_*_batch_each below keeps going. */
TVL_API int tvl_mvn_batch(size_t count, size_t n, const double* lower, const double* upper,
                          const double* cov, size_t cov_stride, const double* mean,
                          size_t mean_stride, const tvl_options* options, unsigned threads,
                          tvl_result* results);
TVL_API int tvl_mvt_batch(size_t count, size_t n, double nu, const double* lower,
                          const double* upper, const double* cov, size_t cov_stride,
                          const double* mean, size_t mean_stride, const tvl_options* options,
                          unsigned threads, tvl_result* results);
/* The same with an outcome per problem: codes[k] is TVL_OK with results[k] set, or the code
 * of the error that stopped problem k (a bad entry, a refused method, a failure while
 * computing), whose message and parts tvl_batch_error*(k) return until the calling thread's
 * next *_batch_each call. The return value is TVL_OK when every problem has its outcome,
 * or the code of what stopped the whole call (NULL arrays, bad strides or thread count,
 * TVL_INTERRUPTED, TVL_OUT_OF_MEMORY), with tvl_last_error(). */
TVL_API int tvl_mvn_batch_each(size_t count, size_t n, const double* lower, const double* upper,
                               const double* cov, size_t cov_stride, const double* mean,
                               size_t mean_stride, const tvl_options* options, unsigned threads,
                               tvl_result* results, int* codes);
TVL_API int tvl_mvt_batch_each(size_t count, size_t n, double nu, const double* lower,
                               const double* upper, const double* cov, size_t cov_stride,
                               const double* mean, size_t mean_stride, const tvl_options* options,
                               unsigned threads, tvl_result* results, int* codes);
/* Problem k's error of the last *_batch_each call ("" or -1 when it was computed). */
TVL_API const char* tvl_batch_error(size_t k);
TVL_API const char* tvl_batch_error_argument(size_t k);
TVL_API const char* tvl_batch_error_reason(size_t k);
TVL_API ptrdiff_t tvl_batch_error_index(size_t k, size_t j);

/* Univariate distributions with full relative accuracy in both tails (nu = INFINITY: normal). */
TVL_API double tvl_normal_cdf(double x);
TVL_API double tvl_normal_sf(double x);
TVL_API double tvl_normal_log_cdf(double x);
TVL_API double tvl_normal_quantile(double p);
TVL_API double tvl_t_cdf(double x, double nu);
TVL_API double tvl_t_sf(double x, double nu);
TVL_API double tvl_t_log_cdf(double x, double nu);
TVL_API double tvl_t_quantile(double p, double nu);

/* Bivariate rectangles, standardized, correlation rho. */
TVL_API int tvl_bvn(const double lower[2], const double upper[2], double rho, tvl_result* result);
TVL_API int tvl_bvt(const double lower[2], const double upper[2], double rho, double nu,
                    tvl_result* result);

/* Gradients of P(lower <= X <= upper). The caller owns the arrays: lower, upper, mean and
 * their errors n entries each, cov and cov_error n*n (row-major); any pointer may be NULL
 * when that part is not wanted. cov[i*n + j] is dP/dSigma_ij with Sigma_ij and Sigma_ji as
 * separate entries (each gets half of the derivative along the symmetric pair; the sum of
 * cov[i*n+j] dSigma_ij over all i, j is the change of P). Entries whose derivative does not
 * exist are NaN and set `undefined` (see tavolimbra::Gradient). With cov and cov_error both
 * NULL the matrix part is not computed (with the conditional method the costly one: O(n^2)
 * conditional problems). */
typedef struct tvl_gradient {
  double* lower;
  double* upper;
  double* mean;
  double* cov;
  double* lower_error;
  double* upper_error;
  double* mean_error;
  double* cov_error;
  int undefined; /* set on return: 1 when some entry is NaN because it does not exist */
} tvl_gradient;

/* result receives the probability itself (its evaluations include the conditional ones). */
TVL_API int tvl_mvn_gradient(size_t n, const double* lower, const double* upper, const double* cov,
                             const double* mean, const tvl_options* options, tvl_result* result,
                             tvl_gradient* gradient);
TVL_API int tvl_mvt_gradient(size_t n, double nu, const double* lower, const double* upper,
                             const double* cov, const double* mean, const tvl_options* options,
                             tvl_result* result, tvl_gradient* gradient);

/* How the gradient is computed (tavolimbra::GradientMethod): TVL_GRADIENT_ONE_PASS
 * differentiates the lattice rule's estimate on the same points as the value (a few times
 * the value's cost; probability is that run's estimate), TVL_GRADIENT_CONDITIONAL computes
 * the conditional problems, TVL_GRADIENT_AUTOMATIC (what tvl_mvn_gradient uses) one pass
 * where tvl_mvn would use the lattice method and the one pass applies. */
enum { TVL_GRADIENT_AUTOMATIC = 0, TVL_GRADIENT_ONE_PASS = 1, TVL_GRADIENT_CONDITIONAL = 2 };
TVL_API int tvl_mvn_gradient_with(size_t n, const double* lower, const double* upper,
                                  const double* cov, const double* mean, const tvl_options* options,
                                  int gradient_method, tvl_result* result, tvl_gradient* gradient);
TVL_API int tvl_mvt_gradient_with(size_t n, double nu, const double* lower, const double* upper,
                                  const double* cov, const double* mean, const tvl_options* options,
                                  int gradient_method, tvl_result* result, tvl_gradient* gradient);

/* log P with an error on the log scale, for probabilities down to far below the smallest
 * double: where P underflows, value is 0, underflow is 1 and log_value stays finite. */
typedef struct tvl_log_result {
  double log_value;
  double log_error;
  double value;
  int underflow;
  int status; /* TVL_CONVERGED or TVL_BUDGET_EXHAUSTED */
  int64_t evaluations;
  int method;
} tvl_log_result;

TVL_API int tvl_mvn_log(size_t n, const double* lower, const double* upper, const double* cov,
                        const double* mean, const tvl_options* options, tvl_log_result* result);
TVL_API int tvl_mvt_log(size_t n, double nu, const double* lower, const double* upper,
                        const double* cov, const double* mean, const tvl_options* options,
                        tvl_log_result* result);

/* d log P with respect to the limits, the mean and the matrix (tavolimbra::log_gradient), also
 * where P underflows: the arrays n entries each (cov n*n), any may be NULL; result receives
 * log P. */
typedef struct tvl_log_gradient {
  double* lower;
  double* upper;
  double* mean;
  double* lower_error;
  double* upper_error;
  double* mean_error;
  int undefined;     /* set on return: 1 when some entry is NaN because it does not exist */
  double* cov;       /* n*n, d log P / dSigma_ij as tvl_gradient.cov; NULL (with cov_error NULL): */
  double* cov_error; /* the matrix part is not computed */
} tvl_log_gradient;

TVL_API int tvl_mvn_log_gradient(size_t n, const double* lower, const double* upper,
                                 const double* cov, const double* mean, const tvl_options* options,
                                 tvl_log_result* result, tvl_log_gradient* gradient);
TVL_API int tvl_mvt_log_gradient(size_t n, double nu, const double* lower, const double* upper,
                                 const double* cov, const double* mean, const tvl_options* options,
                                 tvl_log_result* result, tvl_log_gradient* gradient);

#ifdef __cplusplus
}
#endif

#endif /* TAVOLIMBRA_PROBABILITY_H */
