// Reading, checking and evaluating the tool's problems. Inputs are checked before the library
// sees them (the library validates nothing), then each problem becomes one call of the C
// interface: sadmvn_/sadmvt_, mvbvn_/mvbvt_/mvbvtc_, mvphi_/mvstdt_, phinv_/stdinv_; a batch on
// several threads runs its multivariate problems through the reentrant C++ interface.
#include "problem.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "tavolimbra/tavolimbra.h"
#include "multivariate/context.hpp"

namespace tavolimbra::cli {

namespace {

// Marks a missing limit. limit_kind compares limits with this value exactly, so only a true
// infinity counts as no limit, however large a finite one may be.
constexpr double infinity = std::numeric_limits<double>::infinity();

// Rounding left in a matrix that was written out in decimal or computed elsewhere.
constexpr double symmetry_tolerance = 1e-12;
// Inclusive and applied to the distance from 1: a diagonal entry of 1.0000000000001 passes,
// 1.00000001 does not. pack_checked puts an exact 1 in its place before looking at the
// eigenvalues.
constexpr double diagonal_tolerance = 1e-12;
// A smallest eigenvalue this far below zero is rounding in a singular matrix, not a sign
// that the matrix is indefinite.
constexpr double eigenvalue_tolerance = 1e-10;

// Gives a view into the caller's characters, so it must not outlive them. Text made up only of
// blanks comes back empty, which the parsers then treat as a missing number or an empty list.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// The shortest decimal that reads back to the same double, for messages that quote input.
std::string format_number(double x) {
  // to_chars would write infinity without a plus sign; the messages show the sign for both ends.
  if (std::isinf(x)) return x > 0 ? "+inf" : "-inf";
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
  // the error code of to_chars is not looked at.
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, and a plain char may be
           // negative for non-ASCII bytes, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// "1 entry", "3 entries".
std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Indices start at 0 in the code and at 1 in messages: index 0 is "variable 1".
std::string variable_label(std::size_t i) { return "variable " + std::to_string(i + 1); }

bool is_multivariate(ProblemType t) { return t == ProblemType::mvn || t == ProblemType::mvt; }
bool is_bivariate(ProblemType t) { return t == ProblemType::bvn || t == ProblemType::bvt; }
// Decided by nu, not by the type: cdf and quantile problems have no separate t type, and nu = 0
// means the normal distribution there.
bool uses_t(const Problem& p) { return p.nu > 0; }

// The full matrix as rows, checked, packed.
std::vector<double> pack_checked(const std::vector<double>& full, int n, std::string_view what) {
  // Row-major access without a bounds check; the callers make sure that `full` holds exactly n*n
  // entries.
  const auto at = [&](int i, int j) { return full[static_cast<std::size_t>(i) * n + j]; };
  for (int i = 0; i < n; ++i) {
    // Written as a negated comparison so that a NaN, for which every comparison is false, is
    // refused as well. The symmetry and range tests below have the same form for the same reason.
    if (!(std::fabs(at(i, i) - 1.0) <= diagonal_tolerance))
      throw InputError(std::string(what) + ": diagonal entry " + std::to_string(i + 1) + " is " +
                       format_number(at(i, i)) + ", not 1");
  }
  // Each pair is looked at once, from below the diagonal. This has to pass before the upper
  // triangle is dropped, or a contradictory upper entry would be lost without a message.
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      if (!(std::fabs(at(i, j) - at(j, i)) <= symmetry_tolerance))
        throw InputError(std::string(what) + ": the matrix is not symmetric: entry (" +
                         std::to_string(i + 1) + "," + std::to_string(j + 1) + ") is " +
                         format_number(at(i, j)) + " but (" + std::to_string(j + 1) + "," +
                         std::to_string(i + 1) + ") is " + format_number(at(j, i)));
    }
  }
  // Row order of the strictly lower triangle: for three variables the correlations (2,1), (3,1),
  // (3,2). One variable gives an empty list.
  std::vector<double> packed;
  for (int i = 1; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      const double r = at(i, j);
      if (!(r >= -1.0 && r <= 1.0))
        throw InputError(std::string(what) + ": the correlation of variables " +
                         std::to_string(i + 1) + " and " + std::to_string(j + 1) + " is " +
                         format_number(r) + ", outside [-1, 1]");
      packed.push_back(r);
    }
  }
  // The lower triangle is what the library uses; check that matrix.
  std::vector<double> symmetric(full.size());
  // Mirrors the lower triangle and sets the diagonal to exactly 1, so the eigenvalue belongs to
  // the matrix described by `packed` and not to the slightly different one that was typed in.
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double r = i == j ? 1.0 : (i > j ? at(i, j) : at(j, i));
      symmetric[static_cast<std::size_t>(i) * n + j] = r;
    }
  }
  // Entries in [-1, 1] alone are not enough. Three variables with all correlations -0.6 have
  // smallest eigenvalue 1 - 2 * 0.6 = -0.2 and are refused; with -0.5 it is 0, a singular matrix
  // that passes even if rounding leaves it a little below zero.
  const double smallest = smallest_eigenvalue(std::move(symmetric), n);
  if (smallest < -eigenvalue_tolerance)
    throw InputError(std::string(what) +
                     ": the matrix is not positive semi-definite (smallest eigenvalue " +
                     format_number(std::round(smallest * 1e6) / 1e6) + ")");
  return packed;
}

