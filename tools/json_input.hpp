// Problems read from JSON, one object per line of a batch.
#pragma once

#include <nlohmann/json.hpp>

#include "problem.hpp"

namespace tavolimbra::cli {

// A checked problem from one JSON object such as
//   {"problem": "mvn", "lower": ["-inf", -1], "upper": [1, "inf"], "corr": [0.5]}
// Limits are numbers or the strings "inf", "+inf", "-inf"; "corr" is a flat list (packed
// lower triangle or full matrix) or a list of rows; bivariate problems also take "rho".
// Throws InputError naming the faulty key.
Problem problem_from_json(const nlohmann::json& object);

}  // namespace tavolimbra::cli
