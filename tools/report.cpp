// Text and JSON forms of the tool's answers, and the progress line of a batch. Numbers are
// written in their shortest round-trip form, so a script reads back exactly the double the
// library returned.
#include "report.hpp"

#include <cmath>
#include <cstdio>

namespace tavolimbra::cli {

namespace {

// Two significant digits are enough for a person to judge an error, so 0.000012345 prints as
// 1.2e-05; answer_json writes the same estimate at full precision through json_number.
std::string short_estimate(double e) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2g", e);
  return buffer;
}

// The cdf and quantile commands serve both distributions, so there a nu other than inf selects
// Student t. The mvt and bvt commands count as t even when nu is inf, and their JSON then carries
// nu as the word "inf".
bool is_t(const Settings& s) {
  return s.command == Command::mvt || s.command == Command::bvt || s.nu != inf;
}

std::string distribution_label(const Settings& s) {
  return is_t(s) ? "Student t, nu = " + shortest(s.nu) : std::string("standard normal");
}

// write_text returns for cdf and quantile before it gets here, so the default branch stands for
// bvn and bvt.
std::string rectangle_label(const Settings& s) {
  switch (s.command) {
    case Command::mvn:
    case Command::mvt: {
      // The limits give the dimension: make_request has already filled an omitted lower list to
      // the length of upper.
      const std::size_t n = s.lower.size();
      return std::string(s.command == Command::mvn ? "multivariate normal probability, "
                                                   : "multivariate t probability, ") +
             std::to_string(n) + (n == 1 ? " variable" : " variables") +
             (s.command == Command::mvt ? ", nu = " + shortest(s.nu) : std::string());
    }
    default:
      // A single correlation shows up here as rho, because make_request moves it there and resets
      // the form to none; any other form means a matrix was supplied.
      return std::string(s.command == Command::bvn ? "bivariate normal probability"
                                                   : "bivariate t probability") +
             (s.outside ? " that both variables lie outside their ranges" : "") +
             (s.command == Command::bvt ? ", nu = " + shortest(s.nu) : std::string()) +
             (s.form == MatrixForm::none ? ", rho = " + shortest(s.rho)
                                         : std::string(", matrix as given"));
  }
}

// Starting from an explicit array makes an empty list come out as [] rather than null.
nlohmann::json json_numbers(const std::vector<double>& xs) {
  nlohmann::json j = nlohmann::json::array();
  for (double x : xs) j.push_back(json_number(x));
  return j;
}

// An n·n row-major matrix as a list of n rows.
nlohmann::json json_rows(const std::vector<double>& m, std::size_t n) {
  nlohmann::json j = nlohmann::json::array();
  for (std::size_t i = 0; i < n; ++i) {
    nlohmann::json row = nlohmann::json::array();
    // Row i starts at i * n, so with n = 2 the second row is m[2], m[3]; m must hold n * n
    // entries.
    for (std::size_t k = 0; k < n; ++k) row.push_back(json_number(m[i * n + k]));
    j.push_back(std::move(row));
  }
  return j;
}

// Joins count entries starting at first, with single spaces between them and none in front; first
// + count must not exceed the size of xs. A matrix row is printed by passing i * n as first.
std::string text_numbers(const std::vector<double>& xs, std::size_t first, std::size_t count) {
  std::string text;
  for (std::size_t i = first; i < first + count; ++i)
    text += (i > first ? " " : "") + shortest(xs[i]);
  return text;
}

}  // namespace

nlohmann::json json_number(double x) {
  if (std::isfinite(x)) return x;
  // NaN has to be caught before the sign test: it compares false with 0 and would otherwise be
  // labelled "-inf".
  if (std::isnan(x)) return "nan";
  return x > 0 ? "inf" : "-inf";
}

std::string status_sentence(Status status) {
  switch (status) {
    case Status::converged:
      return "the error estimate is within the requested tolerance";
    case Status::budget_exhausted:
      return "maxcalls was spent before the requested tolerance was reached; value and error "
             "estimate are the best reached";
  }
  // Reached only by a value outside the cases above. With no default in the switch, compilers that
  // warn about unhandled enumerators can point out a status added later.
  return "unknown status";
}