// Probability of one variable's range, for the bivariate problems with one unbounded
// variable. Upper tails are taken from the reflected argument, which keeps their accuracy.
double univariate_probability(int nu, double lower, double upper, int kind) {
  // Normal for nu = 0, Student t otherwise. Infinite arguments are answered here and do not reach
  // the library.
  const auto cdf = [nu](double x) {
    if (std::isinf(x)) return x > 0 ? 1.0 : 0.0;
    return nu > 0 ? mvstdt_(&nu, &x) : mvphi_(&x);
  };
  switch (kind) {
    case TAVOLIMBRA_KIND_UPPER_ONLY:
      return cdf(upper);
    case TAVOLIMBRA_KIND_LOWER_ONLY:
      // P(X > lower) equals P(X < -lower) by symmetry. Computing 1 - cdf(lower) would lose a small
      // tail: for a normal variable and lower = 9 it would round to 0.
      return cdf(-lower);
    case TAVOLIMBRA_KIND_TWO_SIDED:
      // For a range above zero both cdf values lie close to 1 and their difference cancels. From 8
      // to 9 the reflected form subtracts two tiny tails, cdf(-8) - cdf(-9), and keeps the digits.
      return lower > 0 ? cdf(-lower) - cdf(-upper) : cdf(upper) - cdf(lower);
    // No finite limit at all: the range is the whole line.
    default:
      return 1.0;
  }
}

// Needs a problem that has been through complete_and_check: two limits on each side and one
// correlation. Splits off variables without a finite limit first and hands only the remaining
// cases to the bivariate routines.
double bivariate_probability(const Problem& p) {
  int kinds[2];
  double lower[2];
  double upper[2];
  for (int i = 0; i < 2; ++i) {
    kinds[i] = limit_kind(p.lower[i], p.upper[i]);
    // Infinite limits are never read; keep them finite all the same.
    lower[i] = std::isinf(p.lower[i]) ? 0.0 : p.lower[i];
    upper[i] = std::isinf(p.upper[i]) ? 0.0 : p.upper[i];
  }
  const double rho = p.corr[0];
  // The bivariate routines take only kinds 0, 1 and 2 for both variables; a variable with no
  // finite limit is handled here: it never lies outside, and inside it leaves the marginal.
  const bool first_unbounded = kinds[0] < 0;
  const bool second_unbounded = kinds[1] < 0;
  if (p.outside) {
    // Both variables must be outside at once, and an unbounded one never is, so the other variable
    // does not matter.
    if (first_unbounded || second_unbounded) return 0.0;
    return mvbvtc_(&p.nu, lower, upper, kinds, &rho);
  }
  if (first_unbounded && second_unbounded) return 1.0;
  // Passes the original limits, not the local copies in which infinities were replaced by 0;
  // `kinds` tells which of them count.
  if (first_unbounded) return univariate_probability(p.nu, p.lower[1], p.upper[1], kinds[1]);
  if (second_unbounded) return univariate_probability(p.nu, p.lower[0], p.upper[0], kinds[0]);
  if (p.nu > 0) return mvbvt_(&p.nu, lower, upper, kinds, &rho);
  return mvbvn_(lower, upper, kinds, &rho);
}

