// Command-line front end: CLI11 reads the arguments into strings, problem.cpp turns them into
// checked problems, and each result goes out as text or JSON. A batch reads one JSON problem
// per line, evaluates the list in one call and writes one JSON result per line, in order.
#include "app.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json_input.hpp"
#include "problem.hpp"
#include "report.hpp"

#ifndef TAVOLIMBRA_VERSION
#define TAVOLIMBRA_VERSION "unknown"
#endif

namespace tavolimbra::cli {

namespace {

constexpr int exit_ok = 0;
constexpr int exit_bad_input = 2;

const char* const limits_help =
    "Limits are lists of numbers separated by commas or blanks, one per variable, with -inf\n"
    "and inf for a missing end: --upper 1,2,inf. Without --lower every lower limit is -inf,\n"
    "without --upper every upper limit is inf. Write a list that starts with '-' right after\n"
    "the option (--lower -1,-2) or with '=' (--lower=-inf,0).\n"
    "Correlations (--corr): the n(n-1)/2 entries of the strictly lower triangle, row by row\n"
    "(r21, r31, r32, r41, ...), or the n*n entries of the full matrix, row by row. The\n"
    "matrix must have a unit diagonal, be symmetric, have entries in [-1, 1] and be positive\n"
    "semi-definite (up to rounding, 1e-12 and 1e-10). Without --corr the variables are\n"
    "independent.";

const char* const univariate_help =
    "Give one or more values after the options, each answered on its own line:\n"
    "  tavolimbra cdf [--nu NU] [--json] X...      X: any number, -inf or inf\n"
    "  tavolimbra quantile [--nu NU] [--json] P... P: in [0, 1]; 0 and 1 give -inf and inf\n"
    "Without --nu the distribution is the standard normal.";

const char* const batch_help =
    "Each line is one JSON object with the key \"problem\" (mvn, mvt, bvn, bvt, cdf or\n"
    "quantile) and the settings of that subcommand under the names of its options:\n"
    "\"lower\", \"upper\" (lists of numbers or \"inf\"/\"-inf\"), \"corr\" (flat list or list\n"
    "of rows), \"rho\", \"nu\", \"maxcalls\", \"abstol\", \"reltol\", \"outside\"; \"x\" for cdf\n"
    "and \"p\" for quantile. An \"id\" of any type is copied to the result. Blank lines are\n"
    "skipped. A line that cannot be computed gives {\"line\": N, \"error\": \"...\"} and the\n"
    "exit status 2, after every other line has been computed. A long batch shows its progress\n"
    "on standard error when that is a terminal. --threads N shares the mvn and mvt problems\n"
    "among N threads; the results are the same. Example line:\n"
    "  {\"problem\": \"mvn\", \"upper\": [0, 0, 0], \"corr\": [0.5, 0.3, 0.2], \"id\": 1}";

const char* const exit_help =
    "Exit status: 0 when every result was written, 2 for bad input (a one-line message on\n"
    "standard error).";

// The settings of one subcommand, as text until they are checked.
struct Arguments {
  std::string lower;
  std::string upper;
  std::string corr;
  std::string nu;
  std::string maxcalls;
  std::string abstol;
  std::string reltol;
  bool outside = false;
  std::string batch_file = "-";
  std::string threads;
};

void add_limit_options(CLI::App& command, Arguments& a, bool multivariate) {
  command.add_option("--lower", a.lower, "Lower limits, one per variable (default: all -inf)")
      ->type_name("LIST");
  command.add_option("--upper", a.upper, "Upper limits, one per variable (default: all inf)")
      ->type_name("LIST");
  if (multivariate)
    command
        .add_option("--corr", a.corr,
                    "Correlations: packed lower triangle or full matrix (default: independent)")
        ->type_name("LIST");
  else
    command
        .add_option("--rho,--corr", a.corr,
                    "Correlation of the two variables, in [-1, 1] (or the 2x2 matrix; default 0)")
        ->type_name("R");
}

void add_nu_option(CLI::App& command, Arguments& a, bool required, const std::string& what) {
  auto* option = command.add_option("--nu", a.nu, what)->type_name("NU");
  if (required) option->required();
}

void add_budget_options(CLI::App& command, Arguments& a) {
  command
      .add_option("--maxcalls", a.maxcalls,
                  "Budget of integrand evaluations, 1 to 2147483647 (default " +
                      std::to_string(default_maxcalls) + ")")
      ->type_name("N");
  command
      .add_option("--abstol", a.abstol,
                  "Absolute error tolerance, >= 0 (default " + shortest(default_abstol) + ")")
      ->type_name("X");
  command
      .add_option("--reltol", a.reltol,
                  "Relative error tolerance, >= 0 (default " + shortest(default_reltol) +
                      "); the tolerance met is max(abstol, reltol*|value|)")
      ->type_name("X");
}

Problem problem_from_arguments(ProblemType type, const Arguments& a) {
  Problem p;
  p.type = type;
  p.lower = parse_real_list(a.lower, "--lower");
  p.upper = parse_real_list(a.upper, "--upper");
  if (!a.nu.empty()) p.nu = parse_integer(a.nu, "--nu", 1, max_nu);
  if (!a.maxcalls.empty()) p.maxcalls = parse_integer(a.maxcalls, "--maxcalls", 1, 2147483647);
  if (!a.abstol.empty()) p.abstol = parse_real(a.abstol, "--abstol");
  if (!a.reltol.empty()) p.reltol = parse_real(a.reltol, "--reltol");
  p.outside = a.outside;
  std::optional<CorrelationInput> corr;
  if (!a.corr.empty()) corr = parse_real_list(a.corr, "--corr");
  complete_and_check(p, corr);
  return p;
}

// A value left over by CLI11: a number, or an option it did not know.
double value_argument(const std::string& text, const char* what) {
  try {
    return parse_real(text, what);
  } catch (const InputError&) {
    const bool option_like = text.size() > 1 && text[0] == '-' &&
                             !std::isdigit(static_cast<unsigned char>(text[1])) && text[1] != '.';
    if (option_like) throw InputError("unknown option " + text + " (see tavolimbra --help)");
    throw;
  }
}

void write_result(std::ostream& out, bool json, const Problem& p, const Result& r) {
  if (json)
    out << result_json(p, r).dump() << "\n";
  else
    write_text(out, p, r);
}

// Three correlated normal variables and the probability that all are at most 0: the
// orthant, which for three variables has the closed form 1/8 + sum(asin r_ij)/(4 pi).
int run_example(std::ostream& out, bool json) {
  Problem p;
  p.type = ProblemType::mvn;
  p.upper = {0.0, 0.0, 0.0};
  complete_and_check(p, CorrelationInput{std::vector<double>{0.5, 0.3, 0.2}});
  const Result r = evaluate(p);
  const double exact =
      0.125 + (std::asin(0.5) + std::asin(0.3) + std::asin(0.2)) / (4.0 * std::numbers::pi);
  if (json) {
    auto j = result_json(p, r);
    j["exact"] = exact;
    j["error"] = std::fabs(r.value - exact);
    out << j.dump() << "\n";
    return exit_ok;
  }
  out << "Example: a multivariate normal probability.\n\n"
         "X1, X2, X3 are standard normal variables with correlations\n"
         "  corr(X1,X2) = 0.5, corr(X1,X3) = 0.3, corr(X2,X3) = 0.2,\n"
         "and the question is P(X1 <= 0, X2 <= 0, X3 <= 0). The library reorders the\n"
         "variables, factors the correlation matrix, and integrates the remaining\n"
         "two-dimensional problem by adaptive cubature until the error estimate is below\n"
         "the tolerance (absolute "
      << shortest(p.abstol) << ") or " << p.maxcalls << " evaluations are spent.\n\n";
  write_text(out, p, r);
  char line[160];
  std::snprintf(line, sizeof line,
                "\nFor three variables this orthant has a closed form,\n"
                "  1/8 + (asin 0.5 + asin 0.3 + asin 0.2)/(4 pi) = %s,\n"
                "so the actual error is %.2g.\n\n",
                shortest(exact).c_str(), std::fabs(r.value - exact));
  out << line
      << "The same problem as a command:\n"
         "  tavolimbra mvn --upper 0,0,0 --corr 0.5,0.3,0.2\n"
         "Run 'tavolimbra --help' for the other problems and every option.\n";
  return exit_ok;
}

// One line of a batch: the problem or the message that refused it, and the caller's id.
struct BatchEntry {
  std::size_t line = 0;
  nlohmann::json id;
  std::optional<std::size_t> problem;  // position in the list handed to evaluate_all
  std::string error;
};

std::string without_json_prefix(const std::string& message) {
  // nlohmann's messages start with "[json.exception.parse_error.101] "; the rest is the news.
  const auto close = message.find("] ");
  return message.rfind("[json.exception", 0) == 0 && close != std::string::npos
             ? message.substr(close + 2)
             : message;
}

int run_batch(const std::string& file, unsigned threads, std::istream& in, std::ostream& out,
              std::ostream& err, bool err_is_terminal) {
  std::ifstream opened;
  std::istream* source = &in;
  if (file != "-") {
    opened.open(file);
    if (!opened) {
      err << "tavolimbra: cannot open batch file '" << file << "'\n";
      return exit_bad_input;
    }
    source = &opened;
  }

  std::vector<BatchEntry> entries;
  std::vector<Problem> problems;
  std::string text;
  for (std::size_t number = 1; std::getline(*source, text); ++number) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    BatchEntry entry;
    entry.line = number;
    try {
      const auto object = nlohmann::json::parse(text);
      if (object.is_object() && object.contains("id")) entry.id = object["id"];
      problems.push_back(problem_from_json(object));
      entry.problem = problems.size() - 1;
    } catch (const nlohmann::json::exception& e) {
      entry.error = "malformed JSON: " + without_json_prefix(e.what());
    } catch (const InputError& e) {
      entry.error = e.what();
    }
    entries.push_back(std::move(entry));
  }

