// Command-line front end: CLI11 reads the arguments into strings, parse.cpp turns them into
// numbers, the library builds and checks each problem and computes it, and each answer goes
// out as text or JSON. A batch reads one JSON problem per line, computes the rectangles in
// one call of the library's batch on a pool of threads and writes one JSON answer per line,
// in order.
#include "app.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json_input.hpp"
#include "messages.hpp"
#include "parse.hpp"
#include "report.hpp"
#include "request.hpp"

#ifndef TAVOLIMBRA_VERSION
// Has to be a string literal: --version glues it to "tavolimbra " by literal concatenation, so a
// number or an expression would not compile there.
#define TAVOLIMBRA_VERSION "unknown"
#endif

namespace tavolimbra::cli {

namespace {

// The help texts exit_help and batch_help spell these three numbers out, so a change here has to
// be made there too. When a batch has both kinds of failure, exit_failure wins over
// exit_bad_input.
constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_bad_input = 2;

const char* const limits_help =
    "Limits are lists of numbers separated by commas or blanks, one per variable, with -inf\n"
    "and inf for a missing end: --upper 1,2,inf. Without --lower every lower limit is -inf,\n"
    "without --upper every upper limit is inf. Write a list that starts with '-' right after\n"
    "the option (--lower -1,-2) or with '=' (--lower=-inf,0). A variable whose lower limit is\n"
    "not below its upper limit has an empty range: the probability is 0.\n"
    "The matrix: --cov takes the n*n entries of the covariance (for mvt: scale) matrix, row\n"
    "by row; --corr a correlation matrix, either the n(n-1)/2 entries of its strictly lower\n"
    "triangle (r21, r31, r32, r41, ...) or its n*n entries; --cov-file and --corr-file read\n"
    "the n*n matrix from a text file, one row per line, entries separated by blanks or\n"
    "commas ('#' starts a comment line). The library checks that the matrix is symmetric\n"
    "positive semi-definite. --loadings (n*k entries, row by row) and --uniquenesses (n)\n"
    "give a factor model cov = L L^T + diag(u) without the n*n matrix. Without a matrix the\n"
    "variables are independent; --mean shifts the limits.";

const char* const univariate_help =
    "Give one or more values after the options, each answered on its own line:\n"
    "  tavolimbra cdf [--nu NU] [--json] X...      X: any number, -inf or inf\n"
    "  tavolimbra quantile [--nu NU] [--json] P... P: in [0, 1]; 0 and 1 give -inf and inf\n"
    "Without --nu the distribution is the standard normal.";

const char* const batch_help =
    "Each line is one JSON object with the key \"problem\" (mvn, mvt, bvn, bvt, cdf or\n"
    "quantile) and the settings of that command under the names of its options:\n"
    "\"lower\", \"upper\", \"mean\" (lists of numbers or \"inf\"/\"-inf\"), \"cov\" or \"corr\"\n"
    "(a list of rows or a flat list; \"corr\" also the packed lower triangle) or\n"
    "\"loadings\" (n rows of k) and \"uniquenesses\" (n) for a factor model, \"nu\" (a\n"
    "number or \"inf\"), \"method\", \"seed\", \"maxcalls\", \"abstol\", \"reltol\",\n"
    "\"gradient\": true, \"log\": true; \"rho\" and \"outside\" for bvn and bvt; \"x\" for cdf\n"
    "and \"p\" for quantile. An \"id\" of any type is copied to the answer. Each answer has\n"
    "the keys \"value\", and for the rectangles \"error\", \"status\", \"evaluations\" and\n"
    "\"method\" (with --gradient and --log those of the commands too). Blank lines are\n"
    "skipped. A line that cannot be computed gives {\"line\": N, \"error\": \"...\"} and the\n"
    "exit status 2 (1 when a line failed for another reason than its input), after every\n"
    "other line has been computed. Lines are computed and written in chunks of a few\n"
    "hundred: output that cannot be written stops the batch. A long batch shows its\n"
    "progress on standard error when that is a terminal. --threads N computes the mvn and\n"
    "mvt problems (without gradient or log) on N threads (0: one per processor); the\n"
    "answers are the same to the bit. Example line:\n"
    "  {\"problem\": \"mvn\", \"upper\": [0, 0, 0], \"corr\": [0.5, 0.3, 0.2], \"id\": 1}";

const char* const gradient_help =
    "--gradient adds the derivatives of P: grad_lower, grad_upper, grad_mean (n entries) and\n"
    "grad_cov (n rows of n; each of cov[i][j] and cov[j][i] carries half of the derivative\n"
    "along the symmetric pair), each with its error (grad_lower_error, ...), and\n"
    "grad_undefined, true when some derivative does not exist (those entries are nan).\n"
    "--gradient-method one_pass differentiates the value's own estimate on its points (a\n"
    "few times the value's cost), conditional computes conditional problems (O(n^2) of\n"
    "them); the default auto takes one_pass where the value uses the lattice method.\n"
    "--log adds log P from the library's log estimator for tiny probabilities: log_value,\n"
    "log_error (on the log scale; abstol and reltol bound it) and log_status. Both together\n"
    "add d log P from that estimator (also where P underflows): log_grad_lower,\n"
    "log_grad_upper, log_grad_mean, log_grad_cov, their errors and log_grad_undefined.";

const char* const exit_help =
    "Exit status: 0 when every result was written, 2 for bad input (a one-line message on\n"
    "standard error), 1 when the computation failed otherwise (out of memory) or the output\n"
    "could not be written. Messages count list entries, rows and columns from 1.";

// The settings of one command, as text until they are read.
struct Arguments {
  // Empty text means that the option was not given, which is how settings_from_arguments decides
  // whether to leave a default alone. Keeping text rather than numbers lets parse.cpp word the
  // errors with the option's name. One object serves all the subcommands, which is sound because
  // run accepts at most one of them per call.
  std::string lower, upper, mean;
  std::string cov, corr, cov_file, corr_file, rho;
  std::string loadings, uniquenesses;
  std::string nu;
  std::string method, seed, threads, gradient_method;
  std::string maxcalls, abstol, reltol;
  bool outside = false, gradient = false, log = false;
  // The same "-" that run_batch tests for, so a batch without a file name reads the input stream.
  std::string batch_file = "-";
};

// The options keep references to the strings in a and fill them during app.parse, so a has to live
// at least as long as the command.
void add_limit_options(CLI::App& command, Arguments& a) {
  command.add_option("--lower", a.lower, "Lower limits, one per variable (default: all -inf)")
      ->type_name("LIST");
  command.add_option("--upper", a.upper, "Upper limits, one per variable (default: all inf)")
      ->type_name("LIST");
}

void add_matrix_options(CLI::App& command, Arguments& a) {
  auto* cov = command.add_option("--cov", a.cov, "Covariance (mvt: scale) matrix, n*n entries")
                  ->type_name("LIST");
  auto* corr =
      command
          .add_option("--corr", a.corr, "Correlation matrix: packed lower triangle or n*n entries")
          ->type_name("LIST");
  auto* cov_file =
      command.add_option("--cov-file", a.cov_file, "Covariance matrix from a text file")
          ->type_name("FILE");
  auto* corr_file =
      command.add_option("--corr-file", a.corr_file, "Correlation matrix from a text file")
          ->type_name("FILE");
  auto* loadings = command
                       .add_option("--loadings", a.loadings,
                                   "Factor loadings L, n*k entries row by row: cov = L L^T + "
                                   "diag(--uniquenesses), without an n*n matrix")
                       ->type_name("LIST");
  auto* uniquenesses =
      command.add_option("--uniquenesses", a.uniquenesses, "Uniquenesses (>= 0), one per variable")
          ->type_name("LIST");
  // Any two of these five on one command line are a parse error. That is why
  // settings_from_arguments can test them one after another without a rule of precedence.
  const std::vector<CLI::Option*> all{cov, corr, cov_file, corr_file, loadings};
  for (auto* one : all)
    for (auto* other : all)
      if (one != other) one->excludes(other);
  // --uniquenesses is left out of the list above because it belongs with --loadings; only the four
  // ways of giving a full matrix exclude it.
  for (auto* one : {cov, corr, cov_file, corr_file}) uniquenesses->excludes(one);
  command.add_option("--mean", a.mean, "Mean (mvt: location), one per variable (default: 0)")
      ->type_name("LIST");
}

// With required set (mvt and bvt) a missing --nu is refused while parsing. For cdf and quantile it
// stays optional, and its absence selects the normal distribution.
void add_nu_option(CLI::App& command, Arguments& a, bool required, const std::string& what) {
  auto* option = command.add_option("--nu", a.nu, what)->type_name("NU");
  if (required) option->required();
}

void add_computation_options(CLI::App& command, Arguments& a) {
  // Built only to read the library's defaults, so the figures in the help follow the library when
  // they change there.
  const Options defaults;
  command
      .add_option("--method", a.method,
                  "adaptive, lattice or auto (default auto: the library chooses)")
      ->type_name("WORD");
  command
      .add_option("--maxcalls", a.maxcalls,
                  "Budget of integrand evaluations (default " +
                      std::to_string(defaults.max_evaluations) + ")")
      ->type_name("N");
  command
      .add_option("--abstol", a.abstol,
                  "Absolute error tolerance (default " + shortest(defaults.abs_tol) + ")")
      ->type_name("X");
  command
      .add_option("--reltol", a.reltol,
                  "Relative error tolerance (default " + shortest(defaults.rel_tol) +
                      "); the tolerance met is max(abstol, reltol*|value|)")
      ->type_name("X");
  command.add_option("--seed", a.seed, "Seed of the lattice method's random shifts")
      ->type_name("N");
  command
      .add_option("--threads", a.threads,
                  "Threads for this one problem, 0 for one per processor (default 1)")
      ->type_name("N");
  command.add_flag("--gradient", a.gradient,
                   "Also the derivatives with respect to the limits, the mean and the matrix");
  command
      .add_option("--gradient-method", a.gradient_method,
                  "How --gradient computes: one_pass (the value's points), conditional "
                  "(conditional problems) or auto (default: one_pass where the value uses the "
                  "lattice method)")
      ->type_name("M");
  command.add_flag("--log", a.log,
                   "Also log P from the log estimator, with its error on the log scale");
}

// Turns the texts into one Settings for any command but batch. Options without text leave the
// member as Settings initialises it, and each parse call receives the option's name for its error
// message. Nothing is checked across options here; that comes with make_request, which the callers
// run on the result.
Settings settings_from_arguments(Command command, const Arguments& a) {
  Settings s;
  s.command = command;
  s.lower = parse_real_list(a.lower, "--lower");
  s.upper = parse_real_list(a.upper, "--upper");
  s.mean = parse_real_list(a.mean, "--mean");
  if (!a.nu.empty()) s.nu = parse_real(a.nu, "--nu");
  if (!a.rho.empty()) s.rho = parse_real(a.rho, "--rho");
  s.outside = a.outside;
  s.gradient = a.gradient;
  s.log = a.log;
  // At most one kind of matrix can have text, so the order of the tests does not matter. With
  // none, s.form keeps its initial value. bvn and bvt only offer --corr, so there only the second
  // branch can be taken.
  if (!a.cov.empty()) {
    s.form = MatrixForm::cov;
    s.matrix = parse_real_list(a.cov, "--cov");
  } else if (!a.corr.empty()) {
    s.form = MatrixForm::corr;
    s.matrix = parse_real_list(a.corr, "--corr");
  } else if (!a.cov_file.empty()) {
    s.form = MatrixForm::cov;
    s.matrix = read_matrix_file(a.cov_file, "--cov-file");
  } else if (!a.corr_file.empty()) {
    s.form = MatrixForm::corr;
    s.matrix = read_matrix_file(a.corr_file, "--corr-file");
  } else if (!a.loadings.empty() || !a.uniquenesses.empty()) {
    // Either half of the factor model selects this form. A lone --loadings or --uniquenesses
    // therefore goes on with its partner read from empty text, instead of being dropped without a
    // word.
    s.form = MatrixForm::factor;
    s.matrix = parse_real_list(a.loadings, "--loadings");
    s.uniquenesses = parse_real_list(a.uniquenesses, "--uniquenesses");
  }
  // An alias into s, so the assignments below change the settings that are returned. Whatever is
  // not assigned keeps the library's default.
  Options& o = s.options;
  if (!a.method.empty()) o.method = parse_method(a.method);
  if (!a.gradient_method.empty()) s.gradient_method = parse_gradient_method(a.gradient_method);
  if (!a.maxcalls.empty()) o.max_evaluations = parse_int64(a.maxcalls, "--maxcalls");
  if (!a.abstol.empty()) o.abs_tol = parse_real(a.abstol, "--abstol");
  if (!a.reltol.empty()) o.rel_tol = parse_real(a.reltol, "--reltol");
  if (!a.seed.empty()) o.seed = parse_uint64(a.seed, "--seed");
  if (!a.threads.empty()) o.threads = parse_unsigned(a.threads, "--threads");
  return s;
}

// A value left over by CLI11: a number, or an option it did not know.
double value_argument(const std::string& text, const char* what) {
  // The number is tried first, so -inf, -3 and -.5 are accepted before anything asks whether the
  // text looks like an option. Only text that fails as a number gets that far.
  try {
    return parse_real(text, what);
  } catch (const InputError&) {
    // Option-like means a '-' followed by something other than a digit or a point. So --foo is
    // reported as an unknown option, while -1x, -.x and a lone - keep the number parser's own
    // message. The cast is needed because isdigit is undefined for negative char values.
    const bool option_like = text.size() > 1 && text[0] == '-' &&
                             !std::isdigit(static_cast<unsigned char>(text[1])) && text[1] != '.';
    if (option_like) throw InputError("unknown option " + text + " (see tavolimbra --help)");
    throw;
  }
}

// dump() without an indent writes no line breaks, which keeps the promise of one JSON object per
// line.
void write_answer(std::ostream& out, bool json, const Settings& s, const Answer& a) {
  if (json)
    out << answer_json(s, a).dump() << "\n";
  else
    write_text(out, s, a);
}

// Three correlated normal variables and the probability that all are at most 0: the
// orthant, which for three variables is known in closed form, 1/8 + sum(asin r_ij)/(4 pi),
// so the example can show the actual error beside the estimate.
int run_example(std::ostream& out, bool json) {
  // Takes the same path as a user's command, make_request and then evaluate, so what it prints is
  // what the command shown at the end computes. The three matrix entries are the packed lower
  // triangle r21, r31, r32.
  Settings s;
  s.upper = {0.0, 0.0, 0.0};
  s.form = MatrixForm::corr;
  s.matrix = {0.5, 0.3, 0.2};
  const Request r = make_request(s);
  const Answer a = evaluate(r);
  // With these correlations: 0.5236 + 0.3047 + 0.2014 = 1.0297, divided by 4 pi gives 0.0819, and
  // with 1/8 the orthant is about 0.2069. Independent variables would give 0.125; positive
  // correlation raises it.
  const double exact =
      0.125 + (std::asin(0.5) + std::asin(0.3) + std::asin(0.2)) / (4.0 * std::numbers::pi);
  // The JSON form is the usual answer with two more keys and none of the prose, so the output
  // stays a single object.
  if (json) {
    auto j = answer_json(r.settings, a);
    j["exact"] = exact;
    j["actual_error"] = std::fabs(a.result.value - exact);
    out << j.dump() << "\n";
    return exit_ok;
  }
  out << "Example: a multivariate normal probability.\n\n"
         "X1, X2, X3 are standard normal variables with correlations\n"
         "  corr(X1,X2) = 0.5, corr(X1,X3) = 0.3, corr(X2,X3) = 0.2,\n"
         "and the question is P(X1 <= 0, X2 <= 0, X3 <= 0). The library chooses a method\n"
         "(here: "
      << to_string(a.result.method)
      << "), integrates until the error estimate is below the tolerance\n"
         "(absolute "
      << shortest(r.settings.options.abs_tol) << ") or " << r.settings.options.max_evaluations
      << " evaluations are spent, and reports what it reached.\n\n";
  write_text(out, r.settings, a);
  // The text below fills nearly all of these 160 bytes, and snprintf cuts off what does not fit.
  // Longer wording needs a larger buffer.
  char line[160];
  std::snprintf(line, sizeof line,
                "\nFor three variables this orthant has a closed form,\n"
                "  1/8 + (asin 0.5 + asin 0.3 + asin 0.2)/(4 pi) = %s,\n"
                "so the actual error is %.2g.\n\n",
                shortest(exact).c_str(), std::fabs(a.result.value - exact));
  out << line
      << "The same problem as a command:\n"
         "  tavolimbra mvn --upper 0,0,0 --corr 0.5,0.3,0.2\n"
         "Run 'tavolimbra --help' for the other problems and every option.\n";
  return exit_ok;
}

// One line of a batch: its settings or the message that refused it, and the caller's id.
struct BatchEntry {
  // The line number in the input, counted from 1 with blank lines included, so that it agrees with
  // what an editor shows.
  std::size_t line = 0;
  // Null when the line gave no id or could not be parsed. A null id is not written to the answer.
  nlohmann::json id;
  // At most one of request and problem is set. Neither is set when read_entry refused the line,
  // and then error holds the reason.
  std::optional<Request> request;      // answered on the calling thread (not mvn or mvt)
  std::optional<std::size_t> problem;  // position in the library's batch (mvn and mvt)
  Settings settings;                   // for the answer's labels
  Answer answer;
  // Empty as long as nothing went wrong: run_batch chooses between an answer and an error line by
  // this text alone.
  std::string error;
  // Decides the exit status of the whole batch: one such entry turns it from 2 into 1.
  bool internal = false;  // the error is a failure of the computation, not of the input
};

std::string without_json_prefix(const std::string& message) {
  // nlohmann's messages start with "[json.exception.parse_error.101] "; the rest is the news.
  const auto close = message.find("] ");
  // rfind with position 0 can only match at the very start, so a tag quoted further inside a
  // message is not taken for the prefix.
  return message.rfind("[json.exception", 0) == 0 && close != std::string::npos
             ? message.substr(close + 2)
             : message;
}

// Reads one batch line into its entry: the problem for the library's batch, the request to
// answer on the calling thread, or the message that refuses the line.
void read_entry(const std::string& text, BatchEntry& entry, std::vector<Problem>& problems,
                std::vector<Options>& options) {
  // Declared outside the try so that the handlers can see it. When make_request throws, the
  // settings are gone, yet tool_message still needs the matrix form to word its text.
  MatrixForm form = MatrixForm::none;
  try {
    const auto object = parse_json_line(text);
    // Taken before the settings are read, so a line that is refused for its contents still carries
    // its id in the answer. The is_object test comes first because a line may hold any JSON value,
    // such as a list or a number.
    if (object.is_object() && object.contains("id")) entry.id = object["id"];
    Settings settings = settings_from_json(object);
    // Has to come before the move in the next statement.
    form = settings.form;
    Request request = make_request(std::move(settings));
    // Gradients and log-probabilities are computed one by one, on the calling thread.
    if (request.problem && !request.settings.gradient && !request.settings.log) {
      // The size before the push is the index the new problem will have. problems and options grow
      // together and are read as parallel arrays, so entry k of one must belong to entry k of the
      // other. Indices also rise with the line number, which run_batch relies on to cut out a
      // chunk.
      entry.problem = problems.size();
      problems.push_back(std::move(*request.problem));
      options.push_back(request.settings.options);
      // The answer names only the command, nu and the matrix form; the arrays live on in the
      // problem.
      entry.settings.command = request.settings.command;
      entry.settings.nu = request.settings.nu;
      entry.settings.form = request.settings.form;
    } else {
      // A copy, made before request is moved away. run_batch and answer_entry look at
      // entry.settings whichever way the line is computed.
      entry.settings = request.settings;
      entry.request = std::move(request);
    }
  } catch (const nlohmann::json::exception& e) {
    // The specific handlers stand before the one for std::exception, which would otherwise take
    // nlohmann's errors and bad_alloc too and lose the cleaned message and the internal mark.
    entry.error = "malformed JSON: " + without_json_prefix(e.what());
  } catch (const InvalidArgument& e) {
    entry.error = tool_message(e, Source::batch, form);
  } catch (const std::bad_alloc&) {
    entry.error = "out of memory";
    entry.internal = true;
  } catch (const std::exception& e) {  // InputError
    entry.error = e.what();
  }
}

// Answers a line that is not part of the library's batch; every failure stays on its line.
void answer_entry(BatchEntry& entry) {
  // Requires entry.request to be set; run_batch skips the other entries. Unlike in read_entry, an
  // exception of an unforeseen type counts as internal here, because the input has already been
  // accepted by this point.
  try {
    entry.answer = evaluate(*entry.request);
  } catch (const InvalidArgument& e) {
    entry.error = tool_message(e, Source::batch, entry.settings.form);
  } catch (const InputError& e) {
    entry.error = e.what();
  } catch (const std::bad_alloc&) {
    entry.error = "out of memory";
    entry.internal = true;
  } catch (const std::exception& e) {
    entry.error = e.what();
    entry.internal = true;
  }
}

// Lines are computed and written in chunks, so that output that cannot be written stops the
// batch after at most one chunk's work; a chunk keeps every thread busy on its own.
std::size_t chunk_lines(unsigned threads) {
  // At least 256 lines, and 64 per thread beyond that: 1 to 4 threads give 256, 8 give 512. For
  // threads = 0 the number of processors is not asked for; 16 is assumed, which gives 1024.
  const std::size_t per_thread = 64;
  return std::max<std::size_t>(256, per_thread * (threads == 0 ? 16 : threads));
}

// Works in two passes: every line is read and checked first, then the entries are answered chunk
// by chunk and written in input order. A bad line never ends the batch; it becomes an error answer
// and shows in the exit status. Only input that cannot be read or output that cannot be written
// returns early.
int run_batch(const std::string& file, unsigned threads, std::istream& in, std::ostream& out,
              std::ostream& err, bool err_is_terminal) {
  std::ifstream opened;
  std::istream* source = &in;
  if (file != "-") {
    // Checked apart because on some systems opening a directory succeeds and only reading from it
    // fails. The error_code overload does not throw; if the query itself fails, the open below
    // reports the file.
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) {
      err << "tavolimbra: batch file '" << file << "' is a directory\n";
      return exit_bad_input;
    }
    opened.open(file);
    if (!opened) {
      err << "tavolimbra: cannot open batch file '" << file << "'\n";
      return exit_bad_input;
    }
    source = &opened;
  }