// The arguments of sadmvn_/sadmvt_ for a checked multivariate problem: limit kinds from the
// infinities, which the library never reads.
struct LibraryArguments {
  // Number of leading entries in use in the arrays below; the rest stay uninitialised.
  // complete_and_check keeps it within max_dimension, which is what keeps the filling loop inside
  // the arrays.
  int n = 0;
  double lower[max_dimension];
  double upper[max_dimension];
  int kinds[max_dimension];
  // Borrowed, not owned: points into the Problem's `corr` or at a static zero, so the Problem must
  // outlive this object and its `corr` must not be resized meanwhile.
  const double* corr = nullptr;
};

LibraryArguments library_arguments(const Problem& p) {
  // One variable has no correlations; the library still takes an address.
  static const double no_correlation = 0.0;
  LibraryArguments a;
  a.n = static_cast<int>(p.lower.size());
  for (int i = 0; i < a.n; ++i) {
    a.kinds[i] = limit_kind(p.lower[i], p.upper[i]);
    // The 0 is only a finite placeholder; the limit kind set just above already says that this end
    // is missing.
    a.lower[i] = std::isinf(p.lower[i]) ? 0.0 : p.lower[i];
    a.upper[i] = std::isinf(p.upper[i]) ? 0.0 : p.upper[i];
  }
  // data() of an empty vector may be null, so one variable gets the address of the static zero
  // instead.
  a.corr = p.corr.empty() ? &no_correlation : p.corr.data();
  return a;
}

// The dimension was checked before, so the only refusal left is a budget below one
// application of the cubature rule for the dimension that remains after reduction.
std::string refusal_message(const Problem& p) {
  return "maxcalls " + std::to_string(p.maxcalls) +
         " is below the evaluations of one cubature rule application for this problem; raise "
         "--maxcalls";
}

// One call on the calling thread. The library writes the estimate, its error and the status
// straight into the result; a refusal becomes an InputError, while any other status is passed on
// to the caller in `status`.
Result multivariate_probability(const Problem& p) {
  const LibraryArguments a = library_arguments(p);
  Result r;
  r.has_estimate = true;
  if (p.type == ProblemType::mvt)
    sadmvt_(&a.n, &p.nu, a.lower, a.upper, a.kinds, a.corr, &p.maxcalls, &p.abstol, &p.reltol,
            &r.errest, &r.value, &r.status);
  else
    sadmvn_(&a.n, a.lower, a.upper, a.kinds, a.corr, &p.maxcalls, &p.abstol, &p.reltol, &r.errest,
            &r.value, &r.status);
  if (r.status == TAVOLIMBRA_STATUS_REFUSED) throw InputError(refusal_message(p));
  return r;
}

// The multivariate problems on the reentrant contexts of `threads` threads; the others, which
// are quick and some of which use the library's shared storage (stdinv_), on this thread
// first. Results and messages are those of the one-thread evaluation, to the bit.
std::vector<Result> evaluate_threaded(const std::vector<Problem>& problems,
                                      std::vector<std::string>& errors,
                                      const ProgressCallback& progress, unsigned threads) {
  // Sized up front so that both passes can write by input position. `errors` must already have the
  // same size, which evaluate_all sees to.
  std::vector<Result> results(problems.size());
  // Input positions of the multivariate problems, in order. For the types mvn, cdf, mvt it is {0,
  // 2}, so estimates[1] belongs to results[2].
  std::vector<std::size_t> positions;
  // Problems finished in the first pass. It stays fixed during the batch and serves as the offset
  // of the batch's own count.
  std::size_t done = 0;
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (problems[i].type == ProblemType::mvn || problems[i].type == ProblemType::mvt) {
      positions.push_back(i);
      continue;
    }
    try {
      results[i] = evaluate(problems[i]);
    } catch (const InputError& e) {
      // A failure fills only its own slot; the loop goes on and the problem still counts as
      // finished.
      errors[i] = e.what();
    }
    if (progress) progress(++done);
  }
  std::vector<LibraryArguments> arguments;
  arguments.reserve(positions.size());  // the batch points into these
  std::vector<RectangleProblem> batch;
  for (std::size_t i : positions) {
    const Problem& p = problems[i];
    // The reference stays valid because the reserve above rules out reallocation; otherwise the
    // pointers stored in the batch would dangle after the next emplace_back.
    const LibraryArguments& a = arguments.emplace_back(library_arguments(p));
    batch.push_back({p.type == ProblemType::mvt ? Family::student_t : Family::normal, a.n, p.nu,
                     a.lower, a.upper, a.kinds, a.corr, p.maxcalls, p.abstol, p.reltol});
  }
  std::vector<Estimate> estimates(batch.size());
  BatchProgress batch_progress;
  // The batch counts from its own start. With two quick problems out of five, the first pass
  // reports 1 and 2, and a batch count of 3 is reported as 5.
  if (progress) batch_progress = [&](std::size_t finished) { progress(done + finished); };
  // `arguments` and `problems` must stay alive and unchanged until this returns, since the batch
  // holds pointers into both.
  evaluate_batch(batch, estimates, threads, batch_progress);
  for (std::size_t k = 0; k < positions.size(); ++k) {
    const std::size_t i = positions[k];
    // A refusal comes back as a status here, not as an exception; it gets the same text as in
    // multivariate_probability, and the result at this position keeps its defaults.
    if (estimates[k].status == TAVOLIMBRA_STATUS_REFUSED) {
      errors[i] = refusal_message(problems[i]);
      continue;
    }
    results[i].has_estimate = true;
    results[i].value = estimates[k].value;
    results[i].errest = estimates[k].errest;
    results[i].status = estimates[k].status;
  }
  return results;
}

}  // namespace

