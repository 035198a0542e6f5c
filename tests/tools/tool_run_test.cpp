// Runs the built tavolimbra executable as a user would, through the shell, and checks what it
// writes and its exit status. Expected values are closed forms: orthant probabilities
// (1/4 + asin(rho)/(2 pi) for two variables of any normal or t law, 1/8 + sum asin/(4 pi) for
// three normal ones), products for independent variables, erf for the normal law, and the
// Cauchy and two-degree t laws.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct ToolRun {
  int exit_status = -1;  // -1 when the tool did not exit normally (a crash)
  std::string out;
  std::string err;
};

const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "tavolimbra-tool-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

struct ScratchCleaner {
  ~ScratchCleaner() {
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
  }
} cleaner;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `args` is shell text, so tests quote what the shell would otherwise expand.
ToolRun run_tool(const std::string& args, const std::string& input = "") {
  const fs::path in = scratch() / "in";
  const fs::path out = scratch() / "out";
  const fs::path err = scratch() / "err";
  std::ofstream(in) << input;
  const std::string command = "'" TAVOLIMBRA_TOOL_PATH "' " + args + " <'" + in.string() + "' >'" +
                              out.string() + "' 2>'" + err.string() + "'";
  const int raw = std::system(command.c_str());
  ToolRun run;
  if (raw != -1 && WIFEXITED(raw)) run.exit_status = WEXITSTATUS(raw);
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) result.push_back(line);
  return result;
}

double number(const json& j) {
  if (j.is_string()) return std::strtod(j.get<std::string>().c_str(), nullptr);
  return j.get<double>();
}

const double pi = std::numbers::pi;
const double central_1 = std::erf(1.0 / std::numbers::sqrt2);  // P(-1 <= Z <= 1)
const double orthant3 = 0.125 + (std::asin(0.5) + std::asin(0.3) + std::asin(0.2)) / (4 * pi);