  std::vector<BatchEntry> entries;
  std::vector<Problem> problems;
  std::vector<Options> options;
  std::string text;
  // The increment sits in the loop header so that it also runs on the continue for blank lines,
  // which keeps the numbers those of the input.
  for (std::size_t number = 1; std::getline(*source, text); ++number) {
    // The \r is listed because an empty line of a file with CRLF endings arrives here as a single
    // \r.
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    // The reference holds only for this pass: the next emplace_back may move the entries.
    BatchEntry& entry = entries.emplace_back();
    entry.line = number;
    read_entry(text, entry, problems, options);
  }
  // bad() tells a read error from the normal end of the input, which sets only the eof and fail
  // bits. Nothing has been computed or written yet, so a partly read batch gives no answers at
  // all.
  if (source->bad()) {
    err << "tavolimbra: cannot read batch file '" << file << "'\n";
    return exit_bad_input;
  }

  ProgressLine progress(err, err_is_terminal, entries.size());
  std::size_t done = 0;
  std::size_t failed = 0;
  bool internal = false;
  std::string first_failure;
  const std::size_t chunk = chunk_lines(threads);
  // Index of the first problem not yet given to the library. Problems are numbered in line order,
  // so those of one chunk form an unbroken range that starts here.
  std::size_t next_problem = 0;
  for (std::size_t begin = 0; begin < entries.size(); begin += chunk) {
    const std::size_t end = std::min(entries.size(), begin + chunk);
    // First the lines computed one at a time on this thread. Their answers are stored, not
    // written, because lines between them may still wait for the library's batch.
    for (std::size_t k = begin; k < end; ++k) {
      if (!entries[k].request) continue;
      answer_entry(entries[k]);
      progress.update(++done);
    }
    // The chunk's rectangles, one outcome each, through the library's batch.
    std::size_t last_problem = next_problem;
    // The indices rise, so the last assignment leaves one past the chunk's highest. With
    // next_problem = 5 and problems 5, 6 and 7 in the chunk it ends at 8, count 3. A chunk without
    // problems leaves it at next_problem, and count is 0.
    for (std::size_t k = begin; k < end; ++k)
      if (entries[k].problem) last_problem = *entries[k].problem + 1;
    const std::size_t count = last_problem - next_problem;
    std::vector<BatchOutcome> outcomes(count);
    if (count > 0) {
      // The callback reports how many problems of this call are finished, starting afresh for each
      // chunk, so the lines done earlier are added to it. Setting done afterwards does not depend
      // on which callbacks came.
      const std::size_t before = done;
      probability_batch(
          std::span(problems).subspan(next_problem, count),
          std::span(options).subspan(next_problem, count), outcomes, threads,
          [&](std::size_t finished, std::size_t) { progress.update(before + finished); });
      done = before + count;
    }
    for (std::size_t k = begin; k < end; ++k) {
      BatchEntry& entry = entries[k];
      if (entry.problem) {
        // outcomes covers only this chunk, so the index into the whole batch is shifted: problem 7
        // with next_problem = 5 is outcome 2.
        const BatchOutcome& o = outcomes[*entry.problem - next_problem];
        if (o.ok()) {
          entry.answer.result = o.result;
          entry.answer.has_estimate = true;
        } else if (o.error == ErrorKind::invalid_argument) {
          entry.error = tool_message(o.message, o.argument, o.indices, o.reason, Source::batch,
                                     entry.settings.form);
        } else {
          entry.error = o.message;
          entry.internal = true;
        }
      }
      // Starts as null and becomes an object with the first key. Refused lines, lines from
      // answer_entry and lines from the library all meet here, which is what keeps the output in
      // input order.
      nlohmann::json j;
      if (!entry.error.empty()) {
        j["line"] = entry.line;
        j["error"] = entry.error;
        internal = internal || entry.internal;
        // Only the first failure goes into the summary at the end; each of the others is on its
        // own output line.
        if (failed++ == 0)
          first_failure = "line " + std::to_string(entry.line) + ": " + entry.error;
      } else {
        j = answer_json(entry.settings, entry.answer);
      }
      if (!entry.id.is_null()) j["id"] = entry.id;
      out << j.dump() << "\n";
    }
    // Only after the writing loop, which still subtracts the old value to find its outcomes.
    next_problem = last_problem;
    // Output that cannot be written (a full disk, a closed pipe) stops the batch here.
    if (!out.flush()) {
      progress.finish();
      err << "tavolimbra: cannot write the output; stopped after line " << entries[end - 1].line
          << "\n";
      return exit_failure;
    }
  }
  progress.finish();
  if (failed > 0) {
    err << "tavolimbra: " << failed << " of " << entries.size()
        << " problems were not computed; first at " << first_failure << "\n";
    // A computation that failed outweighs bad input: a single internal failure gives 1, even if
    // the other failed lines were all malformed.
    return internal ? exit_failure : exit_bad_input;
  }
  return exit_ok;
}

// Whether everything written so far reached the output; says so on err when not.
bool written(std::ostream& out, std::ostream& err) {
  // Output may sit in a buffer, so a full disk can show only when it is flushed. A write that
  // failed earlier leaves the stream in its failed state, and flush then reports that as well.
  if (out.flush()) return true;
  err << "tavolimbra: cannot write the output\n";
  return false;
}

}  // namespace