std::string_view type_name(ProblemType type) {
  switch (type) {
    case ProblemType::mvn:
      return "mvn";
    case ProblemType::mvt:
      return "mvt";
    case ProblemType::bvn:
      return "bvn";
    case ProblemType::bvt:
      return "bvt";
    case ProblemType::cdf:
      return "cdf";
    case ProblemType::quantile:
      return "quantile";
  }
  // Reached only by a value that is none of the enumerators; each of them returns above.
  return "?";
}

// Takes the sign off first, then recognises the spelt-out infinities, and leaves the digits to
// from_chars, which must use up all that remains. So "-.5" becomes ".5", is read as 0.5 and
// negated at the end.
double parse_real(std::string_view text, std::string_view what) {
  const std::string_view t = trim(text);
  std::string_view body = t;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    // from_chars does not accept a leading plus, so the sign is removed here and remembered.
    body.remove_prefix(1);
  }
  if (equal_ignoring_case(body, "inf") || equal_ignoring_case(body, "infinity"))
    return negative ? -infinity : infinity;
  // from_chars would read "nan" and a second sign itself; neither is a limit or a setting.
  if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.'))
    throw InputError(std::string(what) + ": " + quoted(t) + " is not a number");
  // from_chars ignores the locale: the decimal separator is a point whatever the user's settings.
  double value = 0.0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  // Tested before the general failure so that 1e999, which is a well-formed number, gets a message
  // about its size.
  if (error == std::errc::result_out_of_range)
    throw InputError(std::string(what) + ": " + quoted(t) + " is out of the range of a double");
  if (error != std::errc() || end != body.data() + body.size())
    throw InputError(std::string(what) + ": " + quoted(t) + " is not a number");
  return negative ? -value : value;
}

