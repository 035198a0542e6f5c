// What the tool writes: answers as readable text or as JSON objects, and the progress line
// of a long batch on a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "parse.hpp"
#include "request.hpp"

namespace tavolimbra::cli {

// A number for JSON, which has no infinities or NaN: those become "inf", "-inf", "nan".
nlohmann::json json_number(double x);

// What a status means, in a sentence for a person.
std::string status_sentence(Status status);

// An answer as a JSON object: "problem", the x, p or nu it was asked for, "value", and for
// the rectangles "error", "status" (a word), "evaluations" and "method".
nlohmann::json answer_json(const Settings& settings, const Answer& answer);

// An answer as lines of text for a person.
void write_text(std::ostream& out, const Settings& settings, const Answer& answer);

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
