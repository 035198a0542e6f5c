// The settings of one batch line, read from a JSON object.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "request.hpp"

namespace tavolimbra::cli {

// Settings from one JSON object such as
//   {"problem": "mvn", "lower": ["-inf", -1], "upper": [1, "inf"], "cov": [[1, 0.5], [0.5, 1]]}
// Numbers are JSON numbers or the strings "inf", "-inf", "nan"; a matrix is a list of rows
// or a flat list ("corr" also the packed lower triangle, a bivariate "corr" one number).
// Unknown keys and values of the wrong type throw InputError naming the key; what the
// values mean is for the library to check.
Settings settings_from_json(const nlohmann::json& object);

// One line of JSON text, refusing an object with the same key twice (InputError "duplicate
// key ..."), which a plain parse would resolve silently in favour of the last; malformed
// text throws nlohmann::json::exception.
nlohmann::json parse_json_line(const std::string& text);

}  // namespace tavolimbra::cli