// Splits at commas and semicolons, then each piece at white space: "1 2;3" gives 1, 2, 3. Blanks
// may repeat, but a separator with nothing beside it is an error, so a forgotten entry does not
// shift the ones after it.
std::vector<double> parse_real_list(std::string_view text, std::string_view what) {
  std::vector<double> values;
  if (trim(text).empty()) return values;
  // An owned copy, since semicolons are overwritten; the pieces below are views into it.
  std::string normalised(text);
  std::replace(normalised.begin(), normalised.end(), ';', ',');
  std::size_t start = 0;
  std::size_t entry = 0;
  for (;;) {
    const std::size_t comma = normalised.find(',', start);
    const std::string_view piece =
        trim(std::string_view(normalised)
                 .substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    // Counts the pieces between separators, not the numbers: in "1 2,,3" the message names entry
    // 2.
    ++entry;
    // Also catches a separator at either end: "1," has an empty entry 2.
    if (piece.empty())
      throw InputError(std::string(what) + ": entry " + std::to_string(entry) + " is empty");
    // White space inside a piece separates entries too.
    std::size_t pos = 0;
    while (pos < piece.size()) {
      const std::size_t blank = piece.find_first_of(" \t\r\n", pos);
      const std::string_view token =
          piece.substr(pos, blank == std::string_view::npos ? std::string_view::npos : blank - pos);
      values.push_back(parse_real(token, what));
      if (blank == std::string_view::npos) break;
      // Cannot run off the end: the piece was trimmed, so a blank inside it is followed by another
      // token.
      pos = piece.find_first_not_of(" \t\r\n", blank);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

// The bounds must fit an int, or the final cast would not be covered by the range check.
int checked_integer(double value, std::string_view what, long long low, long long high) {
  // False for NaN, which is refused here. The infinities equal their own floor and get through to
  // the range check, which refuses them.
  if (!(value == std::floor(value)))
    throw InputError(std::string(what) + ": " + format_number(value) + " is not a whole number");
  if (!(value >= static_cast<double>(low) && value <= static_cast<double>(high)))
    throw InputError(std::string(what) + ": " + format_number(value) + " is outside " +
                     std::to_string(low) + " to " + std::to_string(high));
  return static_cast<int>(value);
}

// Tries a plain integer first and falls back to a real. "1e5" stops from_chars at the "e", so it
// is read again as 100000.0 and accepted; "1.5" is refused by checked_integer. The bounds must fit
// an int.
int parse_integer(std::string_view text, std::string_view what, long long low, long long high) {
  const std::string_view t = trim(text);
  long long whole = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), whole);
  // Text with a leading plus, or with more digits than a long long holds, fails here and takes the
  // path through parse_real; the oversized number is then refused by the range check.
  if (error == std::errc() && end == t.data() + t.size()) {
    if (whole < low || whole > high)
      throw InputError(std::string(what) + ": " + std::string(t) + " is outside " +
                       std::to_string(low) + " to " + std::to_string(high));
    return static_cast<int>(whole);
  }
  double real = 0.0;
  // The message of parse_real speaks of a number; it is replaced by one that asks for a whole
  // number.
  try {
    real = parse_real(t, what);
  } catch (const InputError&) {
    throw InputError(std::string(what) + ": " + quoted(t) + " is not a whole number");
  }
  return checked_integer(real, what, low, high);
}

// Only -inf below and +inf above count as missing: (-inf, 1.5) is upper only, (0, +inf) lower
// only. A lower limit of +inf would pass as finite, which is why complete_and_check refuses it
// beforehand.
int limit_kind(double lower, double upper) {
  const bool no_lower = lower == -infinity;
  const bool no_upper = upper == infinity;
  if (no_lower && no_upper) return TAVOLIMBRA_KIND_BOTH_INFINITE;
  if (no_lower) return TAVOLIMBRA_KIND_UPPER_ONLY;
  if (no_upper) return TAVOLIMBRA_KIND_LOWER_ONLY;
  return TAVOLIMBRA_KIND_TWO_SIDED;
}

// Takes the matrix by value and uses it as working storage. It must be symmetric, since each
// rotation is computed from the upper entry alone. For n = 0 the result is +inf.
double smallest_eigenvalue(std::vector<double> a, int n) {
  const auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i) * n + j]; };
  // Cyclic Jacobi: each rotation zeroes one off-diagonal pair; the diagonal converges to the
  // eigenvalues, quadratically once the off-diagonal part is small.
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    double diagonal = 0.0;
    for (int i = 0; i < n; ++i) {
      diagonal += at(i, i) * at(i, i);
      for (int j = 0; j < i; ++j) off += at(i, j) * at(i, j);
    }
    // Both sides are sums of squares, so 1e-32 means off-diagonal entries about 1e-16 of the
    // diagonal, the precision of a double. A diagonal matrix stops at once.
    if (off <= 1e-32 * diagonal) break;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        const double apq = at(p, q);
        // Already zero: nothing to rotate, and theta would divide by zero.
        if (apq == 0.0) continue;
        const double theta = (at(q, q) - at(p, p)) / (2.0 * apq);
        // The smaller root of t*t + 2*theta*t - 1 = 0, which keeps the rotation within 45 degrees.
        // For very large theta its square would overflow, so the limit 0.5 / theta is used. For
        // unit diagonal and correlation 0.5, theta = 0 and t = 1, and the diagonal becomes 0.5 and
        // 1.5.
        const double t =
            std::fabs(theta) > 1e150
                ? 0.5 / theta
                : std::copysign(1.0, theta) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        // Columns p and q first, then the same rotation on rows p and q. Both halves are needed:
        // only together do they keep the matrix symmetric and its eigenvalues unchanged.
        for (int k = 0; k < n; ++k) {
          const double akp = at(k, p);
          const double akq = at(k, q);
          at(k, p) = c * akp - s * akq;
          at(k, q) = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = at(p, k);
          const double aqk = at(q, k);
          at(p, k) = c * apk - s * aqk;
          at(q, k) = s * apk + c * aqk;
        }
      }
    }
  }
  double smallest = infinity;
  for (int i = 0; i < n; ++i) smallest = std::min(smallest, at(i, i));
  return smallest;
}

