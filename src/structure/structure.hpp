// Problems with structure answered without the general drivers: independent variables (a
// product of univariate probabilities), block-diagonal normal matrices (a product over the
// blocks), and one- and two-factor matrices (a deterministic integral over the factors).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "tavolimbra/tavolimbra.hpp"

namespace tavolimbra {
namespace structure {

// A dense matrix counts as one factor plus a diagonal when every off-diagonal entry is
// l_i l_j within factor_tolerance * sqrt(cov_ii cov_jj) and every cov_ii - l_i^2 is at least
// -factor_tolerance * cov_ii (it is then clamped to 0).
inline constexpr double factor_tolerance = 1e-12;

// Finds l and d with cov = l l^T + diag(d) within factor_tolerance, for n >= 3 variables
// of a checked matrix (its lower triangle counts). The loadings are taken from the largest
// entries (l_p^2 = cov_pq cov_pr / cov_qr for the three largest |l|) and every entry is
// verified, O(n^2). Returns false for a diagonal matrix, for one whose correlated variables
// are only two, and for every matrix the verification refuses.
bool find_one_factor(std::span<const double> cov, std::size_t n, std::vector<double>& loadings,
                     std::vector<double>& uniquenesses);

struct Storage;  // structure/factor.hpp

// Finds L (n x 2, row-major) and d with cov = L L^T + diag(d) within factor_tolerance, for
// n >= 6 variables: from two skeletons of the largest entries (F = F[:, T] M^-1 F[S, :] for
// the rank-2 F = L L^T), every entry verified, O(n^2). False when cov is not of that form or
// the pivots are singular.
bool find_two_factors(std::span<const double> cov, std::size_t n, std::vector<double>& loadings,
                      std::vector<double>& uniquenesses);

// Finds L (n x k, row-major, 3 <= k <= max_detected_factors, k <= n / 4, the smallest such k)
// and d with cov = L L^T + diag(d) within factor_tolerance, for a matrix that is neither
// diagonal nor one or two factors: from two skeletons of pivots off the diagonal, every
// entry verified. O(n k^2) to refuse a general matrix, O(n^2 k) to accept one.
inline constexpr std::size_t max_detected_factors = 8;
bool find_factors(std::span<const double> cov, std::size_t n, std::vector<double>& loadings,
                  std::vector<double>& uniquenesses);

// The uniquenesses d_i = cov_ii - |l_i|^2 of loadings l (n x k, row-major) whose off-diagonal
// entries were verified: false when one is below -factor_tolerance * cov_ii, otherwise d with
// the small negative ones clamped to 0.
bool uniquenesses_of(std::span<const double> cov, std::size_t n, std::size_t k,
                     const std::vector<double>& l, std::vector<double>& d);

// Whether probability() below answers the problem (checked, not empty, no direct answer).
bool takes(const Problem& problem);

// The answer for Method::automatic when the problem has structure: independent variables,
// a normal problem whose matrix splits into blocks, a factor model of one or two factors
// (normal) or one factor (Student t). nullopt for the others.
// The storage is reused: with a warm one, the factor and product paths allocate nothing.
std::optional<Result> probability(const Problem& problem, const Options& options, Storage& storage);

// log P of the problems whose factor integral probability() computes (independent
// variables, one- and two-factor models; not blocks), to the log scale's tolerance
// max(abs_tol, rel_tol), with P below the smallest double kept on the log scale.
std::optional<LogResult> log_probability(const Problem& problem, const Options& options);

}  // namespace structure
}  // namespace tavolimbra
