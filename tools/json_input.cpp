// Builds a problem from a JSON object: every key is read with its expected type, unknown
// keys are refused (a misspelt "maxcall" must not silently fall back to the default), and
// the assembled problem goes through the same checks as one given on the command line.
#include "json_input.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace tavolimbra::cli {

namespace {

using nlohmann::json;

double real_from_json(const json& value, const std::string& what) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    const double x = parse_real(text, what);
    // Only the infinities are written as strings; JSON has no other way to carry them.
    if (std::isinf(x)) return x;
  }
  throw InputError(what + ": expected a number or \"inf\", \"-inf\"");
}

std::vector<double> reals_from_json(const json& value, const std::string& what) {
  if (!value.is_array()) throw InputError(what + ": expected a list of numbers");
  std::vector<double> out;
  for (std::size_t i = 0; i < value.size(); ++i)
    out.push_back(real_from_json(value[i], what + "[" + std::to_string(i + 1) + "]"));
  return out;
}

int integer_from_json(const json& value, const std::string& what, long long low, long long high) {
  if (!value.is_number()) throw InputError(what + ": expected a whole number");
  return checked_integer(value.get<double>(), what, low, high);
}

CorrelationInput correlation_from_json(const json& value) {
  if (value.is_number()) return std::vector<double>{value.get<double>()};
  if (!value.is_array()) throw InputError("corr: expected a list of numbers or a list of rows");
  const bool rows = !value.empty() && std::all_of(value.begin(), value.end(),
                                                  [](const json& v) { return v.is_array(); });
  if (!rows) return reals_from_json(value, "corr");
  std::vector<std::vector<double>> matrix;
  for (std::size_t i = 0; i < value.size(); ++i)
    matrix.push_back(reals_from_json(value[i], "corr row " + std::to_string(i + 1)));
  return matrix;
}

ProblemType type_from_json(const json& object) {
  const auto it = object.find("problem");
  if (it == object.end())
    throw InputError("missing key \"problem\" (mvn, mvt, bvn, bvt, cdf or quantile)");
  if (!it->is_string()) throw InputError("problem: expected a string");
  const std::string name = it->get<std::string>();
  for (ProblemType t : {ProblemType::mvn, ProblemType::mvt, ProblemType::bvn, ProblemType::bvt,
                        ProblemType::cdf, ProblemType::quantile})
    if (name == type_name(t)) return t;
  throw InputError("problem: unknown problem '" + name + "' (mvn, mvt, bvn, bvt, cdf or quantile)");
}

std::vector<std::string> allowed_keys(ProblemType t) {
  std::vector<std::string> keys{"problem", "id"};
  switch (t) {
    case ProblemType::mvt:
      keys.push_back("nu");
      [[fallthrough]];
    case ProblemType::mvn:
      keys.insert(keys.end(), {"lower", "upper", "corr", "maxcalls", "abstol", "reltol"});
      break;
    case ProblemType::bvt:
      keys.push_back("nu");
      [[fallthrough]];
    case ProblemType::bvn:
      keys.insert(keys.end(), {"lower", "upper", "corr", "rho", "outside"});
      break;
    case ProblemType::cdf:
      keys.insert(keys.end(), {"x", "nu"});
      break;
    case ProblemType::quantile:
      keys.insert(keys.end(), {"p", "nu"});
      break;
  }
  return keys;
}

}  // namespace

Problem problem_from_json(const json& object) {
  if (!object.is_object()) throw InputError("expected a JSON object");
  Problem p;
  p.type = type_from_json(object);
  const auto keys = allowed_keys(p.type);
  for (const auto& [key, value] : object.items()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
      throw InputError("unknown key \"" + key + "\" for a " + std::string(type_name(p.type)) +
                       " problem");
  }
  const auto has = [&](const char* key) { return object.contains(key); };

  if (has("nu"))
    p.nu = integer_from_json(object["nu"], "nu", 1, max_nu);
  else if (p.type == ProblemType::mvt || p.type == ProblemType::bvt)
    throw InputError("missing key \"nu\"");

  if (p.type == ProblemType::cdf || p.type == ProblemType::quantile) {
    const char* key = p.type == ProblemType::cdf ? "x" : "p";
    if (!has(key)) throw InputError(std::string("missing key \"") + key + "\"");
    p.x = real_from_json(object[key], key);
    complete_and_check(p, std::nullopt);
    return p;
  }

  if (has("lower")) p.lower = reals_from_json(object["lower"], "lower");
  if (has("upper")) p.upper = reals_from_json(object["upper"], "upper");
  if (has("maxcalls"))
    p.maxcalls = integer_from_json(object["maxcalls"], "maxcalls", 1, 2147483647);
  if (has("abstol")) p.abstol = real_from_json(object["abstol"], "abstol");
  if (has("reltol")) p.reltol = real_from_json(object["reltol"], "reltol");
  if (has("outside")) {
    if (!object["outside"].is_boolean()) throw InputError("outside: expected true or false");
    p.outside = object["outside"].get<bool>();
  }
  std::optional<CorrelationInput> corr;
  if (has("corr") && has("rho")) throw InputError("give either \"corr\" or \"rho\", not both");
  if (has("corr")) corr = correlation_from_json(object["corr"]);
  if (has("rho")) {
    if (!object["rho"].is_number()) throw InputError("rho: expected a number");
    corr = std::vector<double>{object["rho"].get<double>()};
  }
  complete_and_check(p, corr);
  return p;
}

}  // namespace tavolimbra::cli
