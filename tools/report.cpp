// Text and JSON forms of the tool's results, and the progress line of a batch. Numbers are
// written in their shortest round-trip form, so a script reads back exactly the double the
// library returned.
#include "report.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "tavolimbra/tavolimbra.h"

namespace tavolimbra::cli {

namespace {

nlohmann::json json_number(double x) {
  if (std::isfinite(x)) return x;
  if (std::isnan(x)) return "nan";
  return x > 0 ? "inf" : "-inf";
}

std::string short_estimate(double e) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2g", e);
  return buffer;
}

std::string distribution_label(const Problem& p) {
  return p.nu > 0 ? "Student t, nu = " + std::to_string(p.nu) : std::string("standard normal");
}

}  // namespace

std::string shortest(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

std::string status_text(int status) {
  switch (status) {
    case TAVOLIMBRA_STATUS_OK:
      return "the error estimate is within the requested tolerance";
    case TAVOLIMBRA_STATUS_BUDGET_SPENT:
      return "maxcalls was spent before the requested tolerance was reached; value and error "
             "estimate are the best reached";
    case TAVOLIMBRA_STATUS_REFUSED:
      return "the library refused the problem";
    default:
      return "unknown status";
  }
}

nlohmann::json result_json(const Problem& p, const Result& r) {
  nlohmann::json j;
  j["problem"] = std::string(type_name(p.type));
  if (p.type == ProblemType::cdf) j["x"] = json_number(p.x);
  if (p.type == ProblemType::quantile) j["p"] = json_number(p.x);
  if (p.nu > 0) j["nu"] = p.nu;
  j["value"] = json_number(r.value);
  if (r.has_estimate) {
    j["errest"] = json_number(r.errest);
    j["status"] = r.status;
    j["status_text"] = status_text(r.status);
  }
  return j;
}

void write_text(std::ostream& out, const Problem& p, const Result& r) {
  switch (p.type) {
    case ProblemType::mvn:
    case ProblemType::mvt:
      out << (p.type == ProblemType::mvn ? "multivariate normal probability, "
                                         : "multivariate t probability, ")
          << p.lower.size() << (p.lower.size() == 1 ? " variable" : " variables");
      if (p.type == ProblemType::mvt) out << ", nu = " << p.nu;
      out << "\n  value           " << shortest(r.value) << "\n  error estimate  "
          << short_estimate(r.errest) << "\n  status          " << r.status << ": "
          << status_text(r.status) << "\n";
      break;
    case ProblemType::bvn:
    case ProblemType::bvt:
      out << (p.type == ProblemType::bvn ? "bivariate normal probability"
                                         : "bivariate t probability")
          << (p.outside ? " that both variables lie outside their ranges" : "");
      if (p.type == ProblemType::bvt) out << ", nu = " << p.nu;
      out << ", rho = " << shortest(p.corr[0]) << "\n  value  " << shortest(r.value) << "\n";
      break;
    case ProblemType::cdf:
      out << distribution_label(p) << ": P(X <= " << shortest(p.x) << ") = " << shortest(r.value)
          << "\n";
      break;
    case ProblemType::quantile:
      out << distribution_label(p) << ": quantile of " << shortest(p.x) << " = "
          << shortest(r.value) << "\n";
      break;
  }
}

ProgressLine::ProgressLine(std::ostream& out, bool enabled, std::size_t total,
                           std::chrono::milliseconds interval)
    : out_(out), active_(enabled && total >= min_batch), total_(total), interval_(interval) {}

void ProgressLine::update(std::size_t done) {
  if (!active_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && done < total_ && now - last_ < interval_) return;
  last_ = now;
  drawn_ = true;
  out_ << "\r" << done << "/" << total_ << " problems (" << (100 * done / total_) << "%)"
       << std::flush;
}

void ProgressLine::finish() {
  if (!active_ || !drawn_) return;
  // Blank the counter so that what follows on the terminal starts on a clean line.
  out_ << "\r\033[K" << std::flush;
  drawn_ = false;
}

}  // namespace tavolimbra::cli