std::vector<double> correlation_from_list(const std::vector<double>& entries, int n,
                                          std::string_view what) {
  // Three variables have 3 packed or 9 full entries. The two counts differ for every n from 1 up,
  // so the length alone tells the forms apart; a single variable may give no entry or just its 1.
  const std::size_t packed = static_cast<std::size_t>(n) * (n - 1) / 2;
  const std::size_t full = static_cast<std::size_t>(n) * n;
  if (entries.size() == full) return pack_checked(entries, n, what);
  if (entries.size() == packed) {
    // Expands the triangle to a full matrix so that both forms go through the same checks.
    // Diagonal and symmetry then hold by construction, unless an entry is NaN.
    std::vector<double> matrix(full, 0.0);
    std::size_t k = 0;
    for (int i = 0; i < n; ++i) {
      matrix[static_cast<std::size_t>(i) * n + i] = 1.0;
      for (int j = 0; j < i; ++j, ++k) {
        matrix[static_cast<std::size_t>(i) * n + j] = entries[k];
        matrix[static_cast<std::size_t>(j) * n + i] = entries[k];
      }
    }
    return pack_checked(matrix, n, what);
  }
  throw InputError(std::string(what) + " has " + counted(entries.size(), "entry", "entries") +
                   "; " + std::to_string(n) + " variables need " + std::to_string(packed) +
                   " (packed lower triangle) or " + std::to_string(full) + " (full matrix)");
}

std::vector<double> correlation_from_rows(const std::vector<std::vector<double>>& rows, int n,
                                          std::string_view what) {
  // The row count and each row length are checked before flattening, because pack_checked indexes
  // n*n entries without looking at the size.
  if (rows.size() != static_cast<std::size_t>(n))
    throw InputError(std::string(what) + " has " + counted(rows.size(), "row", "rows") + "; " +
                     std::to_string(n) + " variables need " + std::to_string(n));
  std::vector<double> full;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].size() != static_cast<std::size_t>(n))
      throw InputError(std::string(what) + ": row " + std::to_string(i + 1) + " has " +
                       counted(rows[i].size(), "entry", "entries") + ", expected " +
                       std::to_string(n));
    full.insert(full.end(), rows[i].begin(), rows[i].end());
  }
  return pack_checked(full, n, what);
}

