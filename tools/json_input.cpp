// Reads a batch line: every key with its expected JSON type, unknown keys refused (a
// misspelt "maxcall" must not silently fall back to the default). The values go to the
// library unchecked, as those of the command line do.
#include "json_input.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "parse.hpp"

namespace tavolimbra::cli {

namespace {

using nlohmann::json;

// A quoted value passes only if it parses to something non-finite: "inf" is returned, while "0.5"
// parses to a finite number, falls out of the block and gets the same error as a wrong type.
double real_from_json(const json& value, const std::string& what) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    // JSON has no infinities or NaN; only those are written as strings.
    const double x = parse_real(value.get<std::string>(), what);
    if (!std::isfinite(x)) return x;
  }
  throw InputError(what + ": expected a number or \"inf\", \"-inf\", \"nan\"");
}

// Positions in messages count from 1, so a bad second entry of "lower" is reported as lower[2]. An
// empty list gives an empty vector, not an error.
std::vector<double> reals_from_json(const json& value, const std::string& what) {
  if (!value.is_array()) throw InputError(what + ": expected a list of numbers");
  std::vector<double> out;
  for (std::size_t i = 0; i < value.size(); ++i)
    out.push_back(real_from_json(value[i], what + "[" + std::to_string(i + 1) + "]"));
  return out;
}

// A list of rows (a square matrix) or one flat list of entries.
std::vector<double> matrix_from_json(const json& value, const std::string& what) {
  // A bare number becomes a one-entry vector, which is how a bivariate "corr" such as 0.5 arrives.
  if (value.is_number()) return {value.get<double>()};
  if (!value.is_array()) throw InputError(what + ": expected a list of rows or of numbers");
  // std::all_of is true for an empty range, so the emptiness test is what sends [] down the flat
  // path. A mixture such as [[1, 0.5], 0.5] also counts as flat and then fails in reals_from_json,
  // at entry 1.
  const bool rows = !value.empty() && std::all_of(value.begin(), value.end(),
                                                  [](const json& v) { return v.is_array(); });
  if (!rows) return reals_from_json(value, what);
  std::vector<std::vector<double>> matrix;
  for (std::size_t i = 0; i < value.size(); ++i)
    matrix.push_back(reals_from_json(value[i], what + " row " + std::to_string(i + 1)));
  return square_matrix(matrix, what);
}

// Loadings: n rows of k entries each (or one flat list of n*k), row by row.
std::vector<double> loadings_from_json(const json& value, const std::string& what) {
  // Unlike matrix_from_json, this refuses a bare number, and its rows need only equal lengths, not
  // a square shape.
  if (!value.is_array()) throw InputError(what + ": expected a list of rows or of numbers");
  const bool rows = !value.empty() && std::all_of(value.begin(), value.end(),
                                                  [](const json& v) { return v.is_array(); });
  if (!rows) return reals_from_json(value, what);
  std::vector<double> out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto row = reals_from_json(value[i], what + " row " + std::to_string(i + 1));
    // value[0] is known to be an array here, because every element passed the test above. With
    // [[1, 2], [3]] the second row has 1 entry against 2 and is refused; without this check the
    // flattened list would hide where the rows were uneven.
    if (row.size() != value[0].size())
      throw InputError(what + ": row " + std::to_string(i + 1) + " has " +
                       std::to_string(row.size()) + " entries, row 1 " +
                       std::to_string(value[0].size()));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// The parser stores non-negative integers as unsigned and negative ones as signed, and
// is_number_integer is true for both, hence the two separate branches.
std::int64_t int64_from_json(const json& value, const std::string& what) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // The comparison must come before the cast: 9223372036854775808 fits the unsigned type but is
    // one more than INT64_MAX.
    if (u > static_cast<std::uint64_t>(INT64_MAX))
      throw InputError(what + ": " + std::to_string(u) +
                       " is out of the range of a 64-bit integer");
    return static_cast<std::int64_t>(u);
  }
  // Numbers written with a fraction or exponent, such as 1e6, are stored as doubles and end up
  // here, as do integers too large for 64 bits.
  if (value.is_number()) return whole_int64(value.get<double>(), what);
  throw InputError(what + ": expected a whole number");
}

std::uint64_t uint64_from_json(const json& value, const std::string& what) {
  // Read directly as an integer, since a detour through double would lose digits above 2^53. A
  // negative integer is not unsigned, so -1 goes on to whole_uint64 as -1.0.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number()) return whole_uint64(value.get<double>(), what);
  throw InputError(what + ": expected a whole number >= 0");
}

bool flag_from_json(const json& value, const std::string& what) {
  if (!value.is_boolean()) throw InputError(what + ": expected true or false");
  return value.get<bool>();
}

Command command_from_json(const json& object) {
  const auto it = object.find("problem");
  if (it == object.end())
    throw InputError("missing key \"problem\" (mvn, mvt, bvn, bvt, cdf or quantile)");
  if (!it->is_string()) throw InputError("problem: expected a string");
  const std::string name = it->get<std::string>();
  // Names are compared with command_name, so the spelling is not repeated here, but a new command
  // has to be added to this list to be recognised.
  for (Command c :
       {Command::mvn, Command::mvt, Command::bvn, Command::bvt, Command::cdf, Command::quantile})
    if (name == command_name(c)) return c;
  throw InputError("problem: unknown problem '" + name + "' (mvn, mvt, bvn, bvt, cdf or quantile)");
}