nlohmann::json answer_json(const Settings& s, const Answer& a) {
  nlohmann::json j;
  j["problem"] = std::string(command_name(s.command));
  if (s.command == Command::cdf) j["x"] = json_number(s.x);
  // Settings keeps the cdf argument and the quantile probability in the same field x; only the key
  // tells them apart.
  if (s.command == Command::quantile) j["p"] = json_number(s.x);
  if (is_t(s)) j["nu"] = json_number(s.nu);
  j["value"] = json_number(a.result.value);
  // The univariate functions set nothing but the value, so writing these fields for them would
  // present defaults as results.
  if (a.has_estimate) {
    j["error"] = json_number(a.result.error);
    j["status"] = to_string(a.result.status);
    j["evaluations"] = a.result.evaluations;
    j["method"] = to_string(a.result.method);
  }
  if (a.log) {
    j["log_value"] = json_number(a.log->log_value);
    j["log_error"] = json_number(a.log->log_error);
    j["log_status"] = to_string(a.log->status);
  }
  if (a.gradient) {
    const Gradient& g = *a.gradient;
    // The length of the lower gradient is the number of variables, which json_rows needs to cut
    // the flat covariance derivatives into rows.
    const std::size_t n = g.lower.size();
    j["grad_lower"] = json_numbers(g.lower);
    j["grad_upper"] = json_numbers(g.upper);
    j["grad_mean"] = json_numbers(g.mean);
    j["grad_cov"] = json_rows(g.cov, n);
    j["grad_lower_error"] = json_numbers(g.lower_error);
    j["grad_upper_error"] = json_numbers(g.upper_error);
    j["grad_mean_error"] = json_numbers(g.mean_error);
    j["grad_cov_error"] = json_rows(g.cov_error, n);
    j["grad_undefined"] = g.undefined;
  }
  if (a.log_gradient) {
    const LogGradient& g = *a.log_gradient;
    j["log_grad_lower"] = json_numbers(g.lower);
    j["log_grad_upper"] = json_numbers(g.upper);
    j["log_grad_mean"] = json_numbers(g.mean);
    j["log_grad_lower_error"] = json_numbers(g.lower_error);
    j["log_grad_upper_error"] = json_numbers(g.upper_error);
    j["log_grad_mean_error"] = json_numbers(g.mean_error);
    j["log_grad_cov"] = json_rows(g.cov, g.lower.size());
    j["log_grad_cov_error"] = json_rows(g.cov_error, g.lower.size());
    j["log_grad_undefined"] = g.undefined;
  }
  return j;
}

void write_text(std::ostream& out, const Settings& s, const Answer& a) {
  switch (s.command) {
    case Command::cdf:
      out << distribution_label(s) << ": P(X <= " << shortest(s.x)
          << ") = " << shortest(a.result.value) << "\n";
      return;
    case Command::quantile:
      out << distribution_label(s) << ": quantile of " << shortest(s.x) << " = "
          << shortest(a.result.value) << "\n";
      return;
    // Everything below assumes a rectangle, with an error estimate, a status and a method.
    default:
      break;
  }
  out << rectangle_label(s) << "\n  value           " << shortest(a.result.value)
      << "\n  error estimate  " << short_estimate(a.result.error) << "\n  status          "
      << to_string(a.result.status) << ": " << status_sentence(a.result.status)
      << "\n  evaluations     " << a.result.evaluations << "\n  method          "
      << to_string(a.result.method) << "\n";
  if (a.log)
    out << "  log value       " << shortest(a.log->log_value) << " (error "
        << short_estimate(a.log->log_error) << ", " << to_string(a.log->status) << ")\n";
  if (a.gradient) {
    const Gradient& g = *a.gradient;
    const std::size_t n = g.lower.size();
    out << "  d/d lower       " << text_numbers(g.lower, 0, n) << "\n  d/d upper       "
        << text_numbers(g.upper, 0, n) << "\n  d/d mean        " << text_numbers(g.mean, 0, n)
        << "\n";
    // Only the first row carries the label; later rows are indented by the same 18 characters so
    // the columns start together.
    for (std::size_t i = 0; i < n; ++i)
      out << (i == 0 ? "  d/d cov         " : "                  ") << text_numbers(g.cov, i * n, n)
          << "\n";
    if (g.undefined) out << "  some derivatives do not exist here (nan)\n";
  }
  if (a.log_gradient) {
    // The text form gives the log derivatives for limits and mean only; those for the covariance,
    // and the error estimates, are in the JSON form.
    const LogGradient& g = *a.log_gradient;
    const std::size_t n = g.lower.size();
    out << "  d log P/d lower " << text_numbers(g.lower, 0, n) << "\n  d log P/d upper "
        << text_numbers(g.upper, 0, n) << "\n  d log P/d mean  " << text_numbers(g.mean, 0, n)
        << "\n";
  }
}

// Whether to draw is settled once here. An active line has a total of at least min_batch, so the
// percentage in update never divides by zero.
ProgressLine::ProgressLine(std::ostream& out, bool enabled, std::size_t total,
                           std::chrono::milliseconds interval)
    : out_(out), active_(enabled && total >= min_batch), total_(total), interval_(interval) {}

void ProgressLine::update(std::size_t done) {
  if (!active_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call draws at once and the final count is drawn whatever the interval; other calls
  // within the interval of the last drawing are dropped.
  if (drawn_ && done < total_ && now - last_ < interval_) return;
  last_ = now;
  drawn_ = true;
  // The carriage return rewrites the line in place, and the flush is needed because no newline
  // follows. The division rounds down: 299 of 300 shows 99%, and 100% appears only when done
  // reaches the total.
  out_ << "\r" << done << "/" << total_ << " problems (" << (100 * done / total_) << "%)"
       << std::flush;
}

void ProgressLine::finish() {
  if (!active_ || !drawn_) return;
  // Blank the counter so that what follows on the terminal starts on a clean line.
  out_ << "\r\033[K" << std::flush;
  // A second finish then does nothing, and a later update would draw immediately.
  drawn_ = false;
}

}  // namespace tavolimbra::cli