// Must run before evaluate, which relies on the sizes and ranges set up here. Works in place and
// throws at the first fault, so after an exception the problem may be partly completed.
void complete_and_check(Problem& p, const std::optional<CorrelationInput>& corr) {
  // The t types need at least one degree of freedom; the other types may also have nu = 0.
  if (p.type == ProblemType::mvt || p.type == ProblemType::bvt) {
    if (p.nu < 1 || p.nu > max_nu)
      throw InputError("nu: " + std::to_string(p.nu) + " is outside 1 to " +
                       std::to_string(max_nu));
  } else if (p.nu < 0 || p.nu > max_nu) {
    throw InputError("nu: " + std::to_string(p.nu) + " is outside 1 to " + std::to_string(max_nu));
  }

  // Every argument of a cdf is acceptable, infinities included; evaluate answers those itself.
  if (p.type == ProblemType::cdf) return;
  if (p.type == ProblemType::quantile) {
    // The ends 0 and 1 are allowed and give infinite quantiles; NaN fails the negated test.
    if (!(p.x >= 0.0 && p.x <= 1.0))
      throw InputError("probability " + format_number(p.x) + " is outside [0, 1]");
    return;
  }

  if (p.lower.empty() && p.upper.empty())
    throw InputError("no limits: give the lower limits, the upper limits or both");
  // At most one side is still empty here. Upper limits 1 and 2 alone become the ranges (-inf, 1)
  // and (-inf, 2).
  if (p.lower.empty()) p.lower.assign(p.upper.size(), -infinity);
  if (p.upper.empty()) p.upper.assign(p.lower.size(), infinity);
  if (p.lower.size() != p.upper.size())
    throw InputError(counted(p.lower.size(), "lower limit", "lower limits") + " but " +
                     counted(p.upper.size(), "upper limit", "upper limits"));
  const std::size_t n = p.lower.size();
  if (is_bivariate(p.type) && n != 2)
    throw InputError("a bivariate problem has 2 variables, not " + std::to_string(n));
  if (is_multivariate(p.type) && n > static_cast<std::size_t>(max_dimension))
    throw InputError("dimension " + std::to_string(n) + " is out of range (1 to " +
                     std::to_string(max_dimension) + " variables)");
  // Equal limits are allowed: a range of a single point is a valid problem.
  for (std::size_t i = 0; i < n; ++i) {
    if (p.lower[i] == infinity)
      throw InputError(variable_label(i) + ": lower limit +inf leaves no range");
    if (p.upper[i] == -infinity)
      throw InputError(variable_label(i) + ": upper limit -inf leaves no range");
    if (p.lower[i] > p.upper[i])
      throw InputError(variable_label(i) + ": lower limit " + format_number(p.lower[i]) +
                       " is above upper limit " + format_number(p.upper[i]));
  }

  // The size is now 2 or at most max_dimension, so the conversion loses nothing.
  const int dimension = static_cast<int>(n);
  if (!corr) {
    // One zero for each pair: three variables get 3 zeros, a single variable an empty list.
    p.corr.assign(n * (n - 1) / 2, 0.0);
  } else if (const auto* list = std::get_if<std::vector<double>>(&*corr)) {
    p.corr = correlation_from_list(*list, dimension, "corr");
  } else {
    p.corr =
        correlation_from_rows(std::get<std::vector<std::vector<double>>>(*corr), dimension, "corr");
  }

  // Only the multivariate routines take a budget and tolerances, so other problems are not refused
  // over them. Zero is a valid tolerance.
  if (is_multivariate(p.type)) {
    if (p.maxcalls < 1) throw InputError("maxcalls: " + std::to_string(p.maxcalls) + " is below 1");
    if (!(std::isfinite(p.abstol) && p.abstol >= 0.0))
      throw InputError("abstol: " + format_number(p.abstol) + " is not a finite number >= 0");
    if (!(std::isfinite(p.reltol) && p.reltol >= 0.0))
      throw InputError("reltol: " + format_number(p.reltol) + " is not a finite number >= 0");
  }
}

// Expects a problem that complete_and_check has accepted; sizes and ranges are not tested again
// here.
Result evaluate(const Problem& p) {
  switch (p.type) {
    case ProblemType::mvn:
    case ProblemType::mvt:
      return multivariate_probability(p);
    case ProblemType::bvn:
    case ProblemType::bvt:
      // Sets only the value; has_estimate stays false, so a caller can tell that errest and status
      // carry nothing.
      return Result{bivariate_probability(p)};
    case ProblemType::cdf: {
      if (std::isinf(p.x)) return Result{p.x > 0 ? 1.0 : 0.0};
      return Result{uses_t(p) ? mvstdt_(&p.nu, &p.x) : mvphi_(&p.x)};
    }
    case ProblemType::quantile: {
      // The library answers the ends with a large finite cut-off; the quantiles there are
      // the infinities.
      if (p.x == 0.0) return Result{-infinity};
      // Exact comparison: any probability strictly between 0 and 1, however close to an end, goes
      // to the library.
      if (p.x == 1.0) return Result{infinity};
      return Result{uses_t(p) ? stdinv_(&p.nu, &p.x) : phinv_(&p.x)};
    }
  }
  return Result{};
}

std::vector<Result> evaluate_all(const std::vector<Problem>& problems,
                                 std::vector<std::string>& errors, const ProgressCallback& progress,
                                 unsigned threads) {
  // Discards whatever the caller had in `errors` and gives every position an empty message, so
  // that both paths below can write by index.
  errors.assign(problems.size(), std::string());
  // 0 takes this path too; it stands for one thread per hardware thread, not for none.
  if (threads != 1) return evaluate_threaded(problems, errors, progress, threads);
  std::vector<Result> results(problems.size());
  for (std::size_t i = 0; i < problems.size(); ++i) {
    try {
      results[i] = evaluate(problems[i]);
    } catch (const InputError& e) {
      // The refused problem keeps a default Result with value 0, so callers must look at `errors`
      // before using a result.
      errors[i] = e.what();
    }
    // Called after failures as well, so the count always reaches the number of problems.
    if (progress) progress(i + 1);
  }
  return results;
}

}  // namespace tavolimbra::cli