TEST(ToolRun, WithoutArgumentsExplainsTheExample) {
  const ToolRun run = run_tool("");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("P(X1 <= 0, X2 <= 0, X3 <= 0)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("tavolimbra mvn --upper 0,0,0 --corr 0.5,0.3,0.2"), std::string::npos);
  const auto at = run.out.find("  value ");
  ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_NEAR(std::strtod(run.out.c_str() + at + 8, nullptr), orthant3, 1e-6);
  EXPECT_NE(run.out.find("status          0: "), std::string::npos) << run.out;

  const ToolRun as_json = run_tool("--json");
  ASSERT_EQ(as_json.exit_status, 0) << as_json.err;
  const json j = json::parse(as_json.out);
  EXPECT_NEAR(number(j["value"]), orthant3, 1e-6);
  EXPECT_NEAR(number(j["exact"]), orthant3, 1e-16);
  EXPECT_EQ(j["status"], 0);
}

struct ClosedForm {
  const char* args;
  double expected;
  double tolerance;
};

TEST(ToolRun, ValuesMatchClosedForms) {
  const ClosedForm cases[] = {
      {"mvn --upper 0,0,0 --corr 0.5,0.3,0.2", orthant3, 1e-6},
      {"mvn --upper 0,0,0 --corr '1 0.5 0.3; 0.5 1 0.2; 0.3 0.2 1'", orthant3, 1e-6},
      // One variable of each limit kind, independent: upper only, lower only, two-sided, none.
      {"mvn --lower=-inf,0,-1,-inf --upper 0,inf,1,inf", 0.25 * central_1, 1e-12},
      {"mvn --lower -1 --upper 2", (std::erf(2 / std::numbers::sqrt2) + central_1) / 2, 1e-14},
      {"mvt --nu 3 --upper 0,0 --corr 0.5", 1.0 / 3.0, 1e-6},
      {"mvt --nu 1 --upper 1", 0.75, 1e-15},
      {"bvn --upper 0,0 --rho 0.5", 1.0 / 3.0, 1e-15},
      {"bvn --upper 0,0 --corr 1,-0.4,-0.4,1", 0.25 + std::asin(-0.4) / (2 * pi), 1e-15},
      // The first variable has no finite limit, so only the second one's range counts.
      {"bvn --lower=-inf,-1 --upper inf,1 --rho 0.7", central_1, 1e-15},
      {"bvn --outside --lower -1,-1 --upper 1,1", (1 - central_1) * (1 - central_1), 1e-14},
      {"bvt --nu 4 --upper 0,0 --rho -0.3", 0.25 + std::asin(-0.3) / (2 * pi), 1e-14},
      {"cdf 1.5", (1 + std::erf(1.5 / std::numbers::sqrt2)) / 2, 1e-15},
      {"cdf --nu 1 1", 0.75, 1e-15},
      {"quantile 0.975", 1.959963984540054, 1e-14},
      {"quantile --nu 2 0.75", std::sqrt(2.0 / 3.0), 1e-15},
  };
  for (const auto& c : cases) {
    const ToolRun run = run_tool(std::string(c.args) + " --json");
    ASSERT_EQ(run.exit_status, 0) << c.args << ": " << run.err;
    const json j = json::parse(run.out);
    EXPECT_NEAR(number(j["value"]), c.expected, c.tolerance) << c.args;
    if (j.contains("status")) {
      EXPECT_EQ(j["status"], 0) << c.args;
    }
  }
}

TEST(ToolRun, EndsOfTheRangeGiveZeroOneAndInfinities) {
  const ToolRun cdf = run_tool("cdf --json -inf inf");
  ASSERT_EQ(cdf.exit_status, 0) << cdf.err;
  const auto cdf_lines = lines(cdf.out);
  ASSERT_EQ(cdf_lines.size(), 2u);
  EXPECT_EQ(json::parse(cdf_lines[0])["value"], 0.0);
  EXPECT_EQ(json::parse(cdf_lines[1])["value"], 1.0);

  const ToolRun quantile = run_tool("quantile --nu 3 0 1");
  ASSERT_EQ(quantile.exit_status, 0) << quantile.err;
  EXPECT_EQ(quantile.out,
            "Student t, nu = 3: quantile of 0 = -inf\nStudent t, nu = 3: quantile of 1 = inf\n");
  const ToolRun as_json = run_tool("quantile --json 0");
  EXPECT_EQ(json::parse(as_json.out)["value"], "-inf");
}

TEST(ToolRun, SeveralArgumentsGiveOneResultEachInOrder) {
  const ToolRun run = run_tool("cdf --json 0 -1.5 2 -.5");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 4u);
  const double xs[] = {0.0, -1.5, 2.0, -0.5};
  for (int i = 0; i < 4; ++i) {
    const json j = json::parse(out[i]);
    EXPECT_EQ(number(j["x"]), xs[i]);
    EXPECT_NEAR(number(j["value"]), (1 + std::erf(xs[i] / std::numbers::sqrt2)) / 2, 1e-15);
  }
}

TEST(ToolRun, TextOutputNamesValueEstimateAndStatus) {
  const ToolRun run = run_tool("mvn --lower=-1,-1,-1 --upper 1,1,1");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 4u) << run.out;
  EXPECT_EQ(out[0], "multivariate normal probability, 3 variables");
  EXPECT_EQ(out[1].rfind("  value           ", 0), 0u);
  EXPECT_NEAR(std::strtod(out[1].c_str() + 18, nullptr), central_1 * central_1 * central_1, 1e-12);
  EXPECT_EQ(out[2].rfind("  error estimate  ", 0), 0u);
  EXPECT_EQ(out[3], "  status          0: the error estimate is within the requested tolerance");
}

TEST(ToolRun, SpentBudgetIsReportedAsStatusOne) {
  // A tolerance of zero cannot be met, so the budget always runs out.
  const ToolRun run =
      run_tool("mvn --upper 0,0,0 --corr 0.5,0.3,0.2 --abstol 0 --maxcalls 500 --json");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const json j = json::parse(run.out);
  EXPECT_EQ(j["status"], 1);
  EXPECT_NE(j["status_text"].get<std::string>().find("maxcalls was spent"), std::string::npos);
  EXPECT_NEAR(number(j["value"]), orthant3, 1e-3);
}