// Declares the options, parses, and then answers exactly one command, or the example when none is
// given. Errors in the arguments and in the computation end here as one line on err and an exit
// status, so callers get a number and not an exception from them.
int run(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err,
        bool err_is_terminal) {
  CLI::App app{
      "tavolimbra: multivariate normal and t probabilities over rectangles, bivariate normal\n"
      "and t probabilities, univariate distribution functions and quantiles.\n"
      "Run without arguments to see a worked example.",
      "tavolimbra"};
  app.set_version_flag("--version", "tavolimbra " TAVOLIMBRA_VERSION);
  // None or one: none leads to the example, and two commands together are refused while parsing.
  app.require_subcommand(0, 1);
  app.footer("Run 'tavolimbra COMMAND --help' for the options of a command.\n" +
             std::string(limits_help) + "\n" + exit_help);
  // One flag behind both the top-level --json and that of each command, so it works before and
  // after the command's name. batch has none of its own, since it always answers in JSON.
  bool json = false;
  const char* const json_help = "Write the result as one JSON object per line";
  app.add_flag("--json", json, json_help);

  Arguments a;
  auto* mvn = app.add_subcommand("mvn", "Multivariate normal probability of a rectangle");
  auto* mvt = app.add_subcommand("mvt", "Multivariate Student t probability of a rectangle");
  add_nu_option(*mvt, a, true, "Degrees of freedom, a real > 0 or inf");
  for (auto* command : {mvn, mvt}) {
    add_limit_options(*command, a);
    add_matrix_options(*command, a);
    add_computation_options(*command, a);
  }

  auto* bvn = app.add_subcommand("bvn", "Bivariate normal probability of a rectangle");
  auto* bvt = app.add_subcommand("bvt", "Bivariate Student t probability of a rectangle");
  add_nu_option(*bvt, a, true, "Degrees of freedom, a real > 0 or inf");
  for (auto* command : {bvn, bvt}) {
    add_limit_options(*command, a);
    auto* rho = command->add_option("--rho", a.rho, "Correlation of the two variables (default 0)")
                    ->type_name("R");
    // --rho and --corr are two ways to give the same number, so only one is accepted. The text of
    // --corr goes through the matrix branch of settings_from_arguments, that of --rho into s.rho.
    command
        ->add_option("--corr", a.corr,
                     "The correlation as one number, or the 2x2 matrix (4 entries)")
        ->type_name("LIST")
        ->excludes(rho);
    command->add_flag("--outside", a.outside,
                      "Probability that both variables lie outside their ranges at once");
  }

  // The values are read from the arguments CLI11 leaves over, in order: as positionals CLI11
  // would take -inf or -.5 for unknown short options.
  auto* cdf = app.add_subcommand("cdf", "Univariate distribution function P(X <= x) at each X");
  auto* quantile =
      app.add_subcommand("quantile", "Univariate quantile, the x with P(X <= x) = p, at each P");
  for (auto* command : {cdf, quantile}) {
    add_nu_option(*command, a, false,
                  "Student t with these degrees of freedom, a real > 0 (default: standard "
                  "normal)");
    // Without this CLI11 would refuse the values as unexpected arguments. It also lets mistyped
    // options through, and value_argument catches those later.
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
  for (auto* command : {mvn, mvt}) command->footer(std::string(limits_help) + "\n" + gradient_help);
  for (auto* command : {bvn, bvt}) command->footer(limits_help);
  for (auto* command : {cdf, quantile}) command->footer(univariate_help);

  // "--" ends the options elsewhere; cdf and quantile have no positionals for CLI11 to
  // receive after it, so there it is dropped and the values it protects stay in order.
  std::vector<std::string> args;
  // Set from the command's name onwards, so a "--" that comes before it, or belongs to another
  // command, still reaches CLI11. "cdf --nu 5 -- -1 2" is parsed as "cdf --nu 5 -1 2".
  bool univariate = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "cdf" || arg == "quantile") univariate = true;
    if (!(univariate && arg == "--")) args.push_back(arg);
  }
  // CLI11's parse of a vector takes the arguments from its back, so they have to be handed over in
  // reverse order.
  std::reverse(args.begin(), args.end());

  // The requests for help and version are exceptions derived from ParseError, so they need their
  // handlers first. app.exit prints their text to out and returns 0, whereas a real parse error
  // goes to err with status 2.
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
      // batch does not go through settings_from_arguments, so its thread count is read here. This
      // is the pool for the whole batch, not the threads of one problem.
      const unsigned threads = a.threads.empty() ? 1u : parse_unsigned(a.threads, "--threads");
      return run_batch(a.batch_file, threads, in, out, err, err_is_terminal);
    }
    if (app.got_subcommand(cdf) || app.got_subcommand(quantile)) {
      const Command command = app.got_subcommand(cdf) ? Command::cdf : Command::quantile;
      const char* what = command == Command::cdf ? "x" : "p";
      // The arguments CLI11 did not recognise, in the order they were typed.
      const auto values = (command == Command::cdf ? cdf : quantile)->remaining();
      if (values.empty())
        throw InputError(std::string("no value given: tavolimbra ") +
                         std::string(command_name(command)) +
                         (command == Command::cdf ? " X..." : " P..."));
      // Every value is read before the first answer is written.
      std::vector<Request> requests;
      for (const auto& value : values) {
        // Read afresh for each value, because make_request takes the settings over. Only x differs
        // between the requests; it holds the probability when the command is quantile.
        Settings s = settings_from_arguments(command, a);
        s.x = value_argument(value, what);
        requests.push_back(make_request(std::move(s)));
      }
      // All answers are computed before the first is written, so a value that fails leaves no
      // partial output behind.
      std::vector<Answer> answers;
      for (const auto& r : requests) answers.push_back(evaluate(r));
      for (std::size_t i = 0; i < requests.size(); ++i) {
        write_answer(out, json, requests[i].settings, answers[i]);
        // Checked after each answer, so a closed pipe ends the loop at once.
        if (!written(out, err)) return exit_failure;
      }
      return exit_ok;
    }
    const std::pair<CLI::App*, Command> single[] = {
        {mvn, Command::mvn}, {mvt, Command::mvt}, {bvn, Command::bvn}, {bvt, Command::bvt}};
    for (const auto& [command, type] : single) {
      if (!app.got_subcommand(command)) continue;
      // The request takes over the settings, so the answer is labelled from r.settings.
      const Request r = make_request(settings_from_arguments(type, a));
      write_answer(out, json, r.settings, evaluate(r));
      return written(out, err) ? exit_ok : exit_failure;
    }
    // Reached only when no subcommand was given.
    const int status = run_example(out, json);
    return written(out, err) ? status : exit_failure;
  } catch (const InvalidArgument& e) {
    // The settings are out of scope once the exception arrives, so the form is worked out again
    // from the option texts. Everything that is not a correlation matrix is passed on as cov.
    const MatrixForm form =
        !a.corr.empty() || !a.corr_file.empty() ? MatrixForm::corr : MatrixForm::cov;
    err << "tavolimbra: " << tool_message(e, Source::command_line, form) << "\n";
    return exit_bad_input;
  } catch (const InputError& e) {
    err << "tavolimbra: " << e.what() << "\n";
    return exit_bad_input;
  } catch (const std::bad_alloc&) {
    // Memory running out is not the fault of the input, hence status 1 rather than 2. This handler
    // has to stay ahead of the general one, which would print the library's bare what() text
    // instead.
    err << "tavolimbra: out of memory for this problem\n";
    return exit_failure;
  } catch (const std::exception& e) {
    err << "tavolimbra: " << e.what() << "\n";
    return exit_failure;
  }
}

}  // namespace tavolimbra::cli