// "problem" and "id" are accepted for every command, though the id is not read into the settings
// here. A key read in settings_from_json must also be listed here, or it is refused before it is
// reached.
std::vector<std::string> allowed_keys(Command c) {
  std::vector<std::string> keys{"problem", "id"};
  switch (c) {
    case Command::mvt:
      keys.push_back("nu");
      // The t variants take "nu" plus everything their normal counterpart takes, so the case order
      // matters.
      [[fallthrough]];
    case Command::mvn:
      keys.insert(keys.end(),
                  {"lower", "upper", "cov", "corr", "mean", "method", "seed", "maxcalls", "abstol",
                   "reltol", "gradient", "gradient_method", "log", "loadings", "uniquenesses"});
      break;
    case Command::bvt:
      keys.push_back("nu");
      [[fallthrough]];
    case Command::bvn:
      keys.insert(keys.end(), {"lower", "upper", "corr", "rho", "outside"});
      break;
    case Command::cdf:
      keys.insert(keys.end(), {"x", "nu"});
      break;
    case Command::quantile:
      keys.insert(keys.end(), {"p", "nu"});
      break;
  }
  return keys;
}

}  // namespace

json parse_json_line(const std::string& text) {
  // The keys seen so far in each object being read, innermost last.
  std::vector<std::vector<std::string>> open;
  // The callback sees each key as it is read, before the parser could overwrite an earlier value.
  // Nested objects have their own lists, so {"a": {"b": 1}, "b": 2} is accepted.
  const json::parser_callback_t check = [&open](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case json::parse_event_t::key: {
        const std::string key = parsed.get<std::string>();
        // A key event comes only after the object_start of its object, so the stack is not empty
        // here.
        auto& keys = open.back();
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
          throw InputError("duplicate key \"" + key + "\"");
        keys.push_back(key);
        break;
      }
      default:
        break;
    }
    // Returning false would drop the element from the result.
    return true;
  };
  return json::parse(text, check);
}

Settings settings_from_json(const json& object) {
  if (!object.is_object()) throw InputError("expected a JSON object");
  Settings s;
  s.command = command_from_json(object);
  // Keys are checked before their values are read, so a misspelt key is reported ahead of a wrong
  // type in another value.
  const auto keys = allowed_keys(s.command);
  for (const auto& [key, value] : object.items()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
      throw InputError("unknown key \"" + key + "\" for a " + std::string(command_name(s.command)) +
                       " problem");
  }
  // The object is const, and operator[] on a const object requires the key to exist, so each
  // optional lookup below is guarded by this test.
  const auto has = [&](const char* key) { return object.contains(key); };

  if (has("nu"))
    s.nu = real_from_json(object["nu"], "nu");
  else if (s.command == Command::mvt || s.command == Command::bvt)
    throw InputError("missing key \"nu\"");

  // Both commands store their single argument in s.x, and s.command tells a point from a
  // probability. For them "nu" is optional.
  if (s.command == Command::cdf || s.command == Command::quantile) {
    const char* key = s.command == Command::cdf ? "x" : "p";
    if (!has(key)) throw InputError(std::string("missing key \"") + key + "\"");
    s.x = real_from_json(object[key], key);
    return s;
  }

  if (has("lower")) s.lower = reals_from_json(object["lower"], "lower");
  if (has("upper")) s.upper = reals_from_json(object["upper"], "upper");
  if (has("mean")) s.mean = reals_from_json(object["mean"], "mean");
  if (has("cov") && has("corr")) throw InputError("give either \"cov\" or \"corr\", not both");
  if (has("corr") && has("rho")) throw InputError("give either \"corr\" or \"rho\", not both");
  if (has("cov")) {
    s.form = MatrixForm::cov;
    s.matrix = matrix_from_json(object["cov"], "cov");
  }
  if (has("corr")) {
    s.form = MatrixForm::corr;
    s.matrix = matrix_from_json(object["corr"], "corr");
  }
  // A matrix and the loadings share s.matrix, with s.form saying which it holds, so accepting both
  // would overwrite the first.
  if ((has("cov") || has("corr")) && (has("loadings") || has("uniquenesses")))
    throw InputError("give either a matrix or \"loadings\" and \"uniquenesses\", not both");
  // Either key alone selects the factor form; the absent one leaves its field as it was.
  if (has("loadings") || has("uniquenesses")) {
    s.form = MatrixForm::factor;
    if (has("loadings")) s.matrix = loadings_from_json(object["loadings"], "loadings");
    if (has("uniquenesses"))
      s.uniquenesses = reals_from_json(object["uniquenesses"], "uniquenesses");
  }
  if (has("rho")) s.rho = real_from_json(object["rho"], "rho");
  if (has("outside")) s.outside = flag_from_json(object["outside"], "outside");
  if (has("gradient")) s.gradient = flag_from_json(object["gradient"], "gradient");
  if (has("log")) s.log = flag_from_json(object["log"], "log");
  if (has("gradient_method")) {
    // Checked first because get on another type would throw the JSON library's own exception
    // instead of an InputError naming the key.
    if (!object["gradient_method"].is_string())
      throw InputError("gradient_method: expected a string");
    s.gradient_method = parse_gradient_method(object["gradient_method"].get<std::string>());
  }

  if (has("method")) {
    if (!object["method"].is_string()) throw InputError("method: expected a string");
    s.options.method = parse_method(object["method"].get<std::string>());
  }
  // Options without a key keep the defaults of Settings.
  if (has("seed")) s.options.seed = uint64_from_json(object["seed"], "seed");
  if (has("maxcalls")) s.options.max_evaluations = int64_from_json(object["maxcalls"], "maxcalls");
  if (has("abstol")) s.options.abs_tol = real_from_json(object["abstol"], "abstol");
  if (has("reltol")) s.options.rel_tol = real_from_json(object["reltol"], "reltol");
  return s;
}

}  // namespace tavolimbra::cli