struct BadInput {
  const char* args;
  const char* message;  // a part of the one-line message
};

TEST(ToolRun, BadInputGivesOneLineAndExitStatusTwo) {
  const std::string too_many = "mvn --upper 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
  const BadInput cases[] = {
      {"mvn --upper 1,abc", "--upper: 'abc' is not a number"},
      {"mvn --upper 1,,2", "--upper: entry 2 is empty"},
      {"mvn --upper 1e999", "'1e999' is out of the range of a double"},
      {"cdf nan", "x: 'nan' is not a number"},
      {"cdf", "no value given: tavolimbra cdf X..."},
      {"cdf 1 --bogus", "unknown option --bogus"},
      {"mvn --lower 0 --upper 1,2", "1 lower limit but 2 upper limits"},
      {"mvn --lower 2 --upper 1", "variable 1: lower limit 2 is above upper limit 1"},
      {"mvn --lower inf", "variable 1: lower limit +inf leaves no range"},
      {"mvn --upper 0,0,0 --corr 0.5,0.3", "3 variables need 3 (packed lower triangle) or 9"},
      {"mvn --upper 0,0 --corr 1,0.5,0.4,1", "not symmetric: entry (2,1) is 0.4 but (1,2) is 0.5"},
      {"mvn --upper 0,0 --corr 0.9,0.5,0.5,1", "diagonal entry 1 is 0.9, not 1"},
      {"mvn --upper 0,0 --corr 1.5", "correlation of variables 2 and 1 is 1.5, outside [-1, 1]"},
      {"mvn --upper 0,0,0 --corr 0.9,0.9,-0.9", "not positive semi-definite"},
      {too_many.c_str(), "dimension 21 is out of range (1 to 20 variables)"},
      {"bvn --upper 0,0,0", "a bivariate problem has 2 variables, not 3"},
      {"mvn", "no limits"},
      {"mvn --upper 0 --abstol -1", "abstol: -1 is not a finite number >= 0"},
      {"mvn --upper 0 --maxcalls 1.5", "--maxcalls: 1.5 is not a whole number"},
      {"mvn --upper 0 --maxcalls 0", "--maxcalls: 0 is outside 1 to 2147483647"},
      // Five independent variables leave a four-dimensional integral, whose rule alone
      // needs 65 evaluations.
      {"mvn --upper 0,0,0,0,0 --maxcalls 10", "maxcalls 10 is below the evaluations of one"},
      {"mvt --upper 0,0", "--nu is required"},
      {"mvt --nu 0 --upper 0", "--nu: 0 is outside 1 to 1000000"},
      {"quantile 1.5", "probability 1.5 is outside [0, 1]"},
      {"mvn --upper 0 --bogus", "--bogus"},
      {"frobnicate", "frobnicate"},
      {"batch /nonexistent/problems.jsonl", "cannot open batch file '/nonexistent/problems.jsonl'"},
      {"batch --threads -1", "--threads: -1 is outside 0 to 1024"},
  };
  for (const auto& c : cases) {
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.exit_status, 2) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    const auto err = lines(run.err);
    ASSERT_EQ(err.size(), 1u) << c.args << ": " << run.err;
    EXPECT_EQ(err[0].rfind("tavolimbra: ", 0), 0u) << err[0];
    EXPECT_NE(err[0].find(c.message), std::string::npos) << c.args << ": " << err[0];
  }
}

