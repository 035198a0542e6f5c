// What the tool writes: results as readable text or as JSON objects, the status codes in
// words, and the progress line of a long batch on a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "problem.hpp"

namespace tavolimbra::cli {

// The shortest decimal that reads back to the same double; inf, -inf and nan spelt out.
std::string shortest(double x);

// The status of a multivariate result in words.
std::string status_text(int status);

// A result as a JSON object. JSON has no infinities, so those become the strings "inf" and
// "-inf".
nlohmann::json result_json(const Problem& problem, const Result& result);

// A result as lines of text for a person.
void write_text(std::ostream& out, const Problem& problem, const Result& result);

// A one-line counter of finished problems, rewritten in place on a terminal. It stays silent
// unless it is enabled (standard error is a terminal) and the batch has at least
// `min_batch` problems; it redraws at most every `interval` and clears its line at the end.
class ProgressLine {
 public:
  static constexpr std::size_t min_batch = 100;

  ProgressLine(std::ostream& out, bool enabled, std::size_t total,
               std::chrono::milliseconds interval = std::chrono::milliseconds(100));
  void update(std::size_t done);
  void finish();

 private:
  std::ostream& out_;
  bool active_;
  std::size_t total_;
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point last_{};
  bool drawn_ = false;
};

}  // namespace tavolimbra::cli