  ProgressLine progress(err, err_is_terminal, problems.size());
  std::vector<std::string> refusals;
  const std::vector<Result> results = evaluate_all(
      problems, refusals, [&](std::size_t done) { progress.update(done); }, threads);
  progress.finish();

  std::size_t failed = 0;
  std::string first_failure;
  for (auto& entry : entries) {
    if (entry.problem && !refusals[*entry.problem].empty()) entry.error = refusals[*entry.problem];
    nlohmann::json j;
    if (!entry.error.empty()) {
      j["line"] = entry.line;
      j["error"] = entry.error;
      if (failed++ == 0) first_failure = "line " + std::to_string(entry.line) + ": " + entry.error;
    } else {
      j = result_json(problems[*entry.problem], results[*entry.problem]);
    }
    if (!entry.id.is_null()) j["id"] = entry.id;
    out << j.dump() << "\n";
  }
  out.flush();
  if (failed > 0) {
    err << "tavolimbra: " << failed << " of " << entries.size()
        << " problems were not computed; first at " << first_failure << "\n";
    return exit_bad_input;
  }
  return exit_ok;
}

}  // namespace

int run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err,
        bool err_is_terminal) {
  CLI::App app{
      "tavolimbra: multivariate normal and t probabilities over rectangles, bivariate normal\n"
      "and t probabilities, univariate distribution functions and quantiles.\n"
      "Run without arguments to see a worked example.",
      "tavolimbra"};
  app.set_version_flag("--version", "tavolimbra " TAVOLIMBRA_VERSION);
  app.require_subcommand(0, 1);
  app.footer("Run 'tavolimbra COMMAND --help' for the options of a command.\n" +
             std::string(limits_help) + "\n" + exit_help);
  bool json = false;
  const char* const json_help = "Write the result as one JSON object per line";
  app.add_flag("--json", json, json_help);

  Arguments a;
  auto* mvn = app.add_subcommand("mvn", "Multivariate normal probability of a rectangle");
  add_limit_options(*mvn, a, true);
  add_budget_options(*mvn, a);

  auto* mvt = app.add_subcommand("mvt", "Multivariate Student t probability of a rectangle");
  add_nu_option(*mvt, a, true, "Degrees of freedom, 1 to " + std::to_string(max_nu));
  add_limit_options(*mvt, a, true);
  add_budget_options(*mvt, a);

  auto* bvn = app.add_subcommand("bvn", "Bivariate normal probability of a rectangle");
  add_limit_options(*bvn, a, false);
  auto* bvt = app.add_subcommand("bvt", "Bivariate Student t probability of a rectangle");
  add_nu_option(*bvt, a, true, "Degrees of freedom, 1 to " + std::to_string(max_nu));
  add_limit_options(*bvt, a, false);
  for (auto* command : {bvn, bvt})
    command->add_flag("--outside", a.outside,
                      "Probability that both variables lie outside their ranges at once");

  // The values are read from the arguments CLI11 leaves over, in order: as positionals CLI11
  // would take -inf or -.5 for unknown short options.
  auto* cdf = app.add_subcommand("cdf", "Univariate distribution function P(X <= x) at each X");
  auto* quantile =
      app.add_subcommand("quantile", "Univariate quantile, the x with P(X <= x) = p, at each P");
  for (auto* command : {cdf, quantile}) {
    add_nu_option(*command, a, false,
                  "Student t with this many degrees of freedom, 1 to " + std::to_string(max_nu) +
                      " (default: standard normal)");
    command->allow_extras();
  }

  auto* batch = app.add_subcommand(
      "batch", "Read one JSON problem per line, write one JSON result per line, in order");
  batch->footer(batch_help);
  batch->add_option("file", a.batch_file, "Batch file, or - for standard input (default)")
      ->type_name("FILE");
  batch
      ->add_option("--threads", a.threads,
                   "Threads for the mvn and mvt problems, 0 for one per processor (default 1)")
      ->type_name("N");

  for (auto* command : {mvn, mvt, bvn, bvt, cdf, quantile})
    command->add_flag("--json", json, json_help);
  for (auto* command : {mvn, mvt, bvn, bvt}) command->footer(limits_help);
  for (auto* command : {cdf, quantile}) command->footer(univariate_help);

  // "--" ends the options elsewhere; cdf and quantile have no positionals for CLI11 to
  // receive after it, so there it is dropped and the values it protects stay in order.
  std::vector<std::string> args;
  bool univariate = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "cdf" || arg == "quantile") univariate = true;
    if (!(univariate && arg == "--")) args.push_back(arg);
  }
  std::reverse(args.begin(), args.end());

  try {
    app.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    err << "tavolimbra: " << e.what() << " (see tavolimbra --help)\n";
    return exit_bad_input;
  }

  try {
    if (app.got_subcommand(batch)) {
      const unsigned threads =
          a.threads.empty() ? 1u
                            : static_cast<unsigned>(parse_integer(a.threads, "--threads", 0, 1024));
      return run_batch(a.batch_file, threads, in, out, err, err_is_terminal);
    }
    if (app.got_subcommand(cdf) || app.got_subcommand(quantile)) {
      const ProblemType type = app.got_subcommand(cdf) ? ProblemType::cdf : ProblemType::quantile;
      const char* what = type == ProblemType::cdf ? "x" : "p";
      const auto values = (type == ProblemType::cdf ? cdf : quantile)->remaining();
      if (values.empty())
        throw InputError(std::string("no value given: tavolimbra ") + std::string(type_name(type)) +
                         (type == ProblemType::cdf ? " X..." : " P..."));
      std::vector<Problem> problems;
      for (const auto& value : values) {
        Problem p;
        p.type = type;
        if (!a.nu.empty()) p.nu = parse_integer(a.nu, "--nu", 1, max_nu);
        p.x = value_argument(value, what);
        complete_and_check(p, std::nullopt);
        problems.push_back(p);
      }
      for (const auto& p : problems) write_result(out, json, p, evaluate(p));
      return exit_ok;
    }
    const std::pair<CLI::App*, ProblemType> single[] = {{mvn, ProblemType::mvn},
                                                        {mvt, ProblemType::mvt},
                                                        {bvn, ProblemType::bvn},
                                                        {bvt, ProblemType::bvt}};
    for (const auto& [command, type] : single) {
      if (!app.got_subcommand(command)) continue;
      const Problem p = problem_from_arguments(type, a);
      write_result(out, json, p, evaluate(p));
      return exit_ok;
    }
    return run_example(out, json);
  } catch (const InputError& e) {
    err << "tavolimbra: " << e.what() << "\n";
    return exit_bad_input;
  }
}

}  // namespace tavolimbra::cli