TEST(ToolRun, HelpDocumentsEveryOption) {
  const std::pair<const char*, std::vector<const char*>> commands[] = {
      {"",
       {"--json", "--version", "--help", "mvn", "mvt", "bvn", "bvt", "cdf", "quantile", "batch"}},
      {"mvn", {"--lower", "--upper", "--corr", "--maxcalls", "--abstol", "--reltol", "--json"}},
      {"mvt", {"--nu", "--lower", "--upper", "--corr", "--maxcalls", "--abstol", "--reltol"}},
      {"bvn", {"--lower", "--upper", "--rho", "--corr", "--outside", "--json"}},
      {"bvt", {"--nu", "--lower", "--upper", "--rho", "--outside", "--json"}},
      {"cdf", {"--nu", "--json", "X..."}},
      {"quantile", {"--nu", "--json", "P..."}},
      {"batch", {"FILE", "--threads", "\"problem\"", "\"id\""}},
  };
  for (const auto& [command, options] : commands) {
    const ToolRun run = run_tool(std::string(command) + " --help");
    EXPECT_EQ(run.exit_status, 0) << command;
    for (const char* option : options)
      EXPECT_NE(run.out.find(option), std::string::npos) << command << " --help lacks " << option;
  }
  const ToolRun version = run_tool("--version");
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out.rfind("tavolimbra ", 0), 0u) << version.out;
}

const char* const batch_input =
    R"({"problem": "mvn", "upper": [0, 0, 0], "corr": [0.5, 0.3, 0.2]})"
    "\n"
    R"({"problem": "bvt", "nu": 4, "upper": [0, 0], "rho": -0.3, "id": "second"})"
    "\n"
    "\n"
    R"({"problem": "cdf", "x": 1.5)"
    "\n"
    R"({"problem": "mvt", "nu": 3, "lower": ["-inf", "-inf"], "upper": [0, 0],)"
    R"( "corr": [[1, 0.5], [0.5, 1]]})"
    "\n"
    R"({"problem": "mvn", "upper": [0], "maxcall": 10, "id": 7})"
    "\n"
    R"({"problem": "quantile", "p": 1, "nu": 2})"
    "\n";

TEST(ToolRun, BatchWritesOneResultPerProblemInOrder) {
  const ToolRun run = run_tool("batch", batch_input);
  EXPECT_EQ(run.exit_status, 2);
  const auto err = lines(run.err);
  ASSERT_EQ(err.size(), 1u) << run.err;
  EXPECT_NE(err[0].find("2 of 6 problems were not computed; first at line 4: malformed JSON"),
            std::string::npos)
      << err[0];

  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 6u) << run.out;
  std::vector<json> results;
  for (const auto& line : out) results.push_back(json::parse(line));
  EXPECT_NEAR(number(results[0]["value"]), orthant3, 1e-6);
  EXPECT_EQ(results[1]["id"], "second");
  EXPECT_NEAR(number(results[1]["value"]), 0.25 + std::asin(-0.3) / (2 * pi), 1e-14);
  EXPECT_EQ(results[2]["line"], 4);
  EXPECT_TRUE(results[2].contains("error"));
  EXPECT_NEAR(number(results[3]["value"]), 1.0 / 3.0, 1e-6);
  EXPECT_EQ(results[4]["line"], 6);
  EXPECT_EQ(results[4]["id"], 7);
  EXPECT_NE(results[4]["error"].get<std::string>().find("unknown key \"maxcall\""),
            std::string::npos);
  EXPECT_EQ(results[5]["value"], "inf");

  // The same output when the multivariate problems share threads.
  EXPECT_EQ(run_tool("batch --threads 3", batch_input).out, run.out);

  // The same problems from a file; the good ones alone exit with 0 and say nothing.
  const fs::path file = scratch() / "problems.jsonl";
  std::ofstream(file) << batch_input;
  EXPECT_EQ(run_tool("batch '" + file.string() + "'").out, run.out);
  const ToolRun clean = run_tool("batch -", R"({"problem": "cdf", "x": 0})"
                                            "\n"
                                            R"({"problem": "bvn", "upper": [0, 0]})"
                                            "\n");
  EXPECT_EQ(clean.exit_status, 0) << clean.err;
  EXPECT_EQ(clean.err, "");
  EXPECT_EQ(clean.out,
            "{\"problem\":\"cdf\",\"value\":0.5,\"x\":0.0}\n"
            "{\"problem\":\"bvn\",\"value\":0.25}\n");
}

}  // namespace
